// The ITU-R BS.412 limiter: keeps the transmitted multiplex power, averaged
// over any 60 seconds, within the power of a sine that deviates the carrier
// by 19 kHz. Two halves, one block apart:
//  - `process`, the audio path: input amplification; a de-basser (a limiter
//    on the block and one on the block without its bass, mixed by the ratio
//    of their gains, so that loud bass is turned down rather than the whole);
//    an optional de-esser on a pre-emphasised copy; and the main limiter,
//    whose target follows the slow control gain of the power control;
//  - `control_mpx_power`, later in the chain on the finished block: the
//    power control (`Bs412PowerControl`), fed by the multiplex power meter
//    that the composite stage fills with every output sample.
// A 24-hour history of ten measured series feeds the two graph displays.
#pragma once

#include <cstdint>

#include "composite/mpx_power_meter.h"
#include "dynamics/bs412_history.h"
#include "dynamics/bs412_power_control.h"
#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class FftEmphasisFilter;
class RmsAgc;

class Bs412Limiter : public ProcessingStage {
public:
    Bs412Limiter(const BusBuffer& bus, float* static_buffer);
    ~Bs412Limiter() override;
    void load_defaults() override;
    void set_order(int k);
    // Limits the interleaved block in place. `preemphasis` and `deemphasis`
    // are the chain's FM emphasis filters, used while `preemphasis_on`.
    void process(BlockContext* context, float* work, float* block, FftEmphasisFilter* preemphasis,
                 FftEmphasisFilter* deemphasis);
    // The five derived levels from the target settings and the FM
    // transmitter's pilot and RDS levels: with FM and stereo or RDS on, the
    // pilot and RDS power count against the target, and unless
    // `preemphasis` is set the target is divided by the audio `share`.
    void set_fm_levels(bool fm, bool stereo, float pilot, bool rds, float rds_level, float share,
                       bool preemphasis);
    // The power control on the finished block (see Bs412PowerControl), with
    // `reference_level` as the RMS reference. Applies the fast gain to the
    // block unless `clip_search` is set.
    void control_mpx_power(BlockContext* context, float* block, int unused_a = 0, int unused_b = 0);
    // Clears the power meter and the power control's state.
    void reset_history();

    // Steps of `process`, each usable alone.
    // The volume factor m from the last control step: the control gain to
    // the power "B412Dow" x 2, less up to 0.02 as the minute nears the limit.
    float volume_factor() const;
    // The de-basser on x (the block, in place); returns the gain ratio at the
    // block's middle (K), 1 when the pool ran out.
    float debass(BlockContext& context, float* work, float* x, int target);
    // The de-esser on x through the emphasis filters: x is left
    // pre-emphasised as far as the de-esser allows (the caller de-emphasises
    // it after the main limiter). False when the pool ran out (x unchanged).
    bool deess(BlockContext& context, float* work, float* x, int target, FftEmphasisFilter& preemphasis);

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
    float control_gain = 1.0f;     // the power control's results, copied after each step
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
    float block_rate = -1.0f;
    Bs412History history;
    Bs412PowerControl power_control;
    RmsAgc* main_engine = nullptr;
    RmsAgc* preemp_engine = nullptr;
    RmsAgc* deesser_plain = nullptr;
    RmsAgc* deesser_emph = nullptr;
    RmsAgc* debasser_plain = nullptr;
    RmsAgc* debasser_weighted = nullptr;
    FftBlockFilter* bass_split = nullptr;  // 200 / 300 Hz

private:
    void record_history(float volume, int new_frames);
    void copy_control_results();
};
