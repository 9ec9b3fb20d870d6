// FM hiss reduction. The hiss of a weak FM stereo signal sits mainly in the
// difference channel, so it shows as content whose two channels cancel in
// the sum. Per frame the stage measures how much of every bin is anti-phase,
// takes a high position of the sorted values as the frame's hiss estimate,
// smooths it through a history of recent frames (distrusting a history that
// jumps), and removes from every bin up to a set multiple of the estimate,
// keeping only the anti-phase part of what it removes: content common to
// both channels passes untouched.
//
// Blocks above 1024 frames stream through the ring path at order 10; blocks
// up to 1024 frames are one frame each (the direct path at the block's
// order).
#pragma once

#include <cstdint>

#include "filters/split_filter_runner.h"

struct BlockContext;

class FmHissReducer : public SplitFilterRunner {
public:
    static constexpr int ring_order = 10;
    static constexpr int max_half = (1 << ring_order) / 2;
    static constexpr int history_capacity = 1024;

    FmHissReducer(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;

    // Reduces the hiss of the chain block `*block` (a buffer of the
    // context's pool), choosing the path by the block's order; the ring path
    // may hand back another pool buffer through the pointer. With
    // `difference` the block becomes what was removed.
    void process(BlockContext* context, float* spectrum_scratch, float** block, uint8_t difference);

    // Sorts `count` floats ascending in place (a stable top-down merge sort
    // through `scratch`).
    static void merge_sort(float* values, float* scratch, int count);

    // Settings.
    float median_position = 25.0f;     // "FmHiMed", percent
    float median_multiplier = 2.0f;    // "FmHiMMul"
    float reduction_strength = 150.0f; // "FmHiRed", percent
    float history_seconds = 2.5f;      // "FmHiHist"
    float history_position = 7.5f;     // "FmHiHiMe", percent
    uint8_t display_updated = 0;       // one-shot: new display data

    // Per-frame values and state.
    float sorted_levels[max_half] = {};
    float sorted_selective[max_half] = {};
    float estimate_history[history_capacity] = {};  // frame estimates, newest first
    float smoothed_estimate = 0.0f;
    uint8_t probe_active = 1;
    int probe_count = 0;
    int watch_count = 0;
    int suppress_count = 0;

    // The kernel's steps in order (public so that each can be tested).
    // Per bin: the level A, the anti-phase level B and the selective value
    // D (B counted only where the bin is strongly anti-phase).
    void measure_bins(const float* packed);
    // The frame's estimate and the selective estimate: the values at the
    // median position of the sorted B and D, times the multiplier.
    void frame_estimates(float* estimate, float* selective);
    // The hiss level from the history of frame estimates (`frames` long),
    // smoothed and faded out while the history is rough.
    float history_level(float estimate, int frames);
    // Admits or suppresses the selective estimate; returns what is used.
    float admit_selective(float selective, float level, int frames);
    // Removes up to the estimate from every bin, anti-phase only.
    void remove_hiss(float* packed, float level, float selective) const;

    float bin_level[max_half] = {};      // A
    float anti_phase[max_half] = {};     // B
    float selective_value[max_half] = {};  // D

protected:
    void process_spectrum(float* packed) override;
    void order_changed() override;

private:
    // History frames for the stage's frame rate, 0 to 1023.
    int history_frames() const;

    float sort_scratch[history_capacity] = {};
    float history_sorted[history_capacity] = {};
};
