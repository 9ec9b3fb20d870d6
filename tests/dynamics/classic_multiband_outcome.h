// A classic multiband compressor run inside the engine, and everything it
// leaves behind, for tests that hold two ways of running it to the bit.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/classic_multiband.h"

struct MultibandOutcome {
    std::vector<float> out;
    std::vector<float> state;  // gains, saved gains, meters, stereo boost
    std::vector<int32_t> clip_count;
    float largest_clip = 0.0f;
    float side_sum = 0.0f, boosted_side_sum = 0.0f;  // the stereo boost's meter sums
    int32_t boost_samples = 0;
};

template <class T, size_t N, size_t M>
void append(std::vector<float>& to, const T (&a)[N][M]) {
    for (const auto& row : a) to.insert(to.end(), row, row + M);
}

template <class T, size_t N>
void append(std::vector<float>& to, const T (&a)[N]) {
    to.insert(to.end(), a, a + N);
}

// How the run goes: the multicore switch (the channels apart where nothing
// couples them), the widest vectors, the older pair-lane form, and what
// happens to the engine (if anything) after the first quarter of the input.
struct MultibandRun {
    bool multicore = false;
    int lanes = 16;
    bool pair_lanes = false;
    std::function<void(Engine&)> midway = {};
};

inline MultibandOutcome run_multiband(const std::function<void(Engine&)>& setup, const std::vector<float>& in,
                                      const MultibandRun& how) {
    EngineHarness h;
    h->MbEnable = 1;
    h->GlobMCor = how.multicore ? 1 : 0;
    ClassicMultiband& mb = *h->classic_multiband;
    mb.channel_vector_lanes = how.lanes;
    mb.pair_lanes = how.pair_lanes;
    setup(*h);
    h->settings_changed = 1;
    MultibandOutcome r;
    r.out = run_lined_up(h, in, how.midway ? std::function<void()>([&] { how.midway(*h); }) : nullptr,
                         static_cast<long>(in.size() / 8));
    append(r.state, mb.band_gain);
    append(r.state, mb.band_applied_gain);
    append(r.state, mb.gain_ramp);
    append(r.state, mb.steep_gain);
    append(r.state, mb.steep_step);
    append(r.state, mb.env_up_min);
    append(r.state, mb.env_down_max);
    append(r.state, mb.voice_level);
    append(r.state, mb.saved.band_gain);
    append(r.state, mb.saved.gain_ramp);
    append(r.state, mb.saved.band_applied_gain);
    append(r.state, mb.saved.steep_gain);
    append(r.state, mb.saved.steep_step);
    append(r.state, mb.saved.env_up_max);
    append(r.state, mb.saved.env_down_min);
    append(r.state, mb.saved.env_down_max);
    append(r.state, mb.clip_meter);
    append(r.state, mb.clip_peak);
    append(r.state, mb.lock_gain);
    append(r.state, mb.sb_gain);
    append(r.state, mb.sb_ramp);
    append(r.state, mb.sb_envelope);
    append(r.state, mb.saved.sb_gain);
    append(r.state, mb.saved.sb_ramp);
    append(r.state, mb.saved.sb_envelope);
    r.state.insert(r.state.end(), {mb.sb_level_sum, mb.sb_side_sum, mb.sb_boosted_side_sum,
                                   static_cast<float>(mb.sb_sample_count), static_cast<float>(mb.sb_meter_read[0]),
                                   static_cast<float>(mb.sb_meter_read[1])});
    r.state.push_back(static_cast<float>(mb.steep_counter));
    r.state.push_back(static_cast<float>(mb.saved.steep_counter));
    r.side_sum = mb.sb_side_sum;
    r.boosted_side_sum = mb.sb_boosted_side_sum;
    r.boost_samples = mb.sb_sample_count;
    r.clip_count.assign(mb.clip_count, mb.clip_count + ClassicMultiband::bands);
    for (const auto& band : mb.clip_peak) r.largest_clip = std::max({r.largest_clip, band[0], band[1]});
    return r;
}

inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
