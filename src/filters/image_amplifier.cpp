/*
 * Shapes the stereo image of packed spectra, four floats per bin: left real and imaginary, then
 * right. amplify_bins lets the vector path handle whole groups when it runs, then does the rest
 * bin by bin. Each bin may have its channel phases pulled toward or pushed away from the mid's,
 * with magnitudes kept, while separation and level sums add up across calls. It may then have its
 * two magnitudes spread around their mean.
 */
#include "filters/image_amplifier.h"

#include <algorithm>
#include <cmath>

#include "filters/image_amplifier_avx.h"
#include "filters/packed_spectrum.h"

// The floor keeps a silent bin finite, so the new magnitude is only close to target.
void scale_to(float* re, float* im, float magnitude, float target) {
    const float s = target / (magnitude + image_magnitude_floor);
    *re *= s;
    *im *= s;
}

// louder + softer is always 2 level, and the larger input gets the louder value. With a = 3 and b
// = 1 at width 1, e = 0.5 and the pair stays 3 and 1. At width 2 with inverse_width 0.5, e becomes
// 0.75, giving 3.5 and 0.5.
void widen(float a, float b, float width, float inverse_width, float* new_a, float* new_b) {
    const float level = (a + b) * 0.5f;
    const float sum = a + b;
    const float d = sum > 0.0f ? std::fabs(a - b) / sum : 0.0f;
    float e = std::min(1.0f, width * d);
    if (width > 1.0f) e = e * ((1.0f - e) + (1.0f - (1.0f - d) * inverse_width));
    const float louder = level * (1.0f + e);
    const float softer = level * (1.0f - e);
    *new_a = a >= b ? louder : softer;
    *new_b = a >= b ? softer : louder;
}

void amplify_bin(const ImageAmplifier& a, int k, float* b, float* separation, float* levels) {
    constexpr float floor = image_magnitude_floor;
    float mid_re = (b[0] + b[2]) * 0.5f;
    float mid_im = (b[1] + b[3]) * 0.5f;
    const float left = floored_magnitude(b[0], b[1], floor);
    const float right = floored_magnitude(b[2], b[3], floor);
    const float level = (left + right) * 0.5f;
    const float mid = floored_magnitude(mid_re, mid_im, floor);
    // 1 for channels in phase, larger the further apart they are.
    const float rho = (level + floor) / mid;

    if (a.amplifier) {
        // A nearly cancelled mid gives no usable phase, so the reference is blended toward the
        // left channel, keeping the mid's magnitude.
        if (rho > vanishing_mid) {
            const float t = std::min(1.0f, (rho - vanishing_mid) / vanishing_blend);
            const float re = mid_re * (1.0f - t) + b[0] * t;
            const float im = mid_im * (1.0f - t) + b[1] * t;
            const float s = mid / floored_magnitude(re, im, floor);
            mid_re = re * s;
            mid_im = im * s;
        }
        const float fk = static_cast<float>(k);
        const float lo = static_cast<float>(a.lo);
        float amount;
        // With lo = 10, span = 20, phase_amount 2 and k = 20, amount is 1.5 here. The center_bass
        // branch gives 1.0, and 0 at or below lo.
        if (!a.center_bass) {
            amount = a.phase_amount;
            if (a.phase_amount > 1.0f && k <= a.hi)
                amount = k <= a.lo ? 1.0f : 1.0f + (a.phase_amount - 1.0f) * (fk - lo) / a.span;
        } else if (k <= a.hi) {
            amount = k <= a.lo ? 0.0f : a.phase_amount * (fk - lo) / a.span;
        } else {
            amount = a.phase_amount;
        }
        // g = 1 keeps the bin, 0 gives both channels the mid's phase,
        // above 1 widens the phase difference.
        const float g =
            a.alpha > 0.001f ? amount * a.separation_gain / (rho * (1.0f - a.alpha) / a.alpha + 1.0f) : 0.0f;
        for (int c = 0; c < 2; ++c) {
            float* x = b + 2 * c;
            const float magnitude = std::sqrt(x[0] * x[0] + x[1] * x[1]);
            // Mixes the channel with the mid scaled to the channel's magnitude, then rescales so
            // only the phase moves.
            const float toward = (1.0f - g) * (magnitude / mid);
            const float re = g * x[0] + toward * mid_re;
            const float im = g * x[1] + toward * mid_im;
            const float s = magnitude / std::sqrt(re * re + im * im + floor);
            x[0] = re * s;
            x[1] = im * s;
        }
        // What the amplifier left of the separation, for the control.
        const float new_left = std::sqrt(b[0] * b[0] + b[1] * b[1]);
        const float new_right = std::sqrt(b[2] * b[2] + b[3] * b[3]);
        const float new_level = (new_left + new_right) * 0.5f;
        const float new_mid = std::sqrt((b[0] + b[2]) * (b[0] + b[2]) + (b[1] + b[3]) * (b[1] + b[3])) * 0.5f;
        const float new_rho = new_level / (new_mid + floor) + floor;
        *separation += (1.0f - 1.0f / new_rho) * new_level;
        *levels += new_level;
    }

    if (a.width) {
        float new_left, new_right;
        // The amplifier keeps each magnitude, so the earlier left and right still hold.
        widen(left, right, a.width_amount, a.inverse_width, &new_left, &new_right);
        scale_to(&b[0], &b[1], left, new_left);
        scale_to(&b[2], &b[3], right, new_right);
    }
}

void amplify_bins(const ImageAmplifier& a, float* packed, int count, float* separation, float* levels) {
    // The vector path returns the first bin it left for the scalar loop.
    int k = image_amplifier_avx_runs() ? amplify_bins_8(a, packed, count, separation, levels) : 0;
    for (; k < count; ++k) amplify_bin(a, k, packed + 4 * k, separation, levels);
}
