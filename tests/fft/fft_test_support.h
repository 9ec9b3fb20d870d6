// Helpers shared by the FFT tests: a double-precision reference transform
// written independently of the code under test, random signals, plans that
// free themselves, buffers at chosen offsets from alignment and bit
// comparisons.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_plan.h"

namespace fft_test {

// Runs one path for the life of the object.
struct ForcedPath {
    explicit ForcedPath(int path) { fft_force_path(path); }
    ~ForcedPath() { fft_force_path(0); }
};

struct Plan {
    FftPlan* p = nullptr;
    Plan(int order, int flag) { status = fft_plan_create(&p, order, flag, 1); }
    ~Plan() {
        if (p) fft_plan_free(p);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    int status = 0;
};

// Radix-2 FFT in double precision by the Stockham scheme (no bit reversal,
// every pass sequential); sign -1 forward, +1 inverse (unscaled).
inline void reference_fft(std::vector<std::complex<double>>& a, int sign) {
    const size_t n = a.size();
    if (n < 2) return;
    std::vector<std::complex<double>> w(n / 2), other(n);
    for (size_t k = 0; k < n / 2; ++k) {
        const double t = 2.0 * M_PI * double(k) / double(n);
        w[k] = std::complex<double>(std::cos(t), sign * std::sin(t));
    }
    std::complex<double>* x = a.data();
    std::complex<double>* y = other.data();
    for (size_t len = n, s = 1; len > 1; len /= 2, s *= 2) {
        const size_t m = len / 2, step = n / len;
        for (size_t p = 0; p < m; ++p) {
            const double wr = w[p * step].real(), wi = w[p * step].imag();
            for (size_t q = 0; q < s; ++q) {
                // Written out: std::complex's product checks for NaN at every call.
                const std::complex<double> u = x[q + s * p], v = x[q + s * (p + m)], d = u - v;
                y[q + s * 2 * p] = u + v;
                y[q + s * (2 * p + 1)] = std::complex<double>(d.real() * wr - d.imag() * wi,
                                                              d.real() * wi + d.imag() * wr);
            }
        }
        std::swap(x, y);
    }
    if (x != a.data()) std::copy(x, x + n, a.data());
}

// Half spectrum (N+2 values as re/im pairs, bins 0..N/2) of real samples.
inline std::vector<std::complex<double>> reference_forward(const std::vector<float>& x) {
    std::vector<std::complex<double>> a(x.begin(), x.end());
    reference_fft(a, -1);
    a.resize(x.size() / 2 + 1);
    return a;
}

// Real samples of the unscaled inverse of a half spectrum given as N+2
// floats (the imaginary slots of bins 0 and N/2 are ignored).
inline std::vector<double> reference_inverse(const std::vector<float>& spectrum, size_t n) {
    std::vector<std::complex<double>> a(n);
    if (n == 1) return {double(spectrum[0])};
    a[0] = spectrum[0];
    a[n / 2] = spectrum[n];
    for (size_t k = 1; k < n / 2; ++k) {
        a[k] = std::complex<double>(spectrum[2 * k], spectrum[2 * k + 1]);
        a[n - k] = std::conj(a[k]);
    }
    reference_fft(a, +1);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = a[i].real();
    return out;
}

inline std::vector<float> random_floats(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Forward and inverse scale factors of a flag for N points.
inline double forward_scale(int flag, size_t n) {
    return flag == ScaleForward ? 1.0 / double(n) : flag == ScaleSqrtBoth ? 1.0 / std::sqrt(double(n)) : 1.0;
}
inline double inverse_scale(int flag, size_t n) {
    return flag == ScaleInverse ? 1.0 / double(n) : flag == ScaleSqrtBoth ? 1.0 / std::sqrt(double(n)) : 1.0;
}

// A float buffer whose data start `offset` bytes past a 32-byte boundary.
struct Buffer {
    std::vector<float> store;
    float* p;
    Buffer(size_t floats, int offset) : store(floats + 16) {
        const auto base = (reinterpret_cast<uintptr_t>(store.data()) + 31) & ~uintptr_t(31);
        p = reinterpret_cast<float*>(base + offset);
    }
};

inline bool same_bits(const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}
inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && same_bits(a.data(), b.data(), a.size());
}

// Distinct values, for permutation tests.
inline std::vector<float> numbered(size_t floats) {
    std::vector<float> v(floats);
    for (size_t i = 0; i < floats; ++i) v[i] = float(i);
    return v;
}

inline std::vector<int> built_paths() {
    std::vector<int> p;
    for (int i = 0; i <= fft_highest_built_path(); ++i) p.push_back(i);
    return p;
}

}  // namespace fft_test
