// Every order against a double-precision reference: forward and inverse,
// in place and out of place, all four scale flags, on every built path.
#include <gtest/gtest.h>

#include <cstring>

#include "fft_test_support.h"

using namespace fft_test;

namespace {


double tolerance(int order) { return 2e-7 * order; }

// Relative RMS error of the forward half spectrum (bins 0..N/2).
double forward_error(const float* out, const std::vector<std::complex<double>>& ref, double scale) {
    double err = 0, sig = 0;
    for (size_t k = 0; k < ref.size(); ++k) {
        const std::complex<double> want = ref[k] * scale;
        const std::complex<double> got(out[2 * k], out[2 * k + 1]);
        err += std::norm(got - want);
        sig += std::norm(want);
    }
    return sig > 0 ? std::sqrt(err / sig) : std::sqrt(err);
}

double samples_error(const float* out, const std::vector<double>& ref, double scale) {
    double err = 0, sig = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double want = ref[i] * scale, d = out[i] - want;
        err += d * d;
        sig += want * want;
    }
    return sig > 0 ? std::sqrt(err / sig) : std::sqrt(err);
}

// The input signals of one order and their reference transforms.
struct Case {
    int order;
    size_t n;
    std::vector<float> x, spectrum;
    std::vector<std::complex<double>> ref_fwd;
    std::vector<double> ref_inv;
    explicit Case(int o)
        : order(o), n(size_t(1) << o), x(random_floats(n, 1000 + o)), spectrum(random_floats(n + 2, 2000 + o)),
          ref_fwd(reference_forward(x)), ref_inv(reference_inverse(spectrum, n)) {}
};

// Checks one order on the current path against the reference, for the
// given flags, in place (no work buffer) and out of place (a work buffer
// that is not 32-byte aligned).
void check_order(const Case& c, std::initializer_list<int> flags) {
    const int order = c.order;
    const size_t n = c.n;
    const std::vector<float>& x = c.x;
    const std::vector<float>& spectrum = c.spectrum;
    const auto& ref_fwd = c.ref_fwd;
    const auto& ref_inv = c.ref_inv;
    for (int flag : flags) {
        SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag);
        Plan plan(order, flag);
        ASSERT_EQ(plan.status, FftOk);
        int work_bytes = 0;
        ASSERT_EQ(fft_work_size(plan.p, &work_bytes), FftOk);
        std::vector<char> work(size_t(work_bytes) + 8);
        void* work_ptr = work_bytes ? work.data() + 4 : nullptr;
        std::vector<float> buf(n + 2);

        // Forward, out of place, then in place.
        ASSERT_EQ(fft_forward_real(x.data(), buf.data(), plan.p, work_ptr), FftOk);
        EXPECT_LE(forward_error(buf.data(), ref_fwd, forward_scale(flag, n)), tolerance(order));
        EXPECT_EQ(buf[1], 0.0f);
        if (n > 1) {
            EXPECT_EQ(buf[n + 1], 0.0f);
        }
        std::vector<float> inplace(x);
        inplace.resize(n + 2, 7.0f);
        ASSERT_EQ(fft_forward_real_inplace(inplace.data(), plan.p, nullptr), FftOk);
        EXPECT_LE(forward_error(inplace.data(), ref_fwd, forward_scale(flag, n)), tolerance(order));
        EXPECT_EQ(inplace[1], 0.0f);
        if (n > 1) {
            EXPECT_EQ(inplace[n + 1], 0.0f);
        }

        // Inverse, out of place, then in place; the source is not changed.
        const std::vector<float> spectrum_copy(spectrum);
        std::vector<float> out(n);
        ASSERT_EQ(fft_inverse_real(spectrum.data(), out.data(), plan.p, work_ptr), FftOk);
        EXPECT_EQ(spectrum, spectrum_copy);
        EXPECT_LE(samples_error(out.data(), ref_inv, inverse_scale(flag, n)), tolerance(order));
        std::vector<float> ibuf(spectrum);
        ASSERT_EQ(fft_inverse_real_inplace(ibuf.data(), plan.p, nullptr), FftOk);
        EXPECT_LE(samples_error(ibuf.data(), ref_inv, inverse_scale(flag, n)), tolerance(order));
        if (order > 0) {
            EXPECT_EQ(ibuf[n], spectrum[n]);  // left alone
            EXPECT_EQ(ibuf[n + 1], spectrum[n + 1]);
        }
        if (testing::Test::HasFailure()) return;
    }
}

// Forward then inverse with the inverse scaled reproduces the input.
void check_round_trip(int order) {
    const size_t n = size_t(1) << order;
    const std::vector<float> x = random_floats(n, 3000 + order);
    Plan plan(order, ScaleInverse);
    ASSERT_EQ(plan.status, FftOk);
    std::vector<float> buf(x);
    buf.resize(n + 2);
    ASSERT_EQ(fft_forward_real_inplace(buf.data(), plan.p, nullptr), FftOk);
    ASSERT_EQ(fft_inverse_real_inplace(buf.data(), plan.p, nullptr), FftOk);
    double err = 0, sig = 0;
    for (size_t i = 0; i < n; ++i) {
        err += double(buf[i] - x[i]) * double(buf[i] - x[i]);
        sig += double(x[i]) * double(x[i]);
    }
    EXPECT_LE(std::sqrt(err / sig), 4e-7 * order) << "order " << order;
}

class FftReference : public testing::TestWithParam<int> {};

TEST_P(FftReference, OrdersUpTo16AllFlags) {
    ForcedPath path(GetParam());
    for (int order = 0; order <= 16; ++order) {
        check_order(Case(order), {ScaleForward, ScaleInverse, ScaleSqrtBoth, ScaleNone});
        if (HasFailure()) return;
    }
}

TEST_P(FftReference, SlowOrders17To20AllFlags) {
    ForcedPath path(GetParam());
    for (int order = 17; order <= 20; ++order) {
        check_order(Case(order), {ScaleForward, ScaleInverse, ScaleSqrtBoth, ScaleNone});
        if (HasFailure()) return;
    }
}

// The stages run orders 17 to 20 on the path this processor selects: one
// such order against the reference in the fast set, the rest under Slow.
TEST(FftReferenceSelected, Order18OnTheSelectedPath) {
    fft_cpu_init();
    const int selected = fft_cpu_path();
    ForcedPath path(selected);
    SCOPED_TRACE(testing::Message() << "path " << selected);
    check_order(Case(18), {ScaleInverse});
}

// One test per order for all paths, so each large reference is computed
// once and the orders can run side by side. Path 4 runs path 5's code with
// path 5's plans; FftP345Paths shows the two bit-identical at these orders.
class FftReferenceLarge : public testing::TestWithParam<int> {};

TEST_P(FftReferenceLarge, SlowAllPaths) {
    const int order = GetParam();
    const Case c(order);
    for (int p : built_paths()) {
        if (p == 4) continue;
        ForcedPath path(p);
        SCOPED_TRACE(testing::Message() << "path " << p);
        check_order(c, {ScaleInverse});
        check_round_trip(order);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, FftReferenceLarge, testing::Values(21, 22, 23, 24),
                         [](const testing::TestParamInfo<int>& i) { return "order" + std::to_string(i.param); });

INSTANTIATE_TEST_SUITE_P(Paths, FftReference, testing::ValuesIn(built_paths()),
                         [](const testing::TestParamInfo<int>& i) { return "path" + std::to_string(i.param); });

}  // namespace
