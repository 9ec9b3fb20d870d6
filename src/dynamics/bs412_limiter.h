// The ITU-R BS.412 multiplex-power limiter with its power control.
// Processing is not built yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "composite/mpx_power_meter.h"
#include "stage/processing_stage.h"

struct BlockContext;
class FftEmphasisFilter;

class Bs412Limiter : public ProcessingStage {
public:
    Bs412Limiter(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    void set_order(int k) { set_frame_size(k); }
    // Limits the multiplex power of the block in place. Not built yet.
    void process(BlockContext* context, float* work, float* block, FftEmphasisFilter* preemphasis,
                 FftEmphasisFilter* deemphasis);
    // The five derived levels from the target settings and the FM
    // transmitter's pilot and RDS levels: with FM and stereo or RDS on, the
    // pilot and RDS power count against the target, and unless
    // `preemphasis` is set the target is divided by the audio `share`.
    void set_fm_levels(bool fm, bool stereo, float pilot, bool rds, float rds_level, float share,
                       bool preemphasis);
    // The power control on the finished block; the block is not changed.
    // Not built yet.
    void control_mpx_power(BlockContext* context, float* block, int unused_a = 0, int unused_b = 0);

    float B412Head = 0.15f;        // headroom
    float B412Dev = 75.0f;         // maximum multiplex deviation, kHz
    float B412Amp = 1.0f;          // input amplification
    float B412Tar = 0.0f;          // target, dB
    float B412Dyn = 2.75f;         // dynamics, dB
    float B412DeE = 1.0f;          // de-esser threshold, dB
    float B412DeB = 1.0f;          // de-basser threshold, dB
    float B412DeBP = 0.0f;         // de-basser pumping against bass reduction, 0..1
    float B412Dow = 3.0f;          // volume dropping shape, a power
    float attack_speed = 2.2565e-05f;   // "412Up", compressor attack speed
    float decay_speed = 0.000252777f;   // "412Down", compressor decay speed
    float remove_peaks_above = 1.5f;    // "412RPA"
    // One-shot bytes for the graph displays: set when new graph data is ready.
    uint8_t graph_updated[2] = {};
    MpxPowerMeter mpx_meter;       // fed by the composite stage; its rate is set by reconfiguration
    float control_gain = 1.0f;
    float mpx_rms_ratio = 0.0f;
    float applied_gain = 1.0f;
    float clip_level = 1.0f;
    float reference_level = 32768.0f;
    uint8_t clip_search = 0;
    uint8_t main_engine_flag = 0;
    uint8_t preemphasis_on = 0;    // written by the chain before every block
    float target_rms = 1.0f;
    float dyn_target = 1.0f;
    float plain_target = 1.0f;
    float deesser_ratio = 0.0f;
    float debasser_ratio = 0.0f;
};
