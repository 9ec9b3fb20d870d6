#include "composite/calibration_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One left/right pair per sample (the phase advances on left calls).
std::vector<double> calibration(int mode, float frequency, int samples) {
    std::vector<double> x(samples);
    float phase = 0.0f;
    for (double& v : x) {
        v = calibration_sample(mode, frequency, 44100.0f, phase, true);
        EXPECT_EQ(calibration_sample(mode, frequency, 44100.0f, phase, false), static_cast<float>(v));
    }
    return x;
}

double amplitude(const std::vector<double>& x, double hz) {
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0);
        im += x[i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

}  // namespace

// Modes 3 to 8 play full-scale sines at 400 Hz and at 75 kHz over the zeros
// of J0 (here 5023.11 Hz); mode 2 at 400 Hz is a band-limited square (odd
// harmonics only, fundamental 4/pi of full scale); mode 1 at 30 Hz a square
// with sine edges, flat at +32767 and -32768.
TEST(CalibrationGenerator, WaveformsAtTheirFrequencies) {
    const std::vector<double> sine = calibration(3, 1000.0f, 44100);
    EXPECT_NEAR(amplitude(sine, 400.0), 32767.0, 2.0);
    EXPECT_NEAR(amplitude(calibration(4, 1000.0f, 44100), 5023.10986), 32767.0, 30.0);

    const std::vector<double> square = calibration(2, 400.0f, 44100);
    EXPECT_NEAR(amplitude(square, 400.0), 32767.0 * 4.0 / M_PI, 32767.0 * 0.03);
    EXPECT_LT(amplitude(square, 800.0), 30.0);
    EXPECT_NEAR(amplitude(square, 1200.0), 32767.0 * 4.0 / (3.0 * M_PI), 32767.0 * 0.05);

    const std::vector<double> edged = calibration(1, 30.0f, 44100);
    int top = 0;
    int bottom = 0;
    for (double v : edged) {
        top += v == 32767.0;
        bottom += v == -32768.0;
        ASSERT_GE(v, -32768.0);
        ASSERT_LE(v, 32767.0);
    }
    EXPECT_NEAR(top, 0.45 * 44100, 200);
    EXPECT_NEAR(bottom, 0.45 * 44100, 200);
}
