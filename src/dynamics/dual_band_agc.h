// The AGC: rides the level of the block slowly towards a target in one, two
// or three bands, each band on its own RMS gain engine in percent mode (so it
// never amplifies). Every band measures a weighted copy of the signal, the
// "RMS head"; band 2 its part above about 200 Hz, band 3 its part above a few
// kHz. Band 2 never falls below band 1 and never rises more than a set factor
// above it; band 3 never gets more than band 2; band 1 may be locked to band
// 2. Each band's output is the whole audio block times its gain; crossovers
// keep each band's part and the parts are summed.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class FftEmphasisFilter;
class RmsAgc;

class DualBandAgc : public ProcessingStage {
public:
    DualBandAgc(const BusBuffer& bus, float* static_buffer);
    ~DualBandAgc() override;
    void load_defaults() override;
    // The order of the stage, its four crossovers and its detector filter.
    void set_order(int k);
    // Measures `source`, applies the gains to `audio` and writes `out` (2N
    // floats, N the block's frames); `out` must be neither input. Claims its
    // work buffers from the context's pool and gives them back; when the pool
    // has none left the audio passes unchanged.
    void process(BlockContext* context, float* work, const float* source, const float* audio, float* out,
                 int unused = 0);
    // Sets every follower of the four band engines (percent mode: 0.01 is
    // unity gain).
    void set_start_gain(float value);

    float agc_target = 35000.0f;                   // "AgTarget", sample units
    float band_up_speed[2] = {2.096e-6f, 2.096e-6f};        // rise speeds: bands 1+2, band 3
    float band_down_speed[2] = {0.00026822f, 0.00026822f};  // fall speeds: bands 1+2, band 3
    uint8_t bs412_active = 0;                      // copied by the chain every block
    uint8_t prepare_bs412 = 1;                     // "AgBS412": mid/side measurement with BS.412
    uint8_t bs1770_head = 0;                       // "Ag1770Hd"
    uint8_t bs1770_bass = 0;                       // "Ag1770Bs"
    float remove_peaks_band1 = 1.3f;               // "AgRmPA1"
    float remove_peaks_band2 = 1.3f;               // "AgRmPA2", bands 2 and 3
    float gating_level = 512.0f;                   // "AgGate"
    int32_t band_count = 2;                        // "AgBands": 1, 2, 3 (and above: 3)
    float raise_band2_below = 0.65f;               // "AgRelHi"
    float reduce_band3_above = 0.33f;              // "AgReVHi"
    float max_raise_band2 = 3.0f;                  // "AgRelMHi"
    float agc_separation = 0.3f;                   // "AgChSep"
    float lock_band1_below = 0.5f;                 // "AgBasLcS"; above 0 locks band 1 to band 2
    float up_push_strength = 0.0f;                 // "AgUpPush"
    float mono_peak_removal = 1.0f;                // "AgRmPMo": nonzero links the channels
    float jump_protect_threshold = 1.75f;          // "AgJmpTr"
    float jump_protect_slope = 0.75f;              // "AgJmpSt"
    uint8_t gate_before_preamp = 1;                // "AgGateBf"
    float startup_level = 0.0f;                    // "AgStart"
    float norm_seconds = 0.0f;                     // no setting writes it
    uint8_t norm_enable = 0;                       // no setting writes it
    float loud_voices = 0.15f;                     // "AgLoudVo": the detector's peak reduction
    float preamp_gain = 1.0f;                      // copied by the chain every block ("MainPreA")
    float max_applied_gain[2] = {1.0f, 1.0f};      // per channel, last block
    FftBlockFilter* detector_split = nullptr;      // 150 / 250 Hz
    FftBlockFilter* output_split_low = nullptr;    // 250 / 400 Hz
    FftBlockFilter* detector_split_high = nullptr; // 1000 / 5300 Hz
    FftBlockFilter* output_split_high = nullptr;   // 1000 / 5300 Hz
    FftEmphasisFilter* rms_head = nullptr;         // the detector's weighting ("AgPeqOn": its curve flag)
    // [0] band 1, [1] band 1's measuring twin (lock), [2] band 2, [3] band 3.
    RmsAgc* band_engine[4] = {};
    float* static_buffer = nullptr;

private:
    // The speed pair a band engine takes.
    enum SpeedPair : int { low_bands = 0, high_band = 1 };
    void take_block_rate(const BlockContext& context);
    void weight_detector(float* work, const float* source, float* head);
    void set_up_engine(RmsAgc* e, float level, float peaks, SpeedPair speeds) const;
    void set_up_band1(float target);
    void take_max_applied(const RmsAgc* e);
    void run_single_band(BlockContext* context, float* work, const float* head, const float* audio, float* out,
                         int n);
    void split_detector(float* work, float* head, float* highs, float* very_highs, int n);
    void run_bands_1_and_2(BlockContext* context, float* work, const float* head, float* highs, const float* audio,
                           float* out, float target, int n);
    void run_band3(BlockContext* context, float* work, float* very_highs, const float* audio, float target, int n);
    void join_bands(float* work, float* out, float* highs, float* very_highs, int n);
};
