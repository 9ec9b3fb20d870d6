// The side-by-side followers on eight AVX lanes. AVX has no fused
// multiply-add and nothing here enables one, so each lane rounds as the
// scalar follower does.
#include "dynamics/band_gain_lanes_avx.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dynamics/band_gain_computer.h"
#include "dynamics/band_gain_law.h"
#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

// Stays outside the AVX region below; callers check it before calling follow_gain_lanes_avx.
bool gain_lanes_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

#include "dynamics/band_gain_lanes.h"

namespace {

using Float8 = float __attribute__((vector_size(32)));
using Mask8 = int32_t __attribute__((vector_size(32)));
constexpr int lanes = 8;

}  // namespace

void follow_gain_lanes_avx(const GainChannel* const* channels, int count, int n, int l, bool simplified,
                           float* hop_gain, float* hop_ramp) {
    using band_gain_lanes::follow;
    // One set of hop values per eight-lane vector: channel c lands in hop[c / 8], lane c % 8, so
    // up to 16 channels fit.
    band_gain_lanes::HopValues<lanes> hop[2];
    // More than eight channels need a second vector, so the last template argument goes from 1 to
    // 2.
    if (count > lanes) {
        // The simplified flag is a template argument, picked once here for the whole run.
        if (simplified)
            follow<true, Float8, Mask8, lanes, 2>(channels, count, n, l, hop);
        else
            follow<false, Float8, Mask8, lanes, 2>(channels, count, n, l, hop);
    } else {
        if (simplified)
            follow<true, Float8, Mask8, lanes, 1>(channels, count, n, l, hop);
        else
            follow<false, Float8, Mask8, lanes, 1>(channels, count, n, l, hop);
    }
    // Only the first count lanes are copied out; for example, channel 10 reads hop[1], lane 2.
    for (int c = 0; c < count; ++c) {
        hop_gain[c] = hop[c / lanes].gain[c % lanes];
        hop_ramp[c] = hop[c / lanes].ramp[c % lanes];
    }
}

AURIVOX_TARGET_END
