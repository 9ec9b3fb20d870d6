/*
 * Builds the precomputed tables an FFT plan reads, all from one quarter-wave float sine table,
 * using index arithmetic only. FftSine::root turns the exponent of an m-point root of unity into a
 * position on the quarter wave and reads cos and sin by quadrant symmetry; every builder below
 * gets its factors through it. fft_sine_for picks the static 1024-point table up to order 10, and
 * otherwise a scratch table that must already hold fft_sine_table's output for that order. Each
 * builder writes at dst and returns the next 32-byte boundary, so a plan can lay its tables out
 * one after another by passing each return value on as the next dst.
 */
#include "fft/fft_tables.h"

#include <cmath>

// Holds 257 entries, so both J = 0 and J = 256 (the quarter point) can be read; root reaches index
// q whenever jj falls exactly on a quadrant boundary.
const float sine_table_1024[257] = {
    0.0f, 0.00613588467f, 0.0122715384f, 0.0184067301f, 0.024541229f, 0.030674804f, 0.0368072242f, 0.0429382585f,
    0.0490676761f, 0.0551952459f, 0.061320737f, 0.0674439222f, 0.0735645667f, 0.0796824396f, 0.0857973099f, 0.0919089541f,
    0.0980171412f, 0.104121633f, 0.110222206f, 0.116318628f, 0.122410677f, 0.128498107f, 0.134580702f, 0.140658244f,
    0.146730468f, 0.152797192f, 0.15885815f, 0.164913118f, 0.170961887f, 0.177004218f, 0.183039889f, 0.18906866f,
    0.195090324f, 0.201104641f, 0.207111374f, 0.213110313f, 0.219101235f, 0.225083917f, 0.231058106f, 0.237023607f,
    0.242980182f, 0.248927608f, 0.254865646f, 0.260794103f, 0.266712755f, 0.272621363f, 0.27851969f, 0.284407526f,
    0.290284663f, 0.296150893f, 0.302005947f, 0.307849646f, 0.313681751f, 0.319502026f, 0.32531029f, 0.331106305f,
    0.336889863f, 0.342660725f, 0.348418683f, 0.354163527f, 0.359895051f, 0.365612984f, 0.371317208f, 0.377007425f,
    0.382683426f, 0.388345033f, 0.393992037f, 0.399624199f, 0.405241311f, 0.410843164f, 0.416429549f, 0.422000259f,
    0.427555084f, 0.433093816f, 0.438616246f, 0.444122136f, 0.449611336f, 0.455083579f, 0.460538715f, 0.465976506f,
    0.471396744f, 0.47679922f, 0.482183784f, 0.487550169f, 0.492898196f, 0.498227656f, 0.50353837f, 0.50883013f,
    0.514102757f, 0.519356012f, 0.524589658f, 0.529803634f, 0.534997642f, 0.540171444f, 0.545324981f, 0.550457954f,
    0.555570245f, 0.560661554f, 0.565731823f, 0.570780754f, 0.575808167f, 0.580813944f, 0.585797846f, 0.590759695f,
    0.59569931f, 0.600616455f, 0.605511069f, 0.610382795f, 0.615231574f, 0.620057225f, 0.624859512f, 0.629638255f,
    0.634393275f, 0.639124453f, 0.643831551f, 0.64851439f, 0.653172851f, 0.657806695f, 0.662415802f, 0.666999936f,
    0.671558976f, 0.676092684f, 0.680601001f, 0.685083687f, 0.689540565f, 0.693971455f, 0.698376238f, 0.702754736f,
    0.707106769f, 0.711432219f, 0.715730846f, 0.720002532f, 0.724247098f, 0.728464365f, 0.732654274f, 0.736816585f,
    0.740951121f, 0.745057762f, 0.749136388f, 0.753186822f, 0.757208824f, 0.761202395f, 0.765167236f, 0.769103348f,
    0.773010433f, 0.77688849f, 0.780737221f, 0.784556568f, 0.78834641f, 0.792106569f, 0.795836926f, 0.799537241f,
    0.803207517f, 0.806847572f, 0.81045717f, 0.81403631f, 0.817584813f, 0.8211025f, 0.824589312f, 0.82804507f,
    0.831469595f, 0.834862888f, 0.838224709f, 0.841554999f, 0.84485358f, 0.848120332f, 0.851355195f, 0.854557991f,
    0.857728601f, 0.860866964f, 0.863972843f, 0.867046237f, 0.870086968f, 0.873094976f, 0.876070082f, 0.879012227f,
    0.881921291f, 0.884797096f, 0.887639642f, 0.890448749f, 0.893224299f, 0.895966232f, 0.898674488f, 0.901348829f,
    0.903989315f, 0.906595707f, 0.909168005f, 0.91170603f, 0.914209783f, 0.916679084f, 0.919113874f, 0.921514034f,
    0.923879504f, 0.926210225f, 0.928506076f, 0.93076694f, 0.932992816f, 0.935183525f, 0.937339008f, 0.939459205f,
    0.941544056f, 0.943593442f, 0.945607305f, 0.947585583f, 0.949528158f, 0.95143503f, 0.953306019f, 0.955141187f,
    0.956940353f, 0.958703458f, 0.960430503f, 0.962121427f, 0.963776052f, 0.965394437f, 0.966976464f, 0.968522072f,
    0.970031261f, 0.971503913f, 0.972939968f, 0.974339366f, 0.975702107f, 0.977028131f, 0.97831738f, 0.979569793f,
    0.980785251f, 0.981963873f, 0.983105481f, 0.984210074f, 0.985277653f, 0.986308098f, 0.987301409f, 0.988257587f,
    0.989176512f, 0.990058184f, 0.990902662f, 0.991709769f, 0.992479563f, 0.993211925f, 0.993906975f, 0.994564593f,
    0.99518472f, 0.995767415f, 0.996312618f, 0.996820271f, 0.997290432f, 0.997723043f, 0.998118103f, 0.998475552f,
    0.99879545f, 0.999077737f, 0.999322355f, 0.999529421f, 0.999698818f, 0.999830604f, 0.999924719f, 0.999981165f,
    1.0f,
};

// Reduces j modulo m, then scales it to the table's resolution. Example: order 10, log2m 4, j 5
// gives jj = 5 << 6 = 320, which lies in the second quadrant, so c = -s[64] and s_ = s[192], the
// cos and sin of 112.5 degrees; im is negated to give exp(-i*theta). Needs log2m <= order.
void FftSine::root(int64_t j, int log2m, float* re, float* im) const {
    const int64_t full = int64_t(1) << order;
    const int64_t q = full / 4;
    const int64_t jj = (j & ((int64_t(1) << log2m) - 1)) << (order - log2m);
    float c, s_;
    // The quadrant bounds are inclusive, so every index read stays in 0..q, inside the table's
    // 2^order/4 + 1 entries.
    if (jj <= q) {
        c = s[q - jj];
        s_ = s[jj];
    } else if (jj <= 2 * q) {
        c = -s[jj - q];
        s_ = s[2 * q - jj];
    } else if (jj <= 3 * q) {
        c = -s[3 * q - jj];
        s_ = -s[jj - 2 * q];
    } else {
        c = s[jj - 3 * q];
        s_ = -s[full - jj];
    }
    *re = c;
    *im = -s_;
}

// Orders up to 10 share the static table. root then shifts by 10 - log2m, which is enough
// resolution for any smaller m.
FftSine fft_sine_for(int order, float* scratch_table) {
    if (order <= 10) return FftSine{sine_table_1024, 10};
    return FftSine{scratch_table, order};
}

// Writes n/4 + 1 floats; for example, order 11 writes 513. Values above n/8 come from
// cos(2*pi*(n/4 - k)/n), which equals sin(2*pi*k/n), so every value is computed from an angle of
// at most pi/4. At k = n/4 the cosine of 0 gives exactly 1.
float* fft_sine_table(int order, float* dst) {
    const int64_t n = int64_t(1) << order;
    const double two_pi = 6.283185307179586;
    for (int64_t k = 0; k <= n / 4; ++k) {
        const double v = k <= n / 8 ? std::sin(double(k) * two_pi / double(n))
                                    : std::cos(double(n / 4 - k) * two_pi / double(n));
        dst[k] = static_cast<float>(v);
    }
    return next_boundary<float>(dst + n / 4 + 1);
}

namespace {
// cos and sin of 2*pi*k/N as the split tables need them.
void cos_sin(const FftSine& sine, int64_t k, int order, float* c, float* s) {
    // root yields (cos, -sin), so the sign of the imaginary part is flipped back here to give the
    // positive-angle sine.
    float re, im;
    sine.root(k, order, &re, &im);
    *c = re;
    *s = -im;
}
}  // namespace

// Writes n/4 pairs for k = 0..n/4-1, which is n/2 floats: (0.5*cos, 0.5 - 0.5*sin) of 2*pi*k/N.
float* rfft_fwd_split_table_p0(int order, const FftSine& sine, float* dst) {
    const int64_t n = int64_t(1) << order;
    for (int64_t k = 0; k < n / 4; ++k) {
        float c, s;
        cos_sin(sine, k, order, &c, &s);
        dst[2 * k] = 0.5f * c;
        // The half-offset is formed in double and then rounded once to float.
        dst[2 * k + 1] = static_cast<float>(0.5 - 0.5 * double(s));
    }
    return next_boundary<float>(dst + n / 2);
}

// Uses the same k range and layout as the forward table, but the values are unhalved: (cos, -sin).
float* rfft_inv_split_table_p0(int order, const FftSine& sine, float* dst) {
    const int64_t n = int64_t(1) << order;
    for (int64_t k = 0; k < n / 4; ++k) {
        float c, s;
        cos_sin(sine, k, order, &c, &s);
        dst[2 * k] = c;
        dst[2 * k + 1] = -s;
    }
    return next_boundary<float>(dst + n / 2);
}

namespace {
// These are the lane offsets within a group of four, so the lanes hold k = 4g+2, 4g+1, 4g+4, 4g+3.
// Over all groups this covers k = 1..n/4, whereas the portable table covers 0..n/4-1.
constexpr int kSplitLane[4] = {2, 1, 4, 3};

// Writes n/16 groups of 8 floats, n/2 floats in all: the four lanes' first values, then their four
// second values. For orders below 4 nothing is written.
float* split_table_p12(int order, const FftSine& sine, float* dst, bool forward) {
    const int64_t n = int64_t(1) << order;
    for (int64_t g = 0; g < n / 16; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            float c, s;
            cos_sin(sine, 4 * g + kSplitLane[lane], order, &c, &s);
            dst[8 * g + lane] = forward ? 0.5f * c : c;
            dst[8 * g + 4 + lane] = forward ? static_cast<float>(0.5 - 0.5 * double(s)) : -s;
        }
    return next_boundary<float>(dst + n / 2);
}
}  // namespace

float* rfft_fwd_split_table_p12(int order, const FftSine& sine, float* dst) {
    return split_table_p12(order, sine, dst, true);
}

float* rfft_inv_split_table_p12(int order, const FftSine& sine, float* dst) {
    return split_table_p12(order, sine, dst, false);
}

// Writes m/4 + 1 records of three complex roots, 6 floats each; for example, m = 64 gives 17
// records and 102 floats. Products k*i past m are reduced by root, so i = 16, k = 3 reads W^48.
float* cfft_twiddle_table_p0(int log2m, const FftSine& sine, float* dst) {
    const int64_t m = int64_t(1) << log2m;
    float* d = dst;
    for (int64_t i = 0; i <= m / 4; ++i)
        for (int k = 1; k <= 3; ++k) {
            sine.root(k * i, log2m, d, d + 1);
            d += 2;
        }
    return next_boundary<float>(d);
}

namespace {
// One radix-4 section for stage size 2^s: records of four positions, each
// holding re/im of W^j, W^2j, W^3j lane by lane.
float* radix4_section(int s, const FftSine& sine, float* d) {
    const int64_t ms = int64_t(1) << s;
    for (int64_t g = 0; g < ms / 16; ++g) {
        for (int k = 1; k <= 3; ++k) {
            for (int lane = 0; lane < 4; ++lane) sine.root(k * (4 * g + lane), s, d + lane, d + 4 + lane);
            d += 8;
        }
    }
    return d;
}
}  // namespace

float* cfft_twiddle_table_p1(int log2m, const FftSine& sine, float* dst) {
    float* d = dst;
    // Sections have the same parity as log2m and step by 2 up to it. log2m = 9 gives sections 5, 7
    // and 9; log2m = 8 gives 4, 6 and 8.
    for (int s = (log2m & 1) + 4; s <= log2m; s += 2) d = radix4_section(s, sine, d);
    return next_boundary<float>(d);
}

// Even sizes use sections 4, 6 ... log2m. Odd sizes stop one size short and append m/8 radix-2
// records of W^j at m points. For log2m = 9 that is sections 4, 6 and 8, then 64 records covering
// j = 0..255.
float* cfft_twiddle_table_p2(int log2m, const FftSine& sine, float* dst) {
    float* d = dst;
    const int top = (log2m & 1) ? log2m - 1 : log2m;
    for (int s = 4; s <= top; s += 2) d = radix4_section(s, sine, d);
    if (log2m & 1) {
        const int64_t m = int64_t(1) << log2m;
        for (int64_t g = 0; g < m / 8; ++g) {
            for (int lane = 0; lane < 4; ++lane) sine.root(4 * g + lane, log2m, d + lane, d + 4 + lane);
            d += 8;
        }
    }
    return next_boundary<float>(d);
}

// Writes b + 1 entries (b = 2^(h-2)), each index times 4; index 0 is never listed. Example h = 4:
// k = 1 pairs with 2, and k = 3 is a fixed point, giving 4, 8, 0, 12, 0.
int32_t* cfft_bitrev_pair_table_p0(int h, int32_t* dst) {
    if (h < 2) return next_boundary<int32_t>(dst);
    const int64_t b = int64_t(1) << (h - 2);
    int64_t front = 0, back = b - 1;
    // Each swap is written once, when k < d, so a pair does not appear again from its other end.
    for (int64_t k = 1; k < b; ++k) {
        const int64_t d = bit_reverse(k, h - 2);
        if (k < d) {
            dst[front++] = static_cast<int32_t>(4 * k);
            dst[front++] = static_cast<int32_t>(4 * d);
        } else if (k == d) {
            dst[back--] = static_cast<int32_t>(4 * k);
        }
    }
    // The pairs, a 0, the fixed points in decreasing order and a final 0:
    // the gap between the two lists is exactly one slot.
    dst[front] = 0;
    dst[b] = 0;
    return next_boundary<int32_t>(dst + b + 1);
}

// Writes q = 2^(h-2) entries of twice the (h-2)-bit reversal, then a terminating 0. For example, h
// = 4 gives 0, 4, 2, 6, 0. Needs h >= 2.
int32_t* cfft_bitrev_index_table_p12(int h, int32_t* dst) {
    const int64_t q = int64_t(1) << (h - 2);
    for (int64_t k = 0; k < q; ++k) dst[k] = static_cast<int32_t>(2 * bit_reverse(k, h - 2));
    dst[q] = 0;
    return next_boundary<int32_t>(dst + q + 1);
}

// Writes r = 2^(h - 2e) reversed block starts shifted left by e, followed directly by a pair table
// of 2e bits that starts at dst + r rather than at a boundary. For example, h = 10 and e = 2 give
// 64 entries, then 5 pair-table entries.
int32_t* cfft_bitrev_block_table_p12(int h, int block_exponent, int32_t* dst) {
    const int bits = h - 2 * block_exponent;
    const int64_t r = int64_t(1) << bits;
    for (int64_t k = 0; k < r; ++k)
        dst[k] = static_cast<int32_t>(bit_reverse(k, bits) << block_exponent);
    return cfft_bitrev_pair_table_p0(2 * block_exponent, dst + r);
}

// Writes n/4 roots W_n^k for k = 0..n/4-1 as interleaved (re, im), n/2 floats in all.
float* fft_combine_twiddles(int log2n, const FftSine& sine, float* dst) {
    const int64_t n = int64_t(1) << log2n;
    for (int64_t k = 0; k < n / 4; ++k) sine.root(k, log2n, dst + 2 * k, dst + 2 * k + 1);
    return next_boundary<float>(dst + n / 2);
}

// Writes one pair per row and column, 2^(n+1) floats in all, column-group outermost so that four
// consecutive columns of a row sit together.
float* fft_twiddle_multiply_p0(int n, int b, const FftSine& sine, float* dst) {
    const int64_t rows = int64_t(1) << b;
    const int64_t cols = int64_t(1) << (n - b);
    float* d = dst;
    for (int64_t off = 0; off < cols; off += 4)
        for (int64_t p = 0; p < rows; ++p) {
            const int64_t q = bit_reverse(p, b);
            for (int i = 0; i < 4; ++i) {
                sine.root(q * (off + i), n, d, d + 1);
                d += 2;
            }
        }
    return next_boundary<float>(d);
}

// For each chunk of g = 2^(k-a) columns, it writes a/2 radix-4 passes and, when a is odd, a
// closing radix-2 pass. Each radix-4 pass has 4^s blocks o, and within a block each four columns
// get a 24-float record of m = 1..3.
float* fft_twiddle_multiply_p12(int n, int a, int k, const FftSine& sine, float* dst) {
    const int c = n - a;
    const int64_t row_len = int64_t(1) << c;
    const int64_t g = int64_t(1) << (k - a);
    float* d = dst;
    for (int64_t c0 = 0; c0 < row_len; c0 += g) {
        for (int s = 0; s < a / 2; ++s) {
            // The stride falls by 4 each pass. For example, a = 5 gives f = 8, then f = 2, and the
            // radix-2 pass uses stride 1.
            const int64_t f = int64_t(1) << (a - 2 * s - 2);
            for (int64_t o = 0; o < (int64_t(1) << (2 * s)); ++o)
                for (int64_t cg = 0; cg < g; cg += 4) {
                    for (int m = 1; m <= 3; ++m)
                        for (int lane = 0; lane < 4; ++lane) {
                            const int64_t col = c0 + cg + lane;
                            float* rec = d + 8 * (m - 1);
                            sine.root(f * m * (col + o * row_len), n, rec + lane, rec + 4 + lane);
                        }
                    d += 24;
                }
        }
        if (a & 1)
            for (int64_t o = 0; o < (int64_t(1) << (a - 1)); ++o)
                for (int64_t cg = 0; cg < g; cg += 4) {
                    for (int lane = 0; lane < 4; ++lane) {
                        const int64_t col = c0 + cg + lane;
                        sine.root(col + o * row_len, n, d + lane, d + 4 + lane);
                    }
                    d += 8;
                }
    }
    return next_boundary<float>(d);
}
