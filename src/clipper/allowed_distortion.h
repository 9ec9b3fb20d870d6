// How far a lane may change each spectral component of its block before the
// change is audible: a limit magnitude per bin, at three resolutions (the
// block's own N-point grid, 256-point frames and 1024-point frames). A limit
// is the bin's own magnitude, raised by the dirt allowances (bass, mids,
// highs), held back for tonal material, optionally raised further where loud
// low tones mask their own odd harmonics, and lifted towards a noise floor in
// the highs ("airy highs").
//
// The analysis also turns the strictness into the number of clipping
// iterations and their oversampling split, picks the frame windows' ramps,
// measures the clean input's energy and copies the input into the lane's
// working row, where the clipping passes start.
#pragma once

#include <cstdint>

#include "clipper/clip_primitives.h"

struct LaneSettings;

// One frame resolution: its transform order, the window's ramp, the window
// and the limit slots of its frames.
struct FrameGrid {
    int order = 8;
    int ramp = 128;
    const float* window = nullptr;
    const float* slots = nullptr;
    int length() const { return 1 << order; }
};

class AllowedDistortion {
public:
    static constexpr int slot_floats = 2080;   // one frame's limits, bin pairs
    static constexpr int short_slots = 32;     // 256-point frames of a 4096 block at hop 128
    static constexpr int long_slots = 8;       // 1024-point frames at hop 512
    static constexpr int max_bins = clip_max_frames / 2 + 1;
    static constexpr int max_bands = 256;
    // The strictness an item can hold; more iterations are not offered.
    static constexpr int max_strictness = 20;

    // Working space of the limit computations.
    struct Scratch {
        float* harmonic_mask = nullptr;
        float band_floors[max_bands] = {};
        int floor_histogram[33] = {};
    };

    explicit AllowedDistortion(const LaneSettings& settings);
    ~AllowedDistortion();
    AllowedDistortion(const AllowedDistortion&) = delete;
    AllowedDistortion& operator=(const AllowedDistortion&) = delete;

    // The whole analysis of one block of 2^k samples: `scratch` takes the
    // block spectrum (2^k + 2 floats, then a frame buffer), `input` and
    // `clean` are the channel's block and its clean copy, `working` receives
    // the input. Fills the limits and the outputs below.
    void analyse(float* scratch, const float* input, const float* clean, float* working, int k, void* work);

    // Each frame of `src` (2^k samples) clipped to `scale` times its limit
    // slot and overlap-added into `dst` (not `src`); `frame` holds the
    // frame's length + 2 floats.
    static void clip_frames(float* frame, const FrameGrid& grid, const float* src, float* dst, float scale, int k,
                            void* work);
    // Frames of a grid over a block of 2^k samples.
    static int frames_of(const FrameGrid& grid, int k);

    FrameGrid short_grid() const { return {8, short_window_param, short_window, short_frame_limits}; }
    FrameGrid long_grid() const { return {10, long_window_param, long_window, long_frame_limits}; }

    // Outputs of the last analysis.
    int long_window_param = 512;
    int short_window_param = 128;
    int iteration_count = 8;
    int oversampling_split = 0;
    float clean_energy = 0.1f;
    uint8_t strict_clip = 1;

    // The limits (each bin's twice) and the dirt curve of the N-point grid.
    float* bin_limits = nullptr;
    float* dirt_curve = nullptr;
    // Limit slots of the frames; the frame clipper of the spectral passes
    // fills the short slots too.
    float* short_frame_limits = nullptr;
    float* long_frame_limits = nullptr;
    float* short_window = nullptr;  // 256 floats
    float* long_window = nullptr;   // 1024 floats

    // Steps of the analysis, in calling order, each usable alone.
    void choose_pass_parameters();
    void build_windows(int k);
    void build_dirt_curves(int k);
    // The fraction (0 .. 1) by which the dirt allowance holds above 2 kHz:
    // 0 for a spectrum of a few strong tones over a low floor.
    float tonality(const float* spectrum, int k) const;
    void compute_bin_limits(const float* spectrum, int k, float t);
    // Lifts the limits of bins a0 .. B towards the floor of their band
    // (`limits`: bin pairs of bins 0 .. B).
    void fill_limit_floor(int a0, int b, float x, int reach, float* limits) {
        fill_limit_floor(a0, b, x, reach, limits, scratch_);
    }
    void fill_limit_floor(int a0, int b, float x, int reach, float* limits, Scratch& scratch) const;
    // Parts of the floor fill: the largest limit of bins first .. last (at
    // least 0); the histogram (33 steps) of the limits' shares of d,
    // limit x 32 / d + 0.5 truncated into 0 .. 32 by share_step.
    static float peak_limit(const float* limits, int first, int last);
    static void count_limit_shares(const float* limits, int first, int last, float d, int* histogram);
    static int share_step(float q);
    void analyse_frame_spectra(float* frame, const FrameGrid& grid, float* slots, const float* curve, int k,
                               void* work, int first, int last, Scratch& scratch) const;

private:
    // The analysis in its parts: the copies, pass parameters, windows and
    // dirt curves; the block grid; the frames of the 256-point grid (from
    // order 10 on) and of the 1024-point grid (from order 12 on), `frame`
    // taking 1026 floats.
    void begin(const float* input, const float* clean, float* working, int k);
    void analyse_block(float* scratch, float* working, int k, void* work);
    void analyse_frames(float* frame, int k, void* work);

    // Raises harmonic_mask around the odd harmonics of bin h (3rd to 9th)
    // to m's share of each, within entries 0 .. last.
    static void spread_harmonics(float* mask, int h, float m, int last);

    const LaneSettings& settings_;
    float* input_copy_ = nullptr;
    float* clean_copy_ = nullptr;
    float* dirt_curve_short_ = nullptr;
    float* dirt_curve_long_ = nullptr;
    float* magnitudes_ = nullptr;
    Scratch scratch_;

    // What the windows and the dirt curves were last built for (-1: never).
    int short_window_key_[3] = {-1, -1, -1};
    int long_window_key_[2] = {-1, -1};
    int dirt_frames_ = -1;
    float dirt_key_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // mids, bass, highs, rate
};
