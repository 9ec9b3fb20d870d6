// The windowed spectrum stage: both ends of a stereo frame tapered by its
// edge window, both channels transformed into a packed spectrum in the
// frame buffer, and the ready flags raised.
#include "filters/windowed_spectrum_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "filters/filter_fixture.h"

TEST(WindowedSpectrumStage, TaperedFrameBecomesItsPackedSpectrum) {
    for (int order : {8, 11}) {
        TestBus t;
        auto stage = std::make_unique<WindowedSpectrumStage>(t.bus, order);
        const int n = stage->frame_size, edge = stage->hop;
        ASSERT_EQ(n, 1 << order);
        // Frame i: left at float 4i, right at 4i + 2; the other two floats
        // are not read.
        const std::vector<float> left = noise(n, 1000.0f, 5), right = noise(n, 1000.0f, 6);
        for (int i = 0; i < n; ++i) {
            stage->frame_buffer[4 * i] = left[i];
            stage->frame_buffer[4 * i + 1] = 1e6f;
            stage->frame_buffer[4 * i + 2] = right[i];
            stage->frame_buffer[4 * i + 3] = -1e6f;
        }
        stage->end_of_block();
        EXPECT_EQ(stage->spectrum_ready, 1);
        EXPECT_EQ(stage->second_ready, 1);
        // The expected taper: the window over the first `edge` frames and
        // mirrored over the last; a DFT of a few bins of each channel.
        auto weight = [&](int i) {
            if (i < edge) return double(stage->window_table[i]);
            if (i >= n - edge) return double(stage->window_table[n - 1 - i]);
            return 1.0;
        };
        EXPECT_LT(stage->window_table[0], 0.01f);
        EXPECT_GT(stage->window_table[edge - 1], 0.99f);
        for (int bin : {0, 1, 7, n / 4, n / 2}) {
            std::complex<double> l = 0.0, r = 0.0;
            for (int i = 0; i < n; ++i) {
                const std::complex<double> w = std::polar(weight(i), -2 * M_PI * bin * i / n);
                l += double(left[i]) * w;
                r += double(right[i]) * w;
            }
            const float* p = stage->frame_buffer + 4 * bin;
            const double tolerance = 1e-4 * 1000.0 * n;
            EXPECT_NEAR(p[0], l.real(), tolerance) << bin;
            EXPECT_NEAR(p[1], l.imag(), tolerance) << bin;
            EXPECT_NEAR(p[2], r.real(), tolerance) << bin;
            EXPECT_NEAR(p[3], r.imag(), tolerance) << bin;
        }
        stage->load_defaults();
        EXPECT_EQ(stage->spectrum_ready, 0);
        EXPECT_EQ(stage->second_ready, 0);
    }
}
