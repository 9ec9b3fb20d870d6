// Integrated loudness of 16-bit stereo by ITU-R BS.1770-4 / EBU R128: the
// K-weighting (a high shelf, then a high-pass, designed for the sample rate
// from the standard's analogue prototypes), mean squares over 400 ms blocks
// every 100 ms, the absolute gate at -70 LUFS and the relative gate 10 LU
// under the ungated mean.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace r128 {

struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The two K-weighting stages at `rate` Hz.
inline Biquad shelf_stage(double rate) {
    const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, gain_db / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

inline Biquad highpass_stage(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(M_PI * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// Integrated loudness (LUFS) of interleaved stereo samples at `rate`; -inf
// when every block is gated away.
inline double integrated_loudness(const std::vector<int16_t>& samples, double rate = 44100.0) {
    const size_t frames = samples.size() / 2;
    std::vector<double> weighted[2];
    for (int c = 0; c < 2; ++c) {
        weighted[c].resize(frames);
        for (size_t i = 0; i < frames; ++i) weighted[c][i] = samples[2 * i + c] / 32768.0;
        for (const Biquad& f : {shelf_stage(rate), highpass_stage(rate)}) {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (size_t i = 0; i < frames; ++i) {
                const double x = weighted[c][i];
                const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                weighted[c][i] = y;
            }
        }
    }
    const size_t block = static_cast<size_t>(0.4 * rate), step = static_cast<size_t>(0.1 * rate);
    std::vector<double> powers;
    for (size_t start = 0; start + block <= frames; start += step) {
        double z = 0.0;
        for (int c = 0; c < 2; ++c) {
            double s = 0.0;
            for (size_t i = start; i < start + block; ++i) s += weighted[c][i] * weighted[c][i];
            z += s / static_cast<double>(block);
        }
        powers.push_back(z);
    }
    auto loudness = [](double z) { return -0.691 + 10.0 * std::log10(z); };
    auto gated_mean = [&](double gate) {
        double sum = 0.0;
        int count = 0;
        for (double z : powers)
            if (loudness(z) > gate) {
                sum += z;
                ++count;
            }
        return count ? sum / count : 0.0;
    };
    const double ungated = gated_mean(-70.0);
    if (ungated <= 0.0) return -INFINITY;
    return loudness(gated_mean(loudness(ungated) - 10.0));
}

}  // namespace r128
