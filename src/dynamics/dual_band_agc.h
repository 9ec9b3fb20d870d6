// The AGC: measures a detection block and levels the program block in up to
// three bands. Processing is not built yet: the program block passes
// unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

struct BlockContext;
class FftEmphasisFilter;

class DualBandAgc : public ProcessingStage {
public:
    DualBandAgc(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    // The frame order of the stage (and of its filters once they exist).
    void set_order(int k) { set_frame_size(k); }
    // Measures `source`, applies the gains to `audio` and writes `out` (2N
    // floats, N the block's frames). Not built yet: `audio` is copied.
    void process(BlockContext* context, float* work, const float* source, const float* audio, float* out,
                 int unused = 0);

    float agc_target = 35000.0f;       // "AgTarget", sample units
    uint8_t bs412_active = 0;          // copied by the chain every block
    uint8_t prepare_bs412 = 1;         // "AgBS412"
    float remove_peaks_band1 = 1.3f;   // "AgRmPA1"
    int32_t band_count = 2;            // "AgBands"
    float agc_separation = 0.3f;       // "AgChSep"
    float startup_level = 0.0f;        // "AgStart"
    float preamp_gain = 1.0f;          // copied by the chain every block ("MainPreA")
    float max_applied_gain[2] = {1.0f, 1.0f};  // per channel, last block
    float* static_buffer = nullptr;
    float band_up_speed[2] = {2.096e-6f, 2.096e-6f};        // "AgUp_B%02d": bands 1+2, band 3
    float band_down_speed[2] = {0.00026822f, 0.00026822f};  // "AgDn_B%02d": bands 1+2, band 3
    uint8_t bs1770_head = 0;             // "Ag1770Hd"
    uint8_t bs1770_bass = 0;             // "Ag1770Bs"
    float remove_peaks_band2 = 1.3f;     // "AgRmPA2"
    float gating_level = 512.0f;         // "AgGate"
    float raise_band2_below = 0.65f;     // "AgRelHi"
    float reduce_band3_above = 0.33f;    // "AgReVHi"
    float max_raise_band2 = 3.0f;        // "AgRelMHi"
    float lock_band1_below = 0.5f;       // "AgBasLcS"
    float up_push_strength = 0.0f;       // "AgUpPush"
    float mono_peak_removal = 1.0f;      // "AgRmPMo", 0 or 1
    float jump_protect_threshold = 1.75f;  // "AgJmpTr"
    float jump_protect_slope = 0.75f;    // "AgJmpSt"
    uint8_t gate_before_preamp = 1;      // "AgGateBf"
    float loud_voices = 0.15f;           // "AgLoudVo"
    // The detector's emphasis filter; its curve flag is "AgPeqOn", its curve "AgPEQ".
    FftEmphasisFilter* rms_head = nullptr;
};
