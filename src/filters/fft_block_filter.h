// The FFT block filter: a low-pass with a linear ramp below its cutoff, an
// optional high-pass fade below a second edge, and the complement of the two
// (everything the filter removes). Most filtering and dynamics stages use it.
//
// One object serves four ways of calling: `process`, one FFT frame of N
// stereo frames with the input and outputs chosen by three mode arguments;
// `lowpass_blocks`, the cut on mono lanes; `end_of_block`, the cut as the
// spectral step of the STFT frame machinery, for a sample-ring runner of its
// owner; and a measure mode in which that step measures the spread of the
// left/right magnitude ratio instead of cutting.
//
// The cut on a spectrum of N/2 + 1 bins (bin b at b rate/N Hz):
//  - high-pass fade (when on): the edge bin e at the high-pass frequency gets
//    a gain g from its fractional position, each bin below it g times a step
//    (0.1 at a hop of 1024), so 20 Hz at N 2048 gives bins 1 and 0 the gains
//    0.75 and 0.075;
//  - low-pass: a linear ramp from 1 down over the bins [lo, top) below the
//    cutoff bin top (about 215 Hz wide unless a ramp start is given; a
//    brick wall with `no_ramp`), every bin from top to N/2 cleared.
// The complement is the input minus the low part.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class FftBlockFilter : public ProcessingStage {
public:
    // Values of the mode arguments of `process`.
    enum Mode : int {
        none = 0,            // in: io is the input, left unchanged; out: nothing written
        keep = 1,            // in: io unchanged; out: nothing written
        low_part = 2,        // the input with the cut applied
        complement = 3,      // the input minus the low part
        from_spectrum = 4,   // in: io holds a packed spectrum of N/2 bins, left unchanged
        to_time = 5,         // in: io holds a packed spectrum; io receives its time signal
        to_spectrum = 7,     // in: io receives the input's packed spectrum (N/2 bins);
                             // out1: receives it
    };

    // Constructor arguments: no STFT buffers, and with or without the
    // spectrum stash.
    static constexpr int no_stft = 0;
    enum Stash : uint8_t { without_stash = 0, with_stash = 1 };

    // `stft_order` above 0 allocates the frame buffers of the STFT path for
    // N = 2^stft_order at once; `stash` adds the spectrum stash.
    FftBlockFilter(const BusBuffer& bus, int stft_order, float* shared_output, uint8_t stash);
    ~FftBlockFilter() override;

    void load_defaults() override;
    // Order k, overlap count 0, block multiple 8, N and masks, then the
    // filter's own frame layout.
    void set_order(int k);
    // The base layout with the short-latency differences; rebuilds the ramp
    // when the filter owns STFT buffers large enough for the new hop.
    void layout_frames(int s, uint8_t short_latency_flag);

    // One frame of N interleaved stereo frames. `in_mode` says what io holds
    // and receives, `out1_mode` and `out2_mode` what out1 and out2 receive
    // (see Mode; 0, 1 and 6 and any unknown value mean "nothing"); `frames`
    // (at most N) is how many frames the output copies and differences
    // cover. `work` holds N/2 + 1 packed bins; the time-domain low part is
    // built in the shared output buffer. Takes a single transform of the
    // interleaved block where one gives the same result
    // (`filter_interleaved`), else `process_general`. The caller keeps the
    // rate field and the order current.
    void process(float* work, float* io, float* out1, float* out2, int frames, int in_mode,
                 int out1_mode, int out2_mode);
    // `process` on per-channel transforms, for every mode combination.
    void process_general(float* work, float* io, float* out1, float* out2, int frames, int in_mode,
                         int out1_mode, int out2_mode);
    // The cut on `count` mono lanes of N samples, 4128 floats apart, in
    // place (N at most 4096, count at most 8).
    void lowpass_blocks(float* lanes, int count);
    // The cut as the spectral step of one STFT frame: analysis from the
    // input ring, the cut, synthesis into the output ring. Needs an STFT
    // order at least the filter's order; does nothing otherwise.
    void end_of_block() override;
    // The cut on both channels of a packed spectrum (bins 0 to N/2), or in
    // measure mode the measurement of `channel_spread`.
    void cut_stereo_bins(float* packed);

    float lowpass_frequency = 15000.0f;   // Hz; bins from its bin upward are cut ("BpLowFrq" of the output filter)
    float ramp_start_frequency = -1.0f;   // Hz; negative: derived below the low-pass frequency
    uint8_t no_ramp = 0;                  // steep low-pass: the cut starts at the low-pass bin
    float highpass_frequency = 20.0f;     // Hz ("BpHigFrq" of the output filter)
    uint8_t highpass_on = 0;
    uint8_t exact_edge = 0;               // the high-pass edge bin is not shaded
    uint8_t lower_edge = 1;               // with the exact edge: the high-pass starts one bin lower
    int analysis_shift = 0;               // decimation shift of the STFT analysis
    int synthesis_shift = 0;              // always 0
    uint8_t measure_mode = 0;
    float channel_spread = 1.0f;          // result of the measure mode
    int order_offset = 0;                 // added to the block order by owners at a higher rate
    float* spectrum_buffer = nullptr;     // packed spectrum of the STFT path
    float* analysis_tail = nullptr;       // saved hop of the analysis
    float* synthesis_tail = nullptr;      // tail of the synthesis
    float* spectrum_stash = nullptr;      // 4096 packed bins and two spare floats
    uint8_t short_latency = 0;
    float* shared_output = nullptr;       // the time-domain low part (N frames)
    int stft_order = 0;

    static constexpr int stash_floats = 16392;

private:
    // The cut for the current N, rate and settings.
    struct Cut {
        int edge = -1;           // high-pass edge bin; -1: no fade
        float edge_gain = 1.0f;  // gain of the edge bin
        float edge_step = 1.0f;  // factor per bin below it
        int lo = 0;              // first ramp bin
        int top = 0;             // first cleared bin (at most N/2)
        float ramp_gain = 1.0f;  // gain of bin lo
        float ramp_step = 0.0f;  // decrease per ramp bin
        float mean_factor = 1.0f;  // for the frame means when the ramp reaches 0 Hz
    };
    Cut cut_for_frame() const;
    bool fast_path(float* work, float* io, float* out1, int in_mode, int out1_mode);
    // The fast paths' transform: the interleaved block `in` as one real
    // signal of 2N samples, whose bins j and N - j both carry the frequency
    // j rate/N, into `out` (which may be `in`) as the low part, or as the
    // complement (high-pass off). `work` holds that spectrum's 2N + 2 floats.
    void filter_interleaved(float* work, const float* in, float* out, bool complement_gains);
    void interleaved_spectrum_gains(float* spectrum, bool complement_gains) const;
};
