// The multiplex power over the last 60 seconds, for the BS.412 power
// control: the composite stage feeds one level per sample pair, the BS.412
// limiter reads the sums once per block. Levels are kept as 16-bit integers
// and the sums of their squares as exact 64-bit integers, updated
// incrementally, so the 60-second sum never drifts.
#pragma once

#include <cstdint>

class MpxPowerMeter {
public:
    MpxPowerMeter() = default;
    ~MpxPowerMeter();
    MpxPowerMeter(const MpxPowerMeter&) = delete;
    MpxPowerMeter& operator=(const MpxPowerMeter&) = delete;

    // One multiplex sample: its level is x truncated toward zero and
    // clamped to -32768..32767.
    void add_composite_sample(float x);
    // One stereo output pair: its level is the multiplex-equivalent
    // sqrt(m^2 + s^2) with m = |l + r| / 2 and s = |l - r| / 2 / sqrt(2)
    // (the sum signal plus the difference signal's share on the
    // subcarrier), both samples first clamped to the 16-bit range.
    void add_stereo_sample(float left, float right);
    // Frees the ring and clears both sums (the reader's reset).
    void reset();

    float meter_rate = -1.0f;        // values per second; set by reconfiguration
    float* peak_target = nullptr;    // optional peak output; never bound here
    int peak_slot = 0;
    int64_t window_energy = 0;       // sum of the squares of the ring's levels
    int16_t* level_ring = nullptr;   // the last window_length levels
    int window_length = -1;          // trunc(meter_rate x 60); -1 after a reset
    int ring_pos = 0;
    int64_t block_energy = 0;        // sum of the squares since the reader took it

private:
    void add_level(int v, float peak);
};
