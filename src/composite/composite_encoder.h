// The composite stage, the last step of every output sample: takes the
// processed or the de-emphasised output after the post amplifier (the audio
// output), feeds the output history rings, the output peaks of the level
// line and the stereo multiplex-power measurement, and runs the meter tick
// every 2048 frames. The FM multiplex (pilot, RDS, subcarriers, test tones,
// the composite limiter) is not built yet: with FM on it passes the audio.
#pragma once

#include <cstdint>

struct CompositeRecord;
class Engine;

class CompositeEncoder {
public:
    static constexpr int meter_tick_frames = 2048;

    // The output sample for `record`: 0 for a record that is not the first of
    // its call; otherwise the post-amplified processed sample, or the
    // de-emphasised one when the engine selects it. Calls alternate left and
    // right, counted by the encoder itself.
    float encode_sample(Engine& engine, const CompositeRecord& record);
    // Counts the frames (on right-channel calls) and every 2048 frames
    // records a tick.
    void meter_tick(Engine& engine, int channel);
    // One entry in each meter history the composite side keeps.
    void record_meter_tick(Engine& engine);

    int32_t composite_channel = 0;  // channel of the next call: 0 left, 1 right
    float stereo_left = 0.0f;
    float stereo_right = 0.0f;
    float limiter_gain = 1.0f;
    float limiter_min_gain = 1.0f;  // smallest limiter gain since the last tick
    float composite_peak = 0.0f;    // largest result since the last tick
    float calibration_phase = 0.0f;
    float bs412_left = 0.0f;        // left sample kept for the stereo power measurement
    int32_t delay_ring_filled = 0;  // filled entries of the engine's dry ring
    // Meter tick state.
    int32_t meter_tick_phase = 0;   // multiplex pairs modulo the composite factor
    int32_t meter_tick_count = 0;   // frames since the last tick
    float meter_tick_rate = 44100.0f;
};
