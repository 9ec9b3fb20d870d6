#include "filters/stereo_stft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "filters/fft_block_filter.h"
#include "filters/filter_fixture.h"

namespace {

// A stage with STFT buffers for N up to 2048: a block filter whose own cut
// is not used here.
struct StftRun {
    TestBus t;
    std::unique_ptr<FftBlockFilter> stage;

    explicit StftRun(int hop_shift) {
        stage = std::make_unique<FftBlockFilter>(t.bus, 11, t.shared.data(), 0);
        stage->sample_rate = 44100.0f;
        stage->hop_shift = hop_shift;
        stage->set_order(11);
    }

    // Feeds `in` (interleaved, a whole number of rings) ring by ring through
    // analysis, `step` on the packed spectrum, and synthesis; returns what
    // the output ring received.
    std::vector<float> run(const std::vector<float>& in, int analysis_shift,
                           const std::function<void(float*)>& step = {}) {
        FftBlockFilter& s = *stage;
        const int ring = s.history_floats;
        std::vector<float> out;
        for (size_t pos = 0; pos + ring <= in.size(); pos += ring) {
            std::copy(in.begin() + pos, in.begin() + pos + ring, s.block_buffer);
            const int start = s.ring_write;
            stft_analyze_stereo(s, s.analysis_tail, s.spectrum_buffer, analysis_shift);
            if (step) step(s.spectrum_buffer);
            stft_synthesize_stereo(s, s.spectrum_buffer, s.synthesis_tail, 1, 0);
            for (int i = 0; i < ring; ++i) out.push_back(s.history_ring[(start + i) % s.ring_length]);
        }
        return out;
    }
};

}  // namespace

// Analysis then synthesis with the spectrum unchanged returns the input
// delayed by one hop: the weights of two consecutive frames add up to 1.
TEST(StereoStft, UnchangedSpectrumReturnsTheInputOneHopLater) {
    for (int hop_shift : {0, 1}) {
        StftRun r(hop_shift);
        const int hop = r.stage->hop, ring = r.stage->history_floats;
        std::vector<float> in = noise(ring * 24, 20000.0f, 9);
        for (size_t i = 0; i < in.size(); i += 2) in[i] += 3000.0f;  // a DC offset on the left
        const std::vector<float> out = r.run(in, 0);
        double worst = 0.0;
        for (size_t i = 2 * size_t(2 * hop); i < out.size(); ++i)
            worst = std::max(worst, double(std::fabs(out[i] - in[i - 2 * hop])));
        // Float rounding of two transforms on a 20000 peak signal.
        EXPECT_LT(worst, 0.03) << "hop shift " << hop_shift;
    }
}

// A constant input has an all-zero spectrum and comes back whole through the
// frame means.
TEST(StereoStft, ConstantInputLivesInTheMeans) {
    StftRun r(0);
    const int ring = r.stage->history_floats;
    std::vector<float> in(ring * 6);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = 1234.0f;
        in[i + 1] = -777.0f;
    }
    float largest_bin = 0.0f;
    int frame = 0;
    const std::vector<float> out = r.run(in, 0, [&](float* packed) {
        if (frame++ == 0) return;  // the first frame starts from a silent saved hop
        for (int i = 0; i < 4 * (r.stage->frame_size / 2 + 1); ++i)
            largest_bin = std::max(largest_bin, std::fabs(packed[i]));
    });
    EXPECT_LT(largest_bin, 0.05f);
    for (size_t i = 2 * ring; i < out.size(); i += 2) {
        ASSERT_NEAR(out[i], 1234.0f, 0.01f) << i;
        ASSERT_NEAR(out[i + 1], -777.0f, 0.01f) << i;
    }
}

// The decimated analysis keeps every second frame: the spectrum keeps its
// bin spacing and level, and is empty from a quarter of the rate up (what
// lay above folds below it: the analysis does not filter first).
TEST(StereoStft, DecimatedAnalysisKeepsTheLowerHalfOfTheBand) {
    StftRun r(0);
    const int ring = r.stage->history_floats;
    const int frames = ring / 2 * 48;
    std::vector<float> in(2 * frames);
    for (int i = 0; i < frames; ++i) {
        in[2 * i] = 10000.0f * float(std::sin(2 * M_PI * 2000.0 / 44100.0 * i));
        in[2 * i + 1] = 10000.0f * float(std::sin(2 * M_PI * 15000.0 / 44100.0 * i));
    }
    const std::vector<float> out = r.run(in, 1);
    const float* settled = out.data() + 2 * (4 * ring / 2);
    const int frames_per_second = 44100;  // whole periods of both tones
    EXPECT_NEAR(db(tone_amplitude(settled, 0, frames_per_second / 5, 400) / 10000.0), 0.0, 0.2);
    EXPECT_LT(db(tone_amplitude(settled, 1, frames_per_second / 5, 3000) / 10000.0), -60.0);
}
