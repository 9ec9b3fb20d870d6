// The composite stage run on every output sample: takes the processed or the
// de-emphasised output after the post amplifier (the audio output). Pilot,
// RDS, subcarriers, test tones, the composite limiter and the meters are not
// built yet.
#pragma once

#include <cstdint>

struct CompositeRecord;
class Engine;

class CompositeEncoder {
public:
    // The output sample for `record`: 0 for a record that is not the first of
    // its call; otherwise the post-amplified processed sample, or the
    // de-emphasised one when the engine selects it. Raises the engine's
    // output peak of the sample's channel.
    float encode_sample(Engine& engine, const CompositeRecord& record);

    int32_t composite_channel = 0;  // channel of the next call: 0 left, 1 right
    float stereo_left = 0.0f;
    float stereo_right = 0.0f;
    float limiter_gain = 1.0f;
    float limiter_min_gain = 1.0f;
    float composite_peak = 0.0f;
    float calibration_phase = 0.0f;
};
