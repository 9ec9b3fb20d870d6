// The FFT band compressor: a feed-forward / feedback compressor on a planar
// block of up to eight channels (rows 4128 floats apart). It serves as one
// band of the FFT multiband compressor (kind 2) and, on its own, as the
// post-AGC compressor (kind 1) and the second singleband compressor (kind 0).
//
// Per block, in order:
//   prepare_block        the block's geometry, the detector weighting, the
//                        gain-law tables, the make-up and the three level rows
//                        (claimed from the pool until release_block);
//   measure_levels       per channel: the weighted detector signal, its
//                        multi-resolution RMS and peak envelope;
//   link_channel_levels  the channels' levels linked by the channel separation;
//   compute_gain         per channel: the gain computer, applied to the row or
//                        stored for the multiband's band coupling;
//   release_block        the level rows back to the pool.
// process_single runs them all; the multiband compressor runs the per-channel
// steps on its worker lanes, one channel per lane, each lane with its own
// level work arrays and FFT work area.
#pragma once

#include <cstdint>
#include <limits>

#include "dynamics/band_gain_computer.h"
#include "dynamics/band_gain_law.h"
#include "dynamics/detector_weighting.h"
#include "filters/curve_record.h"
#include "stage/processing_stage.h"
#include "stage/random15.h"

struct BlockContext;
struct LevelWork;
class ScratchPool;

// Links the levels of `channels` rows (row_stride floats apart) over n
// samples by the separation s: with peak levels each rises towards the
// loudest channel's, s x own + (1 - s) x loudest (never below its own);
// otherwise each moves towards the channels' RMS, s x own + (1 - s) x RMS.
void link_levels(float* rows, int row_stride, int channels, int n, float s, bool peak);

class FftBandCompressor : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 4128;   // a planar row: N up to 4096 and room for its spectrum
    static constexpr int history_floats = 2064;
    static constexpr int max_frames = 4096;
    // The kinds, by the instance they serve.
    static constexpr int singleband_kind = 0;
    static constexpr int post_agc_kind = 1;
    static constexpr int band_kind = 2;
    static constexpr int histogram_entries = GainChannelMeters::histogram_bins + 1;
    // The make-up's least density, -40 dB: below it the make-up stops growing.
    static constexpr float least_makeup_density = 0.01f;
    // The least aggressiveness the release and attack times are divided by.
    static constexpr float least_aggressiveness = 0.01f;
    // The least gate level with a gate factor: the least positive normal
    // float, whose reciprocal (8.5e37) is still finite. A subnormal gate (0
    // where denormals are flushed) has the gate factor 0, as a gate of 0 has;
    // its reciprocal would be infinite, and 0 x infinity at a silent sample NaN.
    static constexpr float least_gate_level = std::numeric_limits<float>::min();

    // Values of `kind`.
    enum Kind : int { singleband = 0, post_agc = 1, multiband_band = 2 };

    FftBandCompressor(const BusBuffer& bus, int kind);
    ~FftBandCompressor() override;
    void load_defaults() override;

    // Compresses rows 0 .. channels - 1 of the planar block in place, with
    // the instance's own PEQ curve, level work arrays and FFT work area.
    void process_single(BlockContext* context, float* planar, int channels, int unused = 0);

    // Takes the block over (see the file comment). `curve` replaces the
    // instance's PEQ curve when given. Returns false, with nothing claimed,
    // when the block's geometry does not fit the rows or the pool has no
    // three free buffers: the block then stays as it is.
    bool prepare_block(BlockContext* context, float* planar, int channels, const CurveRecord* curve);
    // The levels of one channel of the prepared block, transforming (only
    // when the detector is weighted) with `fft_work`.
    void measure_levels(int channel, LevelWork& work, void* fft_work);
    void link_channel_levels();
    // The gain of one channel: multiplied into the channel's row with the
    // output factor, or only stored in gain_row(channel) without it (for the
    // multiband compressor's band coupling).
    enum class GainOutput { ApplyToBlock, StoreOnly };
    void compute_gain(int channel, GainOutput output);
    // The same computation as a unit for compute_channel_gains, which runs
    // several channels (of this band or others) side by side.
    GainChannel gain_channel(int channel, GainOutput output);
    void release_block();

    // Rebuilds `weighting` when its inputs changed.
    void build_weighting(const CurveRecord* curve);
    void clear_histogram();

    // The prepared block's rows of channel c.
    float* block_row(int c) const { return planar_block + c * row_floats; }
    float* main_levels(int c) const { return peak_detection ? peak_rows + c * row_floats : rms_rows + c * row_floats; }
    float* fast_levels(int c) const { return fast_rows + c * row_floats; }
    float* gain_row(int c) const { return gain_rows + c * row_floats; }
    float* burst_amount_row(int c) const { return burst_amount_rows + c * row_floats; }
    // The factor the gain computer multiplies the block by beside the gain:
    // density x drive x output x make-up.
    float output_factor() const { return gain_setup.output_factor; }
    // The density as the detector and the output take it: one at or below
    // 0 is 0, which silences (below 0 the make-up, held at its least
    // density, made the inverted output louder than any density does).
    float density_in_use() const { return density > 0.0f ? density : 0.0f; }

    int kind = 0;
    float band_drive = 1.0f;         // "Si2Amp"
    float band_output = 1.0f;        // "Si2AmpO" / "Mb3AmpO"
    float density = 1.0f;
    float threshold = 16384.0f;
    float threshold_scale = 1.0f;    // the AGC target for the post-AGC compressor
    float gain_at_hop[max_channels] = {};
    float blended_gain_at_hop[max_channels] = {};
    float limiter_min[max_channels] = {};
    float coupled_gain_at_hop[max_channels] = {};
    // Release aggressiveness, attack aggressiveness, attack, release and
    // hold multipliers.
    float aggressiveness[5] = {};
    // Settings; keys of the singleband compressor 2 / the post-AGC compressor /
    // a multiband band. Defaults by kind come from load_defaults.
    float feedback = 1.0f;               // "Si2FB" / "PACFB" / "Mb3FB"
    float release_hold_ms = 25.0f;       // "Si2Brak" / "PACBrak" / "Si2Brak"
    int32_t detection_type = 0;          // "Si2Dete" / "PACDete" / "Mb3Dete": 0 peak, 1 RMS
    float limit_level = 2097152.0f;      // "Si2Lim" / "PACLim" / "Mb3Lim"
    float ratio = 6.0f;                  // "Si2Rat" / "PACRat" / "Si2Rat"
    float knee_db = 10.0f;               // "Si2Knee" / "PACKnee" / "Si2Knee"
    float band_gate = 512.0f;            // "Si2Gat" / "PACGat" / "Mb3Gat"
    float release_ms = 250.0f;           // "Si2Ups" / "PACUps" / "Si2Ups"
    float attack_ms = 4.0f;              // "Si2Dwn" / "PACDwn" / "Si2Dwn"
    float dynamic_release = 1.0f;        // "Si2DyRi" / "PACDyRi" ("Dynamic release")
    float release_target_pull = 0.0f;    // "Si2DyRi" / "PACDyRi" ("Dynamic release to 0 dB")
    float band_separation = 0.0f;        // "Si2ChSe" / "PACChSe" / "Mb3ChSe"
    uint8_t head_flag = 0;               // "Si2B1770" / "PACB1770" (head)
    uint8_t bass_flag = 0;               // "Si2B1770" / "PACB1770" (bass)
    uint8_t peq_flag = 0;                // "Si2PeqOn" / "PACPeqOn"
    CurveRecord peq_curve;               // "Si2PEQ" / "PACPEQ", dB per curve point
    uint8_t burst_protect = 0;           // "Si2FAOn" / "PACFAOn" / "Mb3FAOn"
    float burst_level_diff = 2.0f;       // "Si2FARat" / "PACFARat" / "Mb3FARat"
    float burst_attack_ms = 1.5f;        // "Si2FAttF" / "PACFAttF" / "Mb3FAttF"
    float burst_release_speedup = 1.0f;  // "Si2FRelF" / "PACFRelF" / "Mb3FRelF"
    float burst_min_drop = 4.0f;         // "Si2FMin" / "PACFMin" / "Mb3FMin"
    float lookahead_ms = 0.0f;           // "Si2Look" / "PACLook" / "Mb3Look"

    // ---- Derived ----
    DetectorWeighting weighting;         // the detector's weight per bin
    BandGainLaw law;                     // the static curve
    float makeup_gain = 1.0f;
    GainComputerSetup gain_setup;        // the gain computer's block constants

    // ---- State, per channel ----
    GainFollowerState follower[max_channels];
    // Counts of the gain at the hop point, one per block, and their total;
    // cleared only by load_defaults. The meter display reads them.
    uint64_t gain_histogram[max_channels][histogram_entries] = {};
    int32_t histogram_reads[max_channels] = {};
    float histogram_median[max_channels] = {};
    // The histogram's dither, one generator per channel, so that channels
    // on different lanes never share one.
    Random15 histogram_random[max_channels];
    float* detector_history = nullptr;   // history_floats per channel
    // Per channel (each written only by the unit that runs the channel): only
    // then has `load_defaults` anything to clear there.
    bool detector_history_written[max_channels] = {};
    float* gain_rows = nullptr;          // row_floats per channel
    float* burst_amount_rows = nullptr;  // row_floats per channel

    // ---- The prepared block ----
    const float* analysis_window = nullptr;
    const float* overlap_weights = nullptr;
    const float* soft_inverse_window = nullptr;
    ScratchPool* block_pool = nullptr;
    float* planar_block = nullptr;
    float* rms_rows = nullptr;           // "rms_per_sample"
    float* fast_rows = nullptr;          // "rms_per_sample_traditional"
    float* peak_rows = nullptr;          // "peak_per_sample"
    int block_channels = 0;
    int block_frames = 0;                // N
    int block_overlap = 0;               // L
    uint8_t rms_detection = 0;
    uint8_t peak_detection = 1;

private:
    void update_gain_law();
    void update_makeup();
    void update_gain_setup();
    // The block through the detector weighting into d; false (d untouched)
    // without a plan or a work area.
    bool weighted_detector(const float* x, float* d, void* fft_work) const;
    double detector_values(int channel, const float* d, LevelWork& work);

    LevelWork* own_work_ = nullptr;      // for process_single
};
