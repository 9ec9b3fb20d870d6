// Medium tier of paths 3 to 5: the complete complex transforms (bit
// reversal fused with the first pass) and the stage passes on data already
// in bit-reversed order. Both run the same stages afterwards, so the
// complete transform equals the bit reversal followed by the stage passes,
// bit for bit.
#include <xmmintrin.h>

#include "fft/fft_p345.h"
#include "fft/fft_p345_stages.h"

using namespace fft_p345;

namespace {

// The 4-point transforms of the two neighbouring values e and e+1 (e even,
// below n/4) with their partners a quarter, a half and three quarters
// further, written as the split groups of bit-reversed positions p (value
// e) and p + n/2 (value e+1).
template <bool Inv>
inline void first_pair(const float* src, float* buf, int64_t n, int64_t e, int64_t p) {
    const float* s = src + 2 * e;
    const int64_t q = n / 2;  // a quarter of the values, in floats
    V z[4];
    four_point_pairs<Inv>(_mm_loadu_ps(s), _mm_loadu_ps(s + 2 * q), _mm_loadu_ps(s + q), _mm_loadu_ps(s + 3 * q), z);
    store_pair_groups(z, buf + 2 * p, buf + 2 * (p + n / 2));
}

// The bit reversal fused with the 4-point transforms, from natural order
// into the working buffer. Step k handles the groups whose first values lie
// at rev(k) in each quarter: below 2,048 values a step takes two pairs n/8
// apart, from 2,048 values (on an aligned source) four consecutive values
// of each quarter. Both orders write every group once.
template <bool Inv>
void first_pass(const float* src, float* buf, int64_t n, const int32_t* t) {
    const int64_t steps = n / 16;
    if (n >= 2048 && aligned16(src)) {
        for (int64_t k = 0; k < steps; ++k) {
            const int64_t r = 2 * int64_t(t[4 * k]);
            first_pair<Inv>(src, buf, n, r, 4 * k);
            first_pair<Inv>(src, buf, n, r + 2, 4 * k + n / 4);
        }
    } else {
        for (int64_t k = 0; k < steps; ++k) {
            const int64_t r = t[4 * k];
            first_pair<Inv>(src, buf, n, r, 8 * k);
            first_pair<Inv>(src, buf, n, r + n / 8, 8 * k + 4);
        }
    }
}

template <bool Inv>
void medium(const float* src, float* dst, int n, const float* twiddles, const int32_t* bitrev, float* work,
            const float* factor) {
    if (n == 8) {
        eight_point<Inv>(src, dst);
        if (factor)
            for (int i = 0; i < 16; ++i) dst[i] = dst[i] * *factor;
        return;
    }
    const bool dst_aligned = aligned16(dst);
    float* buf = src != dst && dst_aligned ? dst : work;
    first_pass<Inv>(src, buf, n, bitrev);
    with_out<kInterleaved>(dst, nullptr, nullptr, dst_aligned, factor, [&](const auto& out) {
        run_stages<Inv>(buf, n, n, 4, twiddles, out, [](int64_t, int64_t) {});
    });
}

// The first pass of the stage passes on 16 bit-reversed interleaved values.
template <bool Inv>
inline void first16(const float* in, float* buf, int64_t base, const V tw[6]) {
    CV q[4];
    for (int k = 0; k < 4; ++k) q[k] = fft_sse::load_interleaved(in, base + 4 * k);
    first16_quads<Inv>(q, buf, base, tw);
}

template <bool Inv>
void stages(float* data, int n, const float* twiddles, float* work, int interleaved_output) {
    const bool aligned = aligned16(data);
    float* buf = aligned ? data : work;
    V tw[6];
    load_tw(twiddles, tw);
    auto first = [&](int64_t base, int64_t count) {
        for (int64_t b = base; b < base + count; b += 16) first16<Inv>(data, buf, b, tw);
    };
    if (interleaved_output == 1)
        with_out<kInterleaved>(data, nullptr, nullptr, aligned, nullptr,
                    [&](const auto& out) { run_stages<Inv>(buf, n, n, 16, twiddles, out, first); });
    else
        with_out<kSplitQuads>(data, nullptr, nullptr, aligned, nullptr,
                    [&](const auto& out) { run_stages<Inv>(buf, n, n, 16, twiddles, out, first); });
}

}  // namespace

void cfft_fwd_medium_p345(const float* src, float* dst, int n, const float* twiddles, const int32_t* bitrev,
                          float* work) {
    medium<false>(src, dst, n, twiddles, bitrev, work, nullptr);
}

void cfft_inv_medium_p345(const float* src, float* dst, int n, const float* twiddles, const int32_t* bitrev,
                          float* work) {
    medium<true>(src, dst, n, twiddles, bitrev, work, nullptr);
}

void cfft_medium_scaled_p345(bool inverse, const float* src, float* dst, int n, const float* twiddles,
                             const int32_t* bitrev, float* work, float factor) {
    if (inverse)
        medium<true>(src, dst, n, twiddles, bitrev, work, &factor);
    else
        medium<false>(src, dst, n, twiddles, bitrev, work, &factor);
}

void cfft_fwd_stages_p345(float* data, int n, const float* twiddles, float* work, int interleaved_output) {
    stages<false>(data, n, twiddles, work, interleaved_output);
}

void cfft_inv_stages_p345(float* data, int n, const float* twiddles, float* work, int interleaved_output) {
    stages<true>(data, n, twiddles, work, interleaved_output);
}
