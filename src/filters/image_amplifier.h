// The stereo image's first pass over a packed stereo spectrum: the phase
// amplifier pushes each channel's phase away from (or toward) the mid
// signal's, the width amplifier spreads the channel levels. The stage's
// settings for one frame are gathered in an `ImageAmplifier` record, which
// the one-bin form and its vector form both read.
#pragma once

struct ImageAmplifier {
    bool amplifier = false;   // the phase amplifier runs
    bool width = false;       // the width amplifier runs
    bool center_bass = false;
    float phase_amount = 1.0f;
    float separation_gain = 1.0f;
    float alpha = 1.0f;       // the largest angle
    int lo = 6, hi = 12;      // the bass bins over which the amount fades in
    float span = 6.5f;        // hi - lo + 0.5
    float width_amount = 1.0f;
    float inverse_width = 1.0f;
};

// The phase amplifier gives up on bins whose mid signal has all but
// vanished (level over mid beyond 40000) and blends the mid toward the left
// channel over the next 20000.
constexpr float vanishing_mid = 40000.0f;
constexpr float vanishing_blend = 20000.0f;

// Magnitudes carry a tiny floor inside the root so that silent bins divide
// safely.
constexpr float image_magnitude_floor = 1e-23f;

// Scales the complex value (re, im) of magnitude `magnitude` to `target`.
void scale_to(float* re, float* im, float magnitude, float target);

// The width amplifier's new magnitudes for two magnitudes a and b: the
// louder gets level (1 + e), the other level (1 - e), e growing with the
// share of the level that the two differ by.
void widen(float a, float b, float width, float inverse_width, float* new_a, float* new_b);

// Bin k (its four floats at `b`): the amplifiers, and with the phase
// amplifier on, what it left of the separation and the level added to the
// two sums.
void amplify_bin(const ImageAmplifier& a, int k, float* b, float* separation, float* levels);

// Bins 0 to count - 1 of `packed`, the sums added in bin order: eight bins
// at a time where the processor has AVX (the same operations per bin, so the
// same bits), the rest one at a time.
void amplify_bins(const ImageAmplifier& a, float* packed, int count, float* separation, float* levels);
