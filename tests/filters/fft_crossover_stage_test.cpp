#include "filters/fft_crossover_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stage/scratch_pool.h"
#include "support/temp_log_folder.h"
#include "filters/filter_fixture.h"

namespace {

struct Guard {
    TestBus t;
    ScratchPool pool;
    std::unique_ptr<FftCrossoverStage> stage;
    std::vector<float> work;

    explicit Guard(int order) {
        stage = std::make_unique<FftCrossoverStage>(t.bus, order);
        stage->sample_rate = 44100.0f;
        stage->limiting_step = 1;
        work.assign(2 * (1 << order) + 8, 0.0f);
    }
    int frames() const { return stage->frame_size; }

    std::vector<float> run(const std::vector<float>& processed, const std::vector<float>& reference,
                           FrameForm mode = FrameForm::Samples, SecondInput reference_form = SecondInput::Samples) {
        std::vector<float> in = processed, ref = reference, out(2 * frames() + 16, -5.0f);
        stage->process_block(&pool, work.data(), in.data(), out.data(), ref.data(), 2 * frames(), mode,
                             reference_form);
        EXPECT_EQ(pool.claimed_count(), 0);
        return out;
    }
};

std::vector<float> scaled(const std::vector<float>& x, float left, float right) {
    std::vector<float> y = x;
    for (size_t i = 0; i < y.size(); i += 2) {
        y[i] *= left;
        y[i + 1] *= right;
    }
    return y;
}

}  // namespace

// A processed block equal to its reference passes unchanged (bar the
// Nyquist bin); with the cutoff on, the bins above it are removed.
TEST(FftCrossoverStage, UnclippedBlockPasses) {
    Guard g(10);
    const int n = g.frames();
    const int low = 93, high = 372;  // bins of about 4 and 16 kHz
    std::vector<float> in = stereo_sine(n, low, 8000.0f, high, 8000.0f);
    const std::vector<float> hiss = stereo_sine(n, 5, 300.0f, 200, 300.0f);
    for (int i = 0; i < 2 * n; ++i) in[i] += hiss[i];
    std::vector<float> out = g.run(in, in);
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(out[i], in[i], 0.02f) << i;
    g.stage->cutoff_enabled = 1;
    g.stage->cutoff = 10000.0f;
    out = g.run(in, in);
    EXPECT_NEAR(tone_amplitude(out.data(), 0, n, low), 8000.0, 0.1);
    EXPECT_LT(tone_amplitude(out.data(), 1, n, high), 0.01);
    EXPECT_NEAR(tone_amplitude(out.data(), 1, n, 200), 300.0, 0.01);
}

// The limit brings a processed bin back to the reference's magnitude (the
// reference as samples or as its packed spectrum); the restore raises a bin
// that fell to a tenth of the reference threefold and leaves one at 0.6;
// the measure reports what share of the reference the bins keep.
TEST(FftCrossoverStage, LimitAndRestore) {
    Guard g(10);
    const int n = g.frames();
    const int bin = 150;
    const std::vector<float> reference = stereo_sine(n, bin, 4000.0f, bin, 4000.0f);
    struct Case {
        float left, right, level;
        double left_out, right_out;
    };
    for (Case c : {Case{2.0f, 1.5f, 2.0f, 1.0, 1.0}, Case{0.1f, 0.6f, 2.0f, 0.3, 0.6},
                   Case{0.1f, 0.6f, 0.0f, 0.1, 0.6}, Case{0.1f, 0.6f, 0.05f, 0.3, 1.8}}) {
        g.stage->level = c.level;
        for (int as_spectrum : {0, 1}) {
            std::vector<float> ref = reference;
            if (as_spectrum) ref = g.run(reference, reference, FrameForm::Spectrum);
            const std::vector<float> out = g.run(scaled(reference, c.left, c.right), ref, FrameForm::Samples,
                                                 as_spectrum ? SecondInput::Spectrum : SecondInput::Samples);
            EXPECT_NEAR(tone_amplitude(out.data(), 0, n, bin) / 4000.0, c.left_out, 1e-4) << c.left << " " << c.level;
            EXPECT_NEAR(tone_amplitude(out.data(), 1, n, bin) / 4000.0, c.right_out, 1e-4) << c.right << " " << c.level;
        }
    }
    g.stage->level = 0.0f;
    g.stage->measure = 1;
    g.run(scaled(reference, 0.5f, 0.25f), reference);
    EXPECT_NEAR(g.stage->left_ratio, 0.5f, 1e-3f);
    EXPECT_NEAR(g.stage->right_ratio, 0.25f, 1e-3f);
}

// Bin 0 passes unless the DC removal is on; then it is limited like the
// other bins.
TEST(FftCrossoverStage, DcRemovalLimitsBinZero) {
    Guard g(9);
    const int n = g.frames();
    std::vector<float> reference = stereo_sine(n, 40, 2000.0f, 40, 2000.0f), processed = reference;
    for (int i = 0; i < 2 * n; ++i) {
        reference[i] += 100.0f;
        processed[i] += 500.0f;
    }
    for (int dc : {0, 1}) {
        g.stage->dc_removal = dc;
        const std::vector<float> out = g.run(processed, reference);
        double mean = 0.0;
        for (int i = 0; i < n; ++i) mean += out[2 * i];
        EXPECT_NEAR(mean / n, dc ? 100.0 : 500.0, 0.01) << dc;
        EXPECT_NEAR(tone_amplitude(out.data(), 0, n, 40), 2000.0, 0.1) << dc;
    }
}

// Mode 6 writes the packed bins 0 .. N/2 - 1 and nothing beyond 2N floats.
TEST(FftCrossoverStage, SpectrumModeWritesTwoNFloats) {
    Guard g(8);
    const int n = g.frames();
    const std::vector<float> in = stereo_sine(n, 20, 1000.0f, 30, 500.0f);
    const std::vector<float> out = g.run(in, in, FrameForm::Spectrum);
    for (int i = 2 * n; i < 2 * n + 16; ++i) EXPECT_EQ(out[i], -5.0f) << i;
    EXPECT_NEAR(std::hypot(out[4 * 20], out[4 * 20 + 1]), 1000.0 * n / 2, 0.5);
    EXPECT_NEAR(std::hypot(out[4 * 30 + 2], out[4 * 30 + 3]), 500.0 * n / 2, 0.5);
}

// Through the overlapped runner, a block clipped to twice its reference in
// every frame comes back at the reference (the end frames are crossfaded
// from the source; the DC removal limits the windowed frames' bin 0 too).
TEST(FftCrossoverStage, OverlappedRunLimitsEveryFrame) {
    Guard g(8);
    const int block_order = 12, frames = 1 << block_order;
    std::vector<float> reference(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / 44100;
        const float v = float(3000 * std::sin(2 * M_PI * 1000 * t) + 2000 * std::sin(2 * M_PI * 5000 * t) +
                              1000 * std::sin(2 * M_PI * 9000 * t));
        reference[2 * i] = v;
        reference[2 * i + 1] = 0.5f * v;
    }
    std::vector<float> processed = scaled(reference, 2.0f, 2.0f), out(2 * frames);
    g.stage->set_overlapped_order(8, block_order);
    g.stage->dc_removal = 1;
    int lead = 0, tail = 0;
    g.stage->process_overlapped(&g.pool, g.work.data(), processed.data(), reference.data(), block_order, out.data(),
                                &lead, &tail, 0, 0, 0, 0);
    EXPECT_EQ(g.pool.claimed_count(), 0);
    double error = 0.0, level = 0.0;
    for (int i = 2 * 256; i < 2 * (frames - 256); ++i) {
        error += std::pow(out[i] - reference[i], 2);
        level += std::pow(reference[i], 2);
    }
    EXPECT_LT(10 * std::log10(error / level), -80.0);
}

// Without two free scratch buffers the block passes unchanged and the
// failed claim is logged.
TEST(FftCrossoverStage, ExhaustedPoolPassesTheBlock) {
    TempLogFolder log;
    Guard g(8);
    for (int i = 0; i < ScratchPool::max_ss - 1; ++i) g.pool.claim("taken");
    const std::vector<float> in = stereo_sine(g.frames(), 20, 1000.0f, 30, 500.0f);
    std::vector<float> copy = in, out(2 * g.frames());
    g.stage->process_block(&g.pool, g.work.data(), copy.data(), out.data(), copy.data(), 0, FrameForm::Samples,
                            SecondInput::Samples);
    EXPECT_EQ(out, in);
    EXPECT_EQ(g.pool.claimed_count(), ScratchPool::max_ss - 1);
    EXPECT_NE(log.log_text().find("claim_ss"), std::string::npos);
}
