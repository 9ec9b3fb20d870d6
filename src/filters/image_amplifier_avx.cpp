/*
 * Eight stereo bins per pass through AVX registers. Each group's packed records are split into
 * per-part registers in lane order, and the mid signal and the channel levels are formed from
 * them. The phase amplifier then steers both channels about the mid and adds to the separation and
 * level sums. The width amplifier rescales the channels, and the parts are joined and stored back
 * in place. The caller finishes the bins past the last whole group.
 */
#include "filters/image_amplifier_avx.h"

#include <immintrin.h>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool image_amplifier_avx_runs() { return avx_usable(); }

// From here to AURIVOX_TARGET_END the code is built for AVX instructions, so it may run only where
// image_amplifier_avx_runs returns true.
AURIVOX_TARGET_AVX_BEGIN

#include "filters/packed_bins_avx.h"

namespace {

using namespace packed_bins;

__m256 splat(float x) { return _mm256_set1_ps(x); }
__m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
__m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
__m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
__m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
__m256 root(__m256 a) { return _mm256_sqrt_ps(a); }
// These ordered comparisons are false in any lane holding a value that is not a number, so such a
// lane takes select's second operand.
__m256 greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
__m256 at_most(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
__m256 at_least(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
// Clears the sign bit of every lane, giving |a|.
__m256 absolute(__m256 a) { return _mm256_andnot_ps(splat(-0.0f), a); }

// sqrt(re^2 + floor + im^2), as floored_magnitude.
__m256 floored(__m256 re, __m256 im) {
    return root(add(add(mul(re, re), splat(image_magnitude_floor)), mul(im, im)));
}

// The phase amplifier's amount in each lane's bin.
__m256 amounts(const ImageAmplifier& a, __m256 bin) {
    // Without center_bass and with phase_amount at most 1 (or not a number), every bin gets
    // phase_amount. Otherwise bins up to lo get 1 (0 with center_bass), bins up to hi ramp from
    // there by (bin - lo) / span, and higher bins get phase_amount. With lo 6, hi 12, span 6.5 and
    // phase_amount 3, bin 12 gets 1 + 2 x 6 / 6.5, about 2.85.
    const __m256 pa = splat(a.phase_amount);
    const __m256 lo = splat(static_cast<float>(a.lo)), hi = splat(static_cast<float>(a.hi));
    const __m256 low = at_most(bin, lo), bass = at_most(bin, hi);
    if (!a.center_bass) {
        if (!(a.phase_amount > 1.0f)) return pa;
        const __m256 ramp = add(splat(1.0f), div(mul(splat(a.phase_amount - 1.0f), sub(bin, lo)), splat(a.span)));
        return select(bass, select(low, splat(1.0f), ramp), pa);
    }
    const __m256 ramp = div(mul(pa, sub(bin, lo)), splat(a.span));
    return select(bass, select(low, _mm256_setzero_ps(), ramp), pa);
}

// One channel pulled toward (or pushed from) the mid by g.
void steer(__m256 g, __m256 mid, __m256 mid_re, __m256 mid_im, __m256& re, __m256& im) {
    const __m256 magnitude = root(add(mul(re, re), mul(im, im)));
    // With g 1 the channel is unchanged. With g 0 it takes the mid's phase at its own magnitude,
    // since the mid vector is scaled by magnitude / mid. A g above 1 pushes the phase further from
    // the mid's.
    const __m256 toward = mul(sub(splat(1.0f), g), div(magnitude, mid));
    const __m256 r = add(mul(g, re), mul(toward, mid_re));
    const __m256 i = add(mul(g, im), mul(toward, mid_im));
    // The result is scaled back to the channel's magnitude from before the step, so only its phase
    // moves.
    const __m256 s = div(magnitude, root(add(add(mul(r, r), mul(i, i)), splat(image_magnitude_floor))));
    re = mul(r, s);
    im = mul(i, s);
}

// widen() in every lane.
void widen_lanes(const ImageAmplifier& a, __m256 l, __m256 r, __m256& new_l, __m256& new_r) {
    const __m256 one = splat(1.0f);
    const __m256 level = mul(add(l, r), splat(0.5f));
    const __m256 sum = add(l, r);
    // d is the share of the summed level that the two differ by; it is 0 where the sum is not
    // positive, which avoids dividing by zero.
    const __m256 d = select(greater(sum, _mm256_setzero_ps()), div(absolute(sub(l, r)), sum), _mm256_setzero_ps());
    __m256 e = std_min(one, mul(splat(a.width_amount), d));
    if (a.width_amount > 1.0f) e = mul(e, add(sub(one, e), sub(one, mul(sub(one, d), splat(a.inverse_width)))));
    // With width_amount 1, l 3 and r 1: level is 2, d is 0.5 and e is 0.5, so the louder comes out
    // 3 and the softer 1, unchanged.
    const __m256 louder = mul(level, add(one, e));
    const __m256 softer = mul(level, sub(one, e));
    // On a tie the left channel takes the louder level.
    const __m256 first = at_least(l, r);
    new_l = select(first, louder, softer);
    new_r = select(first, softer, louder);
}

}  // namespace

int amplify_bins_8(const ImageAmplifier& a, float* packed, int count, float* separation, float* levels) {
    const __m256 half = splat(0.5f);
    const __m256 one = splat(1.0f);
    const __m256 floor = splat(image_magnitude_floor);
    int k = 0;
    // Only whole groups run here: with count 2049, k stops at 2048 and bin 2048 is left to the
    // caller.
    for (; k + 8 <= count; k += 8) {
        // Four floats a bin, so each group covers 32 floats.
        float* at = packed + 4 * k;
        Parts p = split_parts(load_records(at));
        __m256 mid_re = mul(add(p.re1, p.re2), half);
        __m256 mid_im = mul(add(p.im1, p.im2), half);
        const __m256 left = floored(p.re1, p.im1);
        const __m256 right = floored(p.re2, p.im2);
        const __m256 level = mul(add(left, right), half);
        const __m256 mid = floored(mid_re, mid_im);
        // rho is near 1 where the channels agree and large where they cancel in the mid. The floor
        // inside mid keeps the division finite for silent bins.
        const __m256 rho = div(add(level, floor), mid);

        if (a.amplifier) {
            const __m256 vanishing = greater(rho, splat(vanishing_mid));
            // The movemask skips the blend when no lane is vanishing. The result is unchanged
            // either way, since select keeps the other lanes' mid. The blended mid is rescaled to
            // the old mid's magnitude.
            if (_mm256_movemask_ps(vanishing)) {
                const __m256 t = std_min(one, div(sub(rho, splat(vanishing_mid)), splat(vanishing_blend)));
                const __m256 re = add(mul(mid_re, sub(one, t)), mul(p.re1, t));
                const __m256 im = add(mul(mid_im, sub(one, t)), mul(p.im1, t));
                const __m256 s = div(mid, floored(re, im));
                mid_re = select(vanishing, mul(re, s), mid_re);
                mid_im = select(vanishing, mul(im, s), mid_im);
            }
            __m256 g = _mm256_setzero_ps();
            // With alpha 1, g is amount x separation_gain. Smaller alpha shrinks g more where rho
            // is large. At alpha 0.001 or below, g stays 0, which gives both channels the mid's
            // phase.
            if (a.alpha > 0.001f)
                g = div(mul(amounts(a, lane_bins(k)), splat(a.separation_gain)),
                        add(div(mul(rho, splat(1.0f - a.alpha)), splat(a.alpha)), one));
            steer(g, mid, mid_re, mid_im, p.re1, p.im1);
            steer(g, mid, mid_re, mid_im, p.re2, p.im2);
            const __m256 new_left = root(add(mul(p.re1, p.re1), mul(p.im1, p.im1)));
            const __m256 new_right = root(add(mul(p.re2, p.re2), mul(p.im2, p.im2)));
            const __m256 new_level = mul(add(new_left, new_right), half);
            const __m256 sum_re = add(p.re1, p.re2), sum_im = add(p.im1, p.im2);
            const __m256 new_mid = mul(root(add(mul(sum_re, sum_re), mul(sum_im, sum_im))), half);
            const __m256 new_rho = add(div(new_level, add(new_mid, floor)), floor);
            // kept is about new_level - new_mid, the level the mid no longer carries; it is near 0
            // when the two channels match.
            const __m256 kept = mul(sub(one, div(one, new_rho)), new_level);
            // The sums take the bins in order: lane order is bins 0, 2, 4,
            // 6 | 1, 3, 5, 7.
            alignas(32) float kept_of[8], level_of[8];
            _mm256_store_ps(kept_of, kept);
            _mm256_store_ps(level_of, new_level);
            // Entry b names the lane holding bin b, so the sums take bins 0 to 7 in order.
            constexpr int lane_of_bin[8] = {0, 4, 1, 5, 2, 6, 3, 7};
            for (int lane : lane_of_bin) {
                *separation += kept_of[lane];
                *levels += level_of[lane];
            }
        }

        if (a.width) {
            __m256 new_left, new_right;
            widen_lanes(a, left, right, new_left, new_right);
            // left and right are the magnitudes from before steering, which kept each channel's
            // magnitude, so these factors take each channel to its widened level.
            const __m256 sl = div(new_left, add(left, floor));
            const __m256 sr = div(new_right, add(right, floor));
            p.re1 = mul(p.re1, sl);
            p.im1 = mul(p.im1, sl);
            p.re2 = mul(p.re2, sr);
            p.im2 = mul(p.im2, sr);
        }
        store_records(at, join_parts(p));
    }
    // The first bin not processed, a multiple of 8.
    return k;
}

AURIVOX_TARGET_END
