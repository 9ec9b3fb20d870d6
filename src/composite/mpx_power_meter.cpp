#include "composite/mpx_power_meter.h"

#include <cmath>

#include "stage/memory.h"

namespace {

// Truncated toward zero and clamped to the 16-bit range; NaN counts as 0.
int level_of(float x) {
    if (!(x > -32768.0f)) return x == x ? -32768 : 0;
    if (x >= 32767.0f) return 32767;
    return static_cast<int>(x);
}

float clamp16(float x) {
    if (!(x >= -32768.0f)) return x == x ? -32768.0f : 0.0f;
    return x > 32767.0f ? 32767.0f : x;
}

// A window of 60 s at any sane rate; a rate from outside that range makes no
// window rather than an absurd allocation.
constexpr float max_window_rate = 1.0e6f;

}  // namespace

MpxPowerMeter::~MpxPowerMeter() { release_array(level_ring); }

void MpxPowerMeter::reset() {
    window_energy = 0;
    release_array(level_ring);
    window_length = -1;
    ring_pos = 0;
    block_energy = 0;
}

void MpxPowerMeter::add_composite_sample(float x) { add_level(level_of(x), std::fabs(x) / 32768.0f); }

void MpxPowerMeter::add_stereo_sample(float left, float right) {
    const float l = clamp16(left);
    const float r = clamp16(right);
    const float m = std::fabs(l + r) * 0.5f;
    const float s = std::fabs(l - r) * 0.5f * 0.70710677f;
    add_level(level_of(std::sqrt(m * m + s * s)), std::fmax(std::fabs(l), std::fabs(r)) / 32768.0f);
}

void MpxPowerMeter::add_level(int v, float peak) {
    const float rate = meter_rate > 0.0f && meter_rate < max_window_rate ? meter_rate : 0.0f;
    const int n = static_cast<int>(rate * 60.0f);
    int slot = ring_pos;
    if (n != window_length) {
        release_array(level_ring);
        window_length = n;
        if (n > 0) level_ring = aligned_array<int16_t>(static_cast<size_t>(n));
        window_energy = 0;
        slot = 0;
    }
    const int64_t square = static_cast<int64_t>(v) * v;
    if (level_ring) {
        const int old = level_ring[slot];
        level_ring[slot] = static_cast<int16_t>(v);
        window_energy += square - static_cast<int64_t>(old) * old;
        ring_pos = slot + 1 == window_length ? 0 : slot + 1;
    }
    block_energy += square;
    if (peak_target && peak > peak_target[peak_slot]) peak_target[peak_slot] = peak;
}
