// Portable large tier: complex FFTs of more than 1,024 points built from
// stages that never see more than 1,024 points. The array is bit-reversed
// once, then either cut into 1,024-point blocks joined by radix-2 passes or
// viewed as rows and columns: rows transformed (recursively when still
// long), a twiddle multiplication folded into the column gather, columns
// transformed four at a time in the work buffer.
#include "fft/fft_path0.h"

namespace {

// Block length in points. It is the largest size given to the stages and matches the 1,024-point
// twiddle table the plan builds for this tier.
constexpr int kBlock = 1024;

// Used for lengths of half order 11 or 12. After the global bit reversal, each consecutive
// 1,024-point block is already in the order its own stages need. Each block is transformed and
// scaled, then the radix-2 passes join the blocks. Scaling before combining gives the same result
// because the combine is linear.
template <bool Inv>
void block_procedure(const FftPlan* plan, float* data, int n) {
    const float* tw = plan_table<float>(plan, plan->twiddle_table);
    const bool scale = Inv ? plan->scale_inverse : plan->scale_forward;
    for (int b = n / kBlock - 1; b >= 0; --b) {
        float* block = data + 2 * b * kBlock;
        if (Inv)
            cfft_inv_stages_p0(block, kBlock, tw);
        else
            cfft_fwd_stages_p0(block, kBlock, tw);
        if (scale) fft_scale_p0(plan->scale_factor, block, 2 * kBlock);
    }
    const float* ct = plan_table<float>(plan, plan->combine_twiddles);
    if (Inv)
        cfft_inv_radix2_combine(data, n, kBlock, ct, 256);
    else
        cfft_fwd_radix2_combine(data, n, kBlock, ct, 256);
}

// Treats 2^h bit-reversed points as nr rows of nc points. Rows are transformed first, then columns
// after a twiddle multiplication. Each point is scaled once, inside its innermost row transform,
// so columns are never scaled. For example, h = 21 gives 1,024 rows of 2,048 points, which go to
// block_procedure. h = 26 gives rows of half order 16, which split again by 8.
template <bool Inv>
void step(const FftPlan* plan, float* data, int h, int depth, float* work) {
    if (depth > 2) __builtin_unreachable();  // rows shrink by at least 2^6 per level
    const int s = fft_split_order_p0(h);
    const int nr = 1 << s, nc = 1 << (h - s);
    const bool scale = Inv ? plan->scale_inverse : plan->scale_forward;
    const float* tw = plan_table<float>(plan, plan->twiddle_table);
    for (int r = 0; r < nr; ++r) {
        float* row = data + 2 * static_cast<int64_t>(r) * nc;
        if (h - s <= 10) {
            if (Inv)
                cfft_inv_stages_p0(row, nc, tw);
            else
                cfft_fwd_stages_p0(row, nc, tw);
            if (scale) fft_scale_p0(plan->scale_factor, row, 2 * nc);
        } else if (fft_split_order_p0(h - s) == 0) {
            block_procedure<Inv>(plan, row, nc);
        } else {
            step<Inv>(plan, row, h - s, depth + 1, work);
        }
    }
    // Columns, four at a time, through the work buffer with the twiddle
    // multiplication folded into the gather.
    const float* tm = plan_table<float>(plan, plan->twiddle_multiply[depth]);
    const float* ct = plan_table<float>(plan, plan->column_twiddles[depth]);
    // tm is read straight through, two floats per point, in the order group, row, column within
    // the group. The twiddle-multiply table must therefore follow this gather order and hold one
    // factor per point. Column i of the group occupies points i*nr to i*nr + nr - 1 of work, so
    // work must be 32*nr bytes.
    for (int g = 0; g < nc; g += 4) {
        for (int r = 0; r < nr; ++r) {
            const float* p = data + 2 * (static_cast<int64_t>(r) * nc + g);
            for (int i = 0; i < 4; ++i, tm += 2) {
                const float ar = p[2 * i], ai = p[2 * i + 1], wr = tm[0], wi = tm[1];
                float* w = work + 2 * (i * nr + r);
                if (Inv) {
                    w[0] = ar * wr + ai * wi;
                    w[1] = ai * wr - ar * wi;
                } else {
                    w[0] = ar * wr - ai * wi;
                    w[1] = ai * wr + ar * wi;
                }
            }
        }
        // A gathered column is in row order, which the global bit reversal has already made
        // bit-reversed. The stages therefore apply directly, using the table built for nr points.
        for (int i = 0; i < 4; ++i) {
            if (Inv)
                cfft_inv_stages_p0(work + 2 * i * nr, nr, ct);
            else
                cfft_fwd_stages_p0(work + 2 * i * nr, nr, ct);
        }
        // Each result goes back to the point it was gathered from.
        for (int r = 0; r < nr; ++r) {
            float* p = data + 2 * (static_cast<int64_t>(r) * nc + g);
            for (int i = 0; i < 4; ++i) {
                p[2 * i] = work[2 * (i * nr + r)];
                p[2 * i + 1] = work[2 * (i * nr + r) + 1];
            }
        }
    }
}

// Bit-reverses all n points once, in place when src equals dst. Half orders 11 and 12 then go to
// block_procedure, and larger ones to the row-and-column split at depth 0.
template <bool Inv>
void large(const FftPlan* plan, const float* src, float* dst, int h, void* work) {
    const int n = 1 << h;
    const int32_t* table = plan_table<int32_t>(plan, plan->bitrev_table);
    if (src == dst)
        cfft_bitrev_inplace_p0(dst, n, table);
    else
        cfft_bitrev_copy_p0(src, dst, n, table);
    if (fft_split_order_p0(h))
        step<Inv>(plan, dst, h, 0, static_cast<float*>(work));
    else
        block_procedure<Inv>(plan, dst, n);
}

// Radix-2 passes double the block length until one block spans n. stride scales j into a single
// table for n points. The factor at k + len/2 is the factor at k turned by a quarter, so only j <
// len/2 is looked up and the table needs n/4 entries. For n = 4096 and block = 1024, the first
// pass reads indices 0, 2, ..., 1022 and the second reads 0 to 1023.
template <bool Inv>
void combine(float* data, int n, int block, const float* tw, int segment_floats) {
    const int seg = segment_floats / 2;
    for (int len = block, nb = n / block; nb >= 2; len *= 2, nb /= 2) {
        const int stride = n / (2 * len);
        // The j range is cut into segments of segment_floats / 2 factors. Each segment is applied
        // to every block pair before the next one starts, so a slice of the table is reused across
        // all pairs.
        for (int js = 0; js < len / 2; js += seg) {
            const int je = js + seg < len / 2 ? js + seg : len / 2;
            for (int p = 0; p < nb / 2; ++p) {
                float* a = data + 2 * static_cast<int64_t>(2 * p) * len;
                float* b = a + 2 * len;
                for (int j = js; j < je; ++j) {
                    const float wr = tw[2 * j * stride], wi = tw[2 * j * stride + 1];
                    for (int half = 0; half < 2; ++half) {
                        const int k = j + half * (len / 2);
                        const float br = b[2 * k], bi = b[2 * k + 1];
                        float pr, pi;  // b times w (or conj w)
                        if (Inv) {
                            pr = br * wr + bi * wi;
                            pi = bi * wr - br * wi;
                        } else {
                            pr = br * wr - bi * wi;
                            pi = bi * wr + br * wi;
                        }
                        float tr = pr, ti = pi;
                        if (half) {  // the second quarter: times -i (forward) or +i
                            tr = Inv ? -pi : pi;
                            ti = Inv ? pr : -pr;
                        }
                        const float ar = a[2 * k], ai = a[2 * k + 1];
                        a[2 * k] = ar + tr;
                        a[2 * k + 1] = ai + ti;
                        b[2 * k] = ar - tr;
                        b[2 * k + 1] = ai - ti;
                    }
                }
            }
        }
    }
}

}  // namespace

// The result is the log2 of the row count, which is also the column length. Half order 15, for
// example, gives 128 rows of 256 points.
int fft_split_order_p0(int h) {
    if (h <= 12) return 0;
    if (h <= 14) return 6;
    if (h == 15) return 7;
    if (h <= 18) return 8;
    return 10;
}

void cfft_fwd_large_p0(const FftPlan* plan, const float* src, float* dst, int h, void* work) {
    large<false>(plan, src, dst, h, work);
}
void cfft_inv_large_p0(const FftPlan* plan, const float* src, float* dst, int h, void* work) {
    large<true>(plan, src, dst, h, work);
}
void cfft_fwd_radix2_combine(float* data, int n, int block, const float* tw, int segment_floats) {
    combine<false>(data, n, block, tw, segment_floats);
}
void cfft_inv_radix2_combine(float* data, int n, int block, const float* tw, int segment_floats) {
    combine<true>(data, n, block, tw, segment_floats);
}
