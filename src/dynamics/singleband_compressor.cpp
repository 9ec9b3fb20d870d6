/*
 * Compresses interleaved stereo blocks in place, one sample at a time, across overlapping blocks.
 * Each block restores the gains and release weights saved at the previous block's hop point, then
 * steps the gain once per sample and multiplies by it and the make-up. At the hop point it saves
 * them again. With `state_count` 2 each channel has its own state; otherwise both channels step
 * one shared state twice per frame.
 */
#include "dynamics/singleband_compressor.h"

#include <algorithm>
#include <cmath>

#include "stage/assert_log.h"

SinglebandCompressor::SinglebandCompressor() {
    gain_state[0] = gain_state[1] = 1.0f;
    load_defaults();
}

void SinglebandCompressor::load_defaults() {
    min_gain = 0.0f;
    max_volume = 1.5f;
    peak_target = 32767;
    si_up_speed = 0.004095f;
    si_down_speed = 0.0005396f;
    compress_limit = 0.0f;
    state_count = 1;
    release_weight[0] = release_weight[1] = 1.0f;
    // Starting at 1 makes the first increment land on 0. With two states, channel 1 then always
    // steps state 0 and channel 2 state 1.
    state_index = 1;
}

void SinglebandCompressor::process(float* block, int n) {
    const int l = overlap_length;
    if (!block || n <= 0 || n > max_frames || l < 0 || l > n / 2 || !overlap_weights || !inverse_weights) {
        assert_log(false, "SinglebandCompressor::process: block geometry");
        return;
    }
    const int hop_point = n - l;
    // Example: compress_limit 1 gives offset = target and make-up sqrt(2), about 1.414;
    // compress_limit 0 gives no offset and make-up 1.
    const float makeup = std::sqrt(compress_limit + 1.0f);
    const float target = static_cast<float>(peak_target);
    const float offset = compress_limit * target;
    // One shared state or one per channel: the index is taken with a mask.
    const int mask = state_count == 2 ? 1 : 0;
    const float down = si_down_speed;
    const float up = si_up_speed;

    // The overlap frames are run again from the hop-point state, so they follow the same gain path
    // as in the previous block.
    gain_state[0] = saved_state[0];
    gain_state[1] = saved_state[1];
    release_weight[0] = saved_state[2];
    release_weight[1] = saved_state[3];

    auto step = [&](float detector) {
        state_index = (state_index + 1) & mask;
        const int i = state_index;
        float g = gain_state[i];
        const float level = std::fabs(detector) + offset;
        if (target < g * level) {
            // Attack: towards the gain that puts the level on the target.
            g = target / level * down + (1.0f - down) * g;
            // A gain clamped at min_gain keeps its release weight; only an unclamped attack
            // restarts the release ramp from 0.
            if (g < min_gain) g = min_gain;
            else release_weight[i] = 0.0f;
        }
        // Release: back towards the maximum volume, ramped in after an attack.
        release_weight[i] = std::min(release_weight[i] + 2.0f * up, 1.0f);
        const float x = up * release_weight[i];
        gain_state[i] = (1.0f - x) * g + max_volume * x;
    };

    for (int k = 0; k < n; ++k) {
        float d0, d1;
        // The first l frames add the previous block's weighted tail, stored at hop_point + k.
        // Frames from l on store this block's tail for the next block.
        if (k < l) {
            d0 = block[2 * k] * overlap_weights[k] + detector_history[2 * (hop_point + k)];
            d1 = block[2 * k + 1] * overlap_weights[k] + detector_history[2 * (hop_point + k) + 1];
        } else {
            d0 = block[2 * k] * inverse_weights[k];
            d1 = block[2 * k + 1] * inverse_weights[k];
            detector_history[2 * k] = block[2 * k] * overlap_weights[k];
            detector_history[2 * k + 1] = block[2 * k + 1] * overlap_weights[k];
        }
        step(d0);
        block[2 * k] *= gain_state[0] * makeup;
        step(d1);
        // With one shared state, mask 0 reads the state that has just been stepped for this
        // sample.
        block[2 * k + 1] *= gain_state[mask] * makeup;
        if (k == hop_point) {
            saved_state[0] = gain_state[0];
            saved_state[1] = gain_state[1];
            saved_state[2] = release_weight[0];
            saved_state[3] = release_weight[1];
        }
    }
}
