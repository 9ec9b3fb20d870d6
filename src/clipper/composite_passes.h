// The composite clipping passes of the clipper's second stage: they clip the
// FM stereo multiplex that the two channels form, not the channels. A pass
// raises the left and right block to four times the channel rate, forms the
// multiplex there (sum, difference on the 38 kHz subcarrier, pilot and RDS,
// in double or single sideband, optionally with the multipath step limiter),
// clips it at full modulation (at four, eight or sixteen times the rate),
// demodulates it back into two channels and low-passes them below the pilot
// on the way down to the channel rate.
//
// Every pass runs on the whole frame or on one half of it, so that two
// threads can share the work: a half is transformed on its own with
// half-size transforms, reads the edge-blended (split) carrier tables and
// writes only its own half of every buffer. The first half and the whole
// frame use `work`, the second half `helper_work`.
//
// Levels: the inverse transform scales by 1/size, so raising a block's rate
// by zero-padding its spectrum divides its amplitude by the rate factor. Two
// full-scale channels in phase (2 x 32768) make a multiplex of 16384 at four
// times the rate, 8192 at eight and 4096 at sixteen: the 100 % levels. The
// callers pass twice those (`level_4x` ...), which the passes halve.
#pragma once

#include <cstdint>

#include "clipper/clip_primitives.h"
#include "clipper/rf_excess_meter.h"
#include "clipper/rf_step_limiter.h"

class CompositeBlockGenerator;
class ProcessingLane;
class SpectrumAnalyser;

// The two channels of a frame (left, right): N time samples each, or N + 2
// spectrum floats where a pass hands spectra back.
struct ChannelPair {
    float* left = nullptr;
    float* right = nullptr;
    float* channel(int c) const { return c == 0 ? left : right; }
};

// How a pass hands its result back: time samples, or (whole frame only) the
// channels' half spectra, which saves the caller a transform.
enum class PassOutput { time, spectra };

// How the envelope clip cuts: hard (and the residual memory restarts), or
// soft, letting a sample keep part of its overshoot where the residual at
// its position was large.
enum class EnvelopeClip : int { hard = 1, soft = 2 };

// Arguments of an envelope-clip pass (33, 34, 36).
struct EnvelopePass {
    float level = 0.0f;      // twice the 100 % multiplex level at the pass's rate
    bool multipath = false;  // run the multipath step limiter while forming
    int mode = 1;            // EnvelopeClip::hard for 1, soft otherwise; pass 36: its call number in the run
    float knee = 0.0f;       // soft clip allowance, 0 .. 1
    int count = 0;           // pass 36: iterations of the run
    bool rf_check = false;   // pass 36: the RF-spectrum check
};

class CompositePasses {
public:
    static constexpr int max_frames = clip_max_frames;
    static constexpr int pair_floats = 4 * max_frames + 32;
    static constexpr int oversampled_floats = 16 * max_frames + 32;
    static constexpr int residual_floats = 16 * max_frames;
    static constexpr int spectrum_floats = 65600;
    static constexpr int second_half_spectrum = 32800;  // where part 2's spectra start
    // Twice the 100 % multiplex level at four, eight and sixteen times the
    // channel rate (two full-scale channels: 65536 / 4, / 8, / 16, doubled).
    static constexpr float level_4x = 32768.0f;
    static constexpr float level_8x = 16384.0f;
    static constexpr float level_16x = 8192.0f;
    // The multiplex is low-passed from 17.5 kHz down to nothing at 18.7 kHz
    // on the way back: the 19 kHz pilot and everything above go.
    static constexpr float lowpass_start_hz = 17500.0f;
    static constexpr float lowpass_stop_hz = 18700.0f;

    CompositePasses();
    ~CompositePasses();
    CompositePasses(const CompositePasses&) = delete;
    CompositePasses& operator=(const CompositePasses&) = delete;

    // The block: order k (N = 2^k, 8 .. 12), the channel rate, the
    // generator whose tables hold this block's carriers (null: no carriers,
    // a plain mono-free L + R multiplex without pilot), the window tables.
    void set_block(int k, float rate, CompositeBlockGenerator* generator);

    // The passes. `lim` holds one value per channel sample (the frame's
    // window: the whole-frame table for part 3, the split table for halves).
    // 17: hard clamp at lim x x / 2 at four times the rate.
    void pass_17(BlockPart part, ChannelPair pair, const float* lim, float x, bool multipath);
    // 20: the same at sixteen times the rate.
    void pass_20(BlockPart part, PassOutput out, ChannelPair pair, const float* lim, float x, bool multipath);
    // 33, 34, 36: the envelope clip at level / 2 at four, eight, sixteen times
    // the rate; 36 also runs the RF-spectrum check and the demodulated-peak
    // clip.
    void pass_33(BlockPart part, ChannelPair pair, const float* lim, const EnvelopePass& p);
    void pass_34(BlockPart part, PassOutput out, ChannelPair pair, const float* lim, const EnvelopePass& p);
    void pass_36(BlockPart part, PassOutput out, ChannelPair pair, const float* lim, const EnvelopePass& p);

    // Before a pass 36 with the RF check, on the master and before any half
    // starts: builds the analyser's window and mask and the step table when
    // this call measures. Both halves then only read them.
    void prepare_rf_check(const EnvelopePass& p);
    // The iteration of a run at which the RF spectrum is measured:
    // min(count / 2, count / 6 + 2).
    static int rf_measure_call(int count);

    // Steps of a pass, in order, each usable alone.
    void raise_pair(BlockPart part, ChannelPair pair);
    void form_multiplex(BlockPart part, bool multipath);
    void clip_to_envelope(int step, BlockPart part, float* x, const float* lim, float level, int mode, float knee);
    void demodulate(BlockPart part);
    void to_channels(BlockPart part, ChannelPair pair, PassOutput out);
    // The pair at four times the rate low-passed in place as `to_channels`
    // does, everything above 18.7 kHz removed.
    void low_pass_pair(BlockPart part);
    // The multiplex from four times the rate to `factor` times (8 or 16) in
    // `oversampled`, and back.
    void raise_multiplex(BlockPart part, int factor);
    void lower_multiplex(BlockPart part, int factor);

    // The settings this stage reads (copies of the coordinator's).
    uint8_t demod_peak_clip = 0;     // "COMPLimP"
    float demod_peak_level = 1.2f;   // "COMPLimV"
    ProcessingLane* lanes[2] = {};   // their envelope clippers clip the demodulated peaks
    SpectrumAnalyser* analyser = nullptr;
    RfStepShape step_shape;
    const float* inverse_window = nullptr;        // whole-frame inverse window (the RF check undoes the window)
    const float* inverse_window_split = nullptr;  // ... for halves
    void* work = nullptr;
    void* helper_work = nullptr;

    // Buffers: the pair at four times the rate (the channels, then the
    // multiplex in the first and the demodulated channels in both), the
    // multiplex at eight or sixteen times, the soft clip's residual per
    // oversampled position (carried from call to call), two spectrum areas.
    float* composite[2] = {};
    float* oversampled = nullptr;
    float* residual = nullptr;
    float* spectra[2] = {};
    RfExcessMeter excess_meter;
    RfStepLimiter step_limiter;

    int order = 0;
    int frames = 0;
    float rate = 44100.0f;
    CompositeBlockGenerator* generator = nullptr;

    // The carrier tables of a part: the whole-frame set, or the split set
    // whose edges are blended for halves. Zero tables without a generator.
    struct Carriers {
        const float* subcarrier;
        const float* quadrature;
        const float* pilot_rds;
        const float* step_weight;
    };
    Carriers carriers(BlockPart part) const;

private:
    void form_hilbert(BlockPart part, const Carriers& t, int a, int b);
    void limit_multipath_steps(BlockPart part, const Carriers& t, int a, int b);
    void clamp_multiplex(int step, BlockPart part, float* x, const float* lim, float level);
    void clip_demodulated_peaks(BlockPart part, const float* lim, const EnvelopePass& p);
    void rf_check(BlockPart part, const float* lim, const EnvelopePass& p);
    void back_to_channels(BlockPart part, PassOutput out, ChannelPair pair);
    void* work_for(BlockPart part) const { return part == BlockPart::second_half ? helper_work : work; }

    float* zero_table = nullptr;
    float* unit_table = nullptr;
};
