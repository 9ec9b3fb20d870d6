#include "clipper/declipper_lane.h"

#include <algorithm>
#include <cmath>

DeclipperLane::DeclipperLane(const BusBuffer& bus) {
    attach_bus(bus);
    // The square root of a 256-point raised cosine with 128-sample edges:
    // its square adds up to 1 at a hop of 128, so it windows the short-frame
    // limit at analysis and at synthesis.
    constexpr double pi = 3.14159265358979323846;
    for (int j = 0; j < short_frame; ++j)
        sine_window_256[j] = static_cast<float>(std::sin(pi * (j + 0.5) / short_frame));
}

void DeclipperLane::set_order(int k) {
    set_frame_size(k);
    // The long-term history covers about 128 frames of 512 samples.
    slot_count = max_slots / std::max(frame_size / 512, 1);
    slot_index = 0;
    slots_full = 0;
    tilt_state = 0.0f;
    tilt_reset = 1;
    // Each slot is cleared when the history first reaches it (count_levels),
    // so the history's 640 KB are not touched here.
    std::fill(&long_term_histogram[0], &long_term_histogram[0] + long_term_bins, 0);
}

void DeclipperLane::build_reliability_mask(const float* x) {
    const int n = frame_size;
    const DeclipperLaneSettings& s = settings;
    const int dirty = std::clamp(s.DcMp3Smp, 0, n);
    // Without "DcMp3" every neighbour on the run's side of zero is dropped.
    const float near_share = std::max(s.DcMp3 ? s.DcMp3Mar : 0.0f, 1e-7f);
    std::fill(reliable, reliable + n, uint8_t{1});
    for (int i = 1; i < n - 1; ++i) {
        if (clip_marks[i] == not_clipped) continue;
        reliable[i] = 0;
        const float level = near_share * x[i];
        const bool positive = x[i] > 0.0f;
        auto near_run_level = [&](int j) { return positive ? x[j] >= level : x[j] <= level; };
        if (clip_marks[i - 1] == not_clipped)
            for (int j = std::max(i - dirty, 4); j < i; ++j)
                if (near_run_level(j)) reliable[j] = 0;
        if (clip_marks[i + 1] == not_clipped)
            for (int j = i + 1; j <= std::min(i + dirty, n - 4); ++j)
                if (near_run_level(j)) reliable[j] = 0;
    }
}
