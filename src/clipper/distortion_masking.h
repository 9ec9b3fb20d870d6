// Distortion masking: the first step of the clipper's bass distortion
// protection. Once per block it turns one channel's spectrum into the
// per-sample level at which the lane then clips the block's low band:
// - loud mids and highs mask bass distortion, so the deep bass is clipped
//   harder (towards the lowest level) when they are loud, following the
//   loudness of each 512-sample stretch;
// - asymmetric deep bass lowers the levels;
// - the very deep bass is treated as if boosted by the inverse of the level,
//   and the envelope is the level that removes as much energy from the real
//   low band as full-scale clipping removes from the boosted one;
// - after a sudden rise of the low band the envelope is raised towards the
//   level during the delay wherever the excess stands above the excess of a
//   delay earlier ("delayed clipping").
// It leaves the low band and the band between it and 800 Hz for the lane.
//
// Envelope values are relative to full scale and include the block's
// analysis window: a value of a[i] means full scale at sample i.
#pragma once

#include <cstdint>

struct LaneSettings;

class DistortionMasking {
public:
    static constexpr int ring_length = 19200;  // the excess envelope, by time
    static constexpr int history_length = 32;  // low-band levels of past blocks
    static constexpr int stretch = 512;        // samples per loudness stretch
    static constexpr int max_stretches = 16;

    explicit DistortionMasking(const LaneSettings& settings);
    ~DistortionMasking();
    DistortionMasking(const DistortionMasking&) = delete;
    DistortionMasking& operator=(const DistortionMasking&) = delete;

    // Clears the state carried from block to block.
    void reset();

    // The pass on the half spectrum of the lane's windowed block of 2^k
    // samples (not modified). `lowpass_offset` (Hz) moves the upper edge of
    // the mid-low band.
    void process(const float* spectrum, int lowpass_offset, int k, void* work);

    // Outputs.
    float* masking_envelope = nullptr;  // 2^k values
    float* low_band = nullptr;          // the block's low band
    float* mid_low_band = nullptr;      // from the low-band edge to 500..800 Hz
    int masking_count = 0;
    float masking_floor = 1.0f;  // the block's lower clip level
    float masking_top = 0.0f;    // ... and the highest it was raised to

    // Steps, usable alone.
    // The mids and highs (400 Hz up, the highs above 4 kHz times x) as time
    // samples in dst.
    void weight_mids_highs(const float* src, float* dst, float x, int k, void* work) const;
    // The level (sample units, per sample) down to which the low band `low`
    // may be clipped at level c so that it loses as much energy as its
    // deep-bass-boosted form loses at full scale; `work` is overwritten.
    void find_bass_ceiling(const float* low, float* work, float c, float low_energy, float* ceiling, int k,
                           void* fft_work) const;
    // The same for two levels at once, each with its own work row and
    // ceiling: the bits of two calls, in less time.
    void find_bass_ceilings(const float* low, float* const work[2], const float c[2], float low_energy,
                            float* const ceiling[2], int k, void* fft_work) const;

    // State, public for the tests.
    float* bass_excess = nullptr;
    float* excess_ring = nullptr;
    int excess_ring_pos = 0;
    float release_states[4] = {};
    float low_level_history[history_length] = {};
    int low_level_pos = 0;
    float bass_symmetry_prev = 1.0f;
    float bass_peak_prev = 1.0f;
    float block_measure[max_stretches] = {};
    float block_energy[max_stretches] = {};

private:
    // What `reset` clears besides the two rings.
    void reset_carried_values();
    // Step 1: the frame's lower clip level from the mids/highs loudness;
    // fills the stretch measures. Returns the level; `rms` gets the
    // weighted level.
    float mids_highs_level(const float* spectrum, int k, void* work, float& rms);
    // Step 2: each stretch's fraction between the frame's two levels.
    void stretch_fractions(int n, float rms, float lower, float upper);
    // Step 3: asymmetric deep bass lowers both levels.
    void asymmetry(const float* spectrum, int k, void* work, float rms, float& lower, float& upper);
    // Step 4: the low band and the mid-low band; returns 1 + the low band's energy.
    float split_low_band(const float* spectrum, int lowpass_offset, int k, void* work);
    // Steps 5 and 6: the ceilings and the envelope from them.
    void build_envelope(int k, void* work, float lower, float upper, float low_energy);
    // Steps 7 and 8: the excess envelope and the raise after an onset.
    // Returns the largest raise.
    float delayed_clipping(int n, int delay);

    const LaneSettings& settings_;
    float* low_copy_ = nullptr;
    float* ceiling_high_ = nullptr;
    float* ceiling_low_ = nullptr;
    float* second_bass_row_ = nullptr;  // the lower ceiling's work row
};
