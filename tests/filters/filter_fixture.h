// Helpers for the tests of the signal stages (filters, dynamics, the
// program's audio): a bus for the stages, test signals and measurements of
// level and spectrum.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stage/bus_buffer.h"
#include "stage/fft_plans.h"
#include "fft/fft.h"

// One engine bus with its FFT work area, and a shared output buffer.
struct TestBus {
    BusBuffer bus;
    std::vector<float> shared = std::vector<float>(65600, 0.0f);

    TestBus() {
        setup_fft_plans();
        bus.allocate(fft_work_max());
    }
    ~TestBus() {
        bus.free_work();
        bus.free_buffer();
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;
};

// Interleaved stereo: a sine of `cycles` whole periods over `frames` frames
// on each channel (amplitude 0 leaves the channel silent).
inline std::vector<float> stereo_sine(int frames, double cycles_left, float amplitude_left, double cycles_right,
                                      float amplitude_right) {
    std::vector<float> x(2 * frames);
    for (int i = 0; i < frames; ++i) {
        x[2 * i] = amplitude_left * float(std::sin(2 * M_PI * cycles_left * i / frames));
        x[2 * i + 1] = amplitude_right * float(std::sin(2 * M_PI * cycles_right * i / frames));
    }
    return x;
}

// Interleaved stereo tones at 44100 Hz: on each channel a sum of
// (frequency, amplitude) sines; with one list, the same on both channels.
struct Tone {
    double hz;
    float amplitude;
};

inline std::vector<float> stereo_tones(long frames, const std::vector<Tone>& left, const std::vector<Tone>& right) {
    std::vector<float> x(2 * static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        for (const Tone& t : left) l += t.amplitude * std::sin(2 * M_PI * t.hz * i / 44100.0);
        for (const Tone& t : right) r += t.amplitude * std::sin(2 * M_PI * t.hz * i / 44100.0);
        x[2 * i] = static_cast<float>(l);
        x[2 * i + 1] = static_cast<float>(r);
    }
    return x;
}

inline std::vector<float> stereo_tones(long frames, const std::vector<Tone>& both) {
    return stereo_tones(frames, both, both);
}

// Uniform noise in [-amplitude, amplitude].
inline std::vector<float> noise(int count, float amplitude, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> x(count);
    for (float& v : x) v = d(gen);
    return x;
}

// RMS of one channel (stride 2 from `channel`) of frames [from, to).
inline double channel_rms(const float* x, int channel, int from, int to) {
    double s = 0.0;
    for (int i = from; i < to; ++i) s += double(x[2 * i + channel]) * x[2 * i + channel];
    return to > from ? std::sqrt(s / (to - from)) : 0.0;
}

// The RMS of both channels over frames [from, to).
inline double stereo_rms(const std::vector<float>& x, long from, long to) {
    double s = 0.0;
    for (long i = from; i < to; ++i) s += double(x[2 * i]) * x[2 * i] + double(x[2 * i + 1]) * x[2 * i + 1];
    return to > from ? std::sqrt(s / (2.0 * static_cast<double>(to - from))) : 0.0;
}

// The largest magnitude of either channel over frames [from, to).
inline float stereo_peak(const std::vector<float>& x, long from, long to) {
    float p = 0.0f;
    for (long i = from; i < to; ++i) p = std::max({p, std::fabs(x[2 * i]), std::fabs(x[2 * i + 1])});
    return p;
}

// Amplitude of the component at `cycles` periods per `frames` frames of one
// channel (a single DFT bin, exact for whole periods).
inline double tone_amplitude(const float* x, int channel, int frames, double cycles, int stride = 2) {
    double re = 0.0, im = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double phase = 2 * M_PI * cycles * i / frames;
        re += x[stride * i + channel] * std::cos(phase);
        im -= x[stride * i + channel] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

// Amplitude of the tone at `hz` (44100 Hz rate) in frames [from, from +
// span) of one channel of interleaved stereo; exact when the span holds
// whole periods.
inline double tone_at(const std::vector<float>& x, int channel, double hz, long from, long span) {
    const double cycles = hz * static_cast<double>(span) / 44100.0;
    return tone_amplitude(x.data() + 2 * from, channel, static_cast<int>(span), cycles);
}

// The gain of the tone at `hz` from `in` to `out` over frames [from, from +
// span), left channel.
inline double tone_gain(const std::vector<float>& in, const std::vector<float>& out, double hz, long from, long span) {
    return tone_at(out, 0, hz, from, span) / tone_at(in, 0, hz, from, span);
}

// The largest difference between two interleaved stereo signals over frames
// [from, to) (to the end of the shorter with `to` below 0).
inline double max_difference(const std::vector<float>& a, const std::vector<float>& b, long from = 0, long to = -1) {
    const long frames = static_cast<long>(std::min(a.size(), b.size()) / 2);
    const long end = to < 0 ? frames : std::min(to, frames);
    double d = 0.0;
    for (long i = 2 * from; i < 2 * end; ++i) d = std::max(d, std::fabs(double(a[i]) - double(b[i])));
    return d;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// The FM pre-emphasis at `hz` for the time constant `tau` (seconds):
// sqrt(1 + (2 pi f tau)^2), as a gain and in dB.
inline double emphasis_gain(double hz, double tau) { return std::sqrt(1.0 + std::pow(2 * M_PI * hz * tau, 2)); }
inline double emphasis_db(double hz, double tau) { return db(emphasis_gain(hz, tau)); }

// Gains per bin (0 to N/2) of a filter that was fed a unit impulse at
// frame 0: the magnitudes of the transform of one channel of its output.
inline std::vector<double> bin_gains(const float* out, int channel, int order) {
    setup_fft_plans();
    const int n = 1 << order;
    std::vector<float> x(n + 2);
    for (int i = 0; i < n; ++i) x[i] = out[2 * i + channel];
    void* work = fft_aligned_alloc(fft_work_max());
    fft_forward_real_inplace(x.data(), fft_plan(order), work);
    fft_aligned_free(work);
    std::vector<double> g(n / 2 + 1);
    for (int b = 0; b <= n / 2; ++b) g[b] = std::hypot(double(x[2 * b]), double(x[2 * b + 1]));
    return g;
}
