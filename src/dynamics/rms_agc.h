// The RMS gain engine inside every AGC-like stage.
//
// Per block the engine measures a stereo detector in sections of 256 frames,
// derives the gains the target level allows (per section and for the whole
// block), moves two gain followers per channel towards the target (a slow
// main follower and a jump-protection follower that catches sudden level
// jumps), and writes the audio times a gain that ramps smoothly across the
// block: the smaller of a section ramp (the peak limit, which looks one
// section ahead) and a block-gain ramp (the followers).
//
// The engine is never a chain step of its own: an owner writes the settings
// fields before every block and hands it one block. In percent mode the
// followers are held in hundredths: 0.01 is unity gain, and no follower ever
// goes above it, so the engine then never amplifies.
#pragma once

#include <cmath>
#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;

// A level or target from a setting as the engine's integer target: truncated
// toward zero, held within the int32 range (NaN gives 0).
int32_t truncate_level(float value);

// std::fmin, with the common case inline: two different numbers give the
// smaller; equal values (+0 against -0) and NaNs go to the library, which
// decides them as always. A library call in a per-sample loop would spill
// every register around it.
inline float smaller_or_number(float a, float b) {
    if (a < b) return a;
    if (b < a) return b;
    return std::fmin(a, b);
}

class RmsAgc : public ProcessingStage {
public:
    static constexpr int section_frames = 256;
    static constexpr int max_sections = 16;       // blocks of at most 4096 frames
    static constexpr int max_frames = section_frames * max_sections;
    static constexpr int history_frames = 4128;
    static constexpr int short_ring_entries = 8;
    static constexpr int long_ring_entries = 4096;

    explicit RmsAgc(const BusBuffer& bus);
    void load_defaults() override;

    // Takes the block geometry, the rate and the two weight tables from the
    // context, then `process`. `work` is not used.
    void run_block(BlockContext* context, float* work, const float* detector, const float* audio, float* out,
                   int frames);
    // One block of `n` interleaved frames: measures `detector` and writes
    // `audio` times the gains into `out`. `out` may be `audio` or `detector`;
    // null measures only (the followers, block gain and section ramps advance,
    // nothing is written, and `max_applied`, the normalisation and
    // `headroom_min` stay as they are). A block that is not a whole number of
    // sections up to 4096 frames, or an overlap above half of it, is logged
    // and copied unchanged.
    void process(const float* detector, const float* audio, float* out, int n);

    // One block's derived values, handed from step to step.
    struct Block {
        int n = 0, l = 0, sections = 0;
        float v = 1.0f, fp = 1.0f;  // follower unit and its inverse (percent mode: 0.01, 100)
        float target[2] = {};
        float w = 1.0f;  // share of the block outside the overlaps
        float rate = 44100.0f, rate_factor = 1.0f;
        float rise_speed = 0.0f, fall_speed = 0.0f;
        float root_n = 1.0f;
        float energy[max_sections][2] = {};
        float amplitude[max_sections][2] = {};
        float amplitude_sum[2] = {1.0f, 1.0f};
        float energy_sum[2] = {1.0f, 1.0f};
        float level[2] = {}, averaged[2] = {};
        float small_block_scale = 1.0f;
        float limit[2] = {};
        bool use_sections = false;
        float ramp_start[2] = {};
        float goal[2] = {};
        float attack_threshold = 1.0f;
        float coupling[2] = {1.0f, 1.0f};
        float gain[2] = {}, previous[2] = {};
        float cap[2] = {};
        float z[2] = {}, dz[2] = {};  // block-gain ramp: start (after the loop: end) and change
        double output_energy[2] = {};
    };
    // The steps of `process`, in order; each can be run alone on a Block.
    void set_block_constants(Block& b, int n) const;
    void measure_sections(Block& b, const float* detector);
    void allow_section_gains(const Block& b);
    void spread_weights(const Block& b);
    void measure_block_levels(Block& b);
    void limit_block(Block& b);
    void start_sections(Block& b) const;
    void set_goals(Block& b) const;
    void gate_rise(Block& b);
    void boost_after_attack(const Block& b);
    void couple_goals(Block& b) const;
    void follow_goals(const Block& b);
    void bound_followers();
    void set_block_gain(Block& b);
    void publish_gains(Block& b);
    void ramp_sections(Block& b);
    void ramp_block_gain(Block& b);
    void apply_gains(Block& b, const float* detector, const float* audio, float* out);
    void normalise_level(const Block& b);
    void meter_headroom(const Block& b);

    // Settings (owners write them before every block).
    int32_t target_level[2] = {32767, 32767};  // sample units, per channel
    float up_speed = 0.00015f;                 // rise speed of the followers
    float down_speed = 0.015f;                 // fall speed of the followers
    float peak_factor[2] = {2.0f, 2.0f};       // allowed level above the target
    // Followers and block gain, per channel (state).
    float main_gain[2] = {1.0f, 1.0f};
    float jump_gain[2] = {1.0f, 1.0f};
    float block_gain[2] = {1.0f, 1.0f};        // the previous block's until the block ends
    float headroom_min[2] = {1.0f, 1.0f};      // meter: lowest block limit / final gain
    // main ch1, main ch2, jump ch1, jump ch2, block ch1, block ch2.
    float published_gains[6] = {};
    float floor_gains[4] = {};                 // lower bounds of main ch1, main ch2, jump ch1, jump ch2
    float coupling_gain[2] = {};               // the partner engine's block gains
    float ceiling_out[6] = {};                 // max(follower, previous block gain), as published_gains
    float ceiling_gains[6] = {};               // upper bounds of main ch1, main ch2, jump ch1, jump ch2
    float coupling_strength = 100.0f;
    uint8_t use_floor = 0;
    uint8_t use_ceiling = 0;
    uint8_t use_coupling = 0;
    float coupling_range = 0.0f;
    float gate_level = 0.0f;                   // level under which the rise slows; 0 off
    float up_speed_scale = 1.0f;
    float gate_factor = 1.0f;                  // output: min(level / gate_level, 1)
    uint8_t use_jump = 0;
    float jump_threshold = 1.75f;
    float jump_slope = 0.75f;
    uint8_t use_level_norm = 0;
    uint8_t level_norm_hold = 0;
    float level_norm_seconds = 10.0f;
    float level_norm_reference = 0.7f;
    float level_norm_gain[2] = {1.0f, 1.0f};
    float output_scale[2] = {1.0f, 1.0f};
    float section_allowed[max_sections][2] = {};  // allowed gain per section
    float block_limit[2] = {};                 // output: the block's gain limits
    const float (*external_sections)[2] = nullptr;  // another engine's section_allowed
    float external_limit[2] = {};              // another engine's block_limit
    float max_applied[2] = {};                 // output: highest gain applied in the last block
    float channel_separation = 1.0f;           // 1: channels measured apart
    uint8_t use_external = 0;
    uint8_t soft_target = 1;
    uint8_t section_min_mode = 0;              // section gains combine with the block limit by minimum
    float ramp_min[2] = {};                    // meter: lowest section ramp gain
    float section_over_max[2] = {};            // meter: highest section over-ratio
    uint8_t percent_mode = 0;
    float up_push = 0.0f;
    uint8_t link_channels = 0;
    uint8_t mid_side_half = 0;                 // mid/side measurement, applied gain at most 0.5
    uint8_t mid_side = 0;
    uint8_t slow_rise = 0;
    float section_weight[max_sections][2] = {};
    float onset_weight[max_sections][2] = {};
    float section_step[max_sections][2] = {};
    float short_level_ring[short_ring_entries][2] = {};
    // The two long rings carry no initialiser: the constructor clears them
    // unless the object sits in zero-filled storage.
    float detector_history[history_frames][2];
    int32_t short_ring_pos = 0;
    float release_ramp[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // main ch1, main ch2, jump ch1, jump ch2
    float level_now[2] = {};
    float long_level_ring[long_ring_entries][2];
    double long_level_sum[2] = {};
    int32_t long_ring_pos = 0;
    int32_t long_ring_length = 0;
    float release_boost[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    float level_history[5][2] = {};            // newest first
    int32_t post_attack_count[2] = {};
    float steady_weight[2] = {1.0f, 1.0f};     // weight of main against jump follower
    float jump_recency[2] = {};
    float rise_tracker[2] = {1.0f, 1.0f};
    // Block geometry, copied from the block context.
    int32_t overlap_length = 0;
    int32_t hop_length = 0;
    const float* overlap_weights = nullptr;
    const float* tail_weights = nullptr;
    // Meter resets: the next block restarts the meter.
    uint8_t reset_headroom = 1;
    uint8_t reset_ramp_min[2] = {1, 1};
    uint8_t reset_section_max = 1;

private:
    float coupling_factor(float numerator, float denominator) const;
    // A follower that rises this block: its gain, its index in the
    // four-entry arrays and its goal.
    struct Rise {
        float* gain;
        int index;
        float goal;
    };
    void rise_followers(const Block& b, const Rise* rises, int count);
    static float fall_fraction(const Block& b, float f, float x);
    void start_fall(int c, int index);
    void lean_on_onset(const Block& b, float f, float fallen, int c);
    void follow_main(const Block& b, int c, Rise* rises, int& count);
    void follow_jump(const Block& b, int c, Rise* rises, int& count);
};
