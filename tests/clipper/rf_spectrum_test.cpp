// The RF-spectrum check: the FM signal of the clipped multiplex stays under
// the emission mask of ITU-R SM.1268 where the overdriven multiplex does
// not. The test synthesises the FM signal itself (complex baseband, 75 kHz
// deviation at 100 % multiplex) and measures its spectrum with its own
// sliding Hann window, max-hold, relative to the unmodulated carrier
// through the same window.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "clipper/rf_excess_meter.h"
#include "composite_rig.h"
#include "dynamics/block_runner.h"
#include "support/programme_signal.h"

namespace {

// The mask: how far below the carrier (dB) a line at `khz` from it must
// stay: 15 dB at 107.5 kHz rising linearly to 30 dB at 124 kHz and to 40 dB
// at 152.5 kHz; no limit inside 107.5 kHz.
double mask_db(double khz) {
    if (khz < 107.5) return -1e9;
    if (khz <= 124.0) return 15.0 + (khz - 107.5) / 16.5 * 15.0;
    if (khz <= 152.5) return 30.0 + (khz - 124.0) / 28.5 * 10.0;
    return -1e9;
}

constexpr double rf_rate = 16.0 * 44100.0;
constexpr int window_length = 256;  // 2.76 kHz bins, about 4 kHz noise bandwidth
constexpr int window_hop = 64;

// The largest excess (dB) of the FM spectrum of `mpx` (sixteen times the
// channel rate, 100 % = 1.0) over the mask, from `from` to `to`.
double worst_excess_db(const std::vector<double>& mpx, size_t from, size_t to) {
    std::vector<std::complex<double>> fm(mpx.size());
    double phase = 0.0;
    for (size_t i = 0; i < mpx.size(); ++i) {
        fm[i] = std::polar(1.0, phase);
        phase += 2.0 * M_PI * 75000.0 * mpx[i] / rf_rate;
    }
    std::vector<double> w(window_length);
    double sum = 0.0;
    for (int j = 0; j < window_length; ++j) {
        w[j] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (j + 0.5) / window_length);
        sum += w[j];
    }
    double worst = -1e9;
    for (int bin = 1; bin < window_length; ++bin) {
        const int signed_bin = bin < window_length / 2 ? bin : bin - window_length;
        const double khz = std::fabs(signed_bin) * rf_rate / window_length / 1000.0;
        const double limit = mask_db(khz);
        if (limit < 0.0) continue;
        std::vector<std::complex<double>> twiddle(window_length);
        for (int j = 0; j < window_length; ++j)
            twiddle[j] = w[j] * std::polar(1.0, -2.0 * M_PI * bin * j / window_length);
        for (size_t s = from; s + window_length <= to; s += window_hop) {
            std::complex<double> x = 0.0;
            for (int j = 0; j < window_length; ++j) x += fm[s + j] * twiddle[j];
            const double level_db = 10.0 * std::log10(std::norm(x) / (sum * sum) + 1e-30);
            worst = std::max(worst, level_db + limit);
        }
    }
    return worst;
}

// The multiplex of the rig's channels at sixteen times the rate, 100 % = 1.
std::vector<double> multiplex_16x(const CompositeRig& rig) {
    const std::vector<float> m = rig.raised(rig.multiplex_4x(), 4);
    std::vector<double> x(m.size());
    for (size_t i = 0; i < m.size(); ++i) x[i] = m[i] / 16384.0;
    return x;
}

}  // namespace

// The run of sixteen-times passes as the final clipping run makes it with
// the RF check on: every iteration, the measurement at its measuring call,
// the step limiter from there on.
double run_and_measure(bool rf_check, double* peak) {
    const std::vector<float> x = music_programme(seconds(1.0), [](double) { return 1.0; });
    CompositeRig rig(12);
    rig.load(x, seconds(0.25), 32768.0f * 1.8f);
    constexpr int count = 10;
    for (int i = 0; i < count; ++i) {
        EnvelopePass p;
        p.level = CompositePasses::level_16x;
        p.multipath = true;
        p.mode = i + 1;
        p.knee = static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(count - 2);
        p.count = count;
        p.rf_check = rf_check;
        rig.passes.pass_36(BlockPart::whole, PassOutput::time, rig.pair(), rig.flat.data(), p);
    }
    *peak = rig.peak_percent();
    const size_t from = 16 * rig.n / 8;
    return worst_excess_db(multiplex_16x(rig), from, 16 * rig.n - from);
}

TEST(RfSpectrum, ClippedMultiplexStaysUnderTheMask) {
    const std::vector<float> x = music_programme(seconds(1.0), [](double) { return 1.0; });
    CompositeRig rig(12);
    rig.load(x, seconds(0.25), 32768.0f * 1.8f);
    const size_t from = 16 * rig.n / 8;
    const double overdriven = worst_excess_db(multiplex_16x(rig), from, 16 * rig.n - from);
    EXPECT_GT(overdriven, 3.0);
    double peak = 0.0;
    double plain_peak = 0.0;
    const double checked = run_and_measure(true, &peak);
    const double plain = run_and_measure(false, &plain_peak);
    // Measured: 37 dB over the mask overdriven, 1.8 dB over clipped without
    // the check, 4 dB under with it.
    EXPECT_LT(checked, 0.0) << "overdriven " << overdriven;
    EXPECT_LT(checked, plain - 3.0);
    EXPECT_LE(plain_peak, 101.5);
    // The step limiter works after the envelope clip: the peaks stay within
    // 1.5 % of full modulation.
    EXPECT_LE(peak, 101.5);
}

// Inside the mask the measurement leaves 0.1; a carrier swept hard (a full
// deviation square wave) exceeds it.
TEST(RfSpectrum, MeasurementMarksOnlyWhatExceedsTheMask) {
    CompositeRig rig(8);
    RfExcessMeter& meter = rig.passes.excess_meter;
    meter.prepare(*rig.analyser, 44100.0f);
    std::vector<float> x(16 * rig.n), e(16 * rig.n);
    for (int u = 0; u < 16 * rig.n; ++u) x[u] = 1000.0f * std::sin(2 * M_PI * 1000.0 * u / rf_rate);
    meter.measure(*rig.analyser, BlockPart::whole, x.data(), rig.flat.data(), e.data(), rig.n, 44100.0f);
    for (float v : e) EXPECT_EQ(v, 0.1f);
    for (int u = 0; u < 16 * rig.n; ++u) x[u] = (u / 200) % 2 ? 4096.0f : -4096.0f;
    meter.measure(*rig.analyser, BlockPart::whole, x.data(), rig.flat.data(), e.data(), rig.n, 44100.0f);
    float largest = 0.0f;
    for (float v : e) largest = std::max(largest, v);
    EXPECT_GT(largest, 1.0f);
}
