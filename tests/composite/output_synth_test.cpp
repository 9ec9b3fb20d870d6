#include "composite/output_synth.h"

#include "composite/composite_block_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "filters/fft_block_filter.h"
#include "support/block_geometry.h"

namespace {

// A block context of N frames with overlap L and its window tables.
struct Geometry {
    Geometry(int order, int overlap) : masks(-1), context(&masks, &pool) {
        set_block_geometry(context, order, overlap);
        context.quality = 1.0f;
        context.rate = 44100.0f;
        context.update_windows(0, 0);
    }
    ScratchPool pool;
    WindowMasks masks;
    BlockContext context;
};

// The block the chain would gather from a steady signal: constant c times
// the analysis window.
std::vector<float> windowed_block(const Geometry& g, float c) {
    std::vector<float> rows(2 * planar_row_stride, 0.0f);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < g.context.frames; ++i) rows[r * planar_row_stride + i] = c * g.masks.analysis_window[2 * i];
    return rows;
}

}  // namespace

// A steady signal comes out steady: consecutive frames overlap-add to the
// signal itself, whatever the overlap.
TEST(OutputSynth, OverlapAddRestoresTheSignal) {
    for (int overlap : {2048, 408}) {
        Geometry g(12, overlap);
        OutputSynth s;
        const std::vector<float> block = windowed_block(g, 1000.0f);
        s.process(&g.context, block.data(), nullptr, nullptr, 0, nullptr);
        s.process(&g.context, block.data(), nullptr, nullptr, 0, nullptr);
        const int hop = 4096 - overlap;
        for (int i = 0; i < hop; ++i) {
            ASSERT_NEAR(s.row(0)[i], 1000.0f, 0.01f) << overlap << " " << i;
            ASSERT_NEAR(s.row(1)[i], 1000.0f, 0.01f) << overlap << " " << i;
        }
    }
}

// With the output limiter running the gain falls at once but rises by at
// most 11.025 / rate per sample, from at least 0.0001; the look-ahead does
// not carry into the next block.
TEST(OutputSynth, LimiterGainsRiseAtALimitedRate) {
    Geometry g(12, 2048);
    OutputSynth limited, plain;
    const std::vector<float> block = windowed_block(g, 1000.0f);
    std::vector<float> gains(2 * planar_row_stride, 0.5f);
    for (int i = 2500; i < 2600; ++i) gains[i] = 0.2f;  // a dip in the left row
    limited.limiter_gains_valid = 1;
    limited.process(&g.context, block.data(), gains.data(), nullptr, 0, nullptr);
    plain.process(&g.context, block.data(), nullptr, nullptr, 0, nullptr);
    const float rise = 11.025f / 44100.0f;
    for (int i : {0, 10, 999, 1500}) {
        const float gain = limited.row(0)[i] / plain.row(0)[i];
        EXPECT_NEAR(gain, std::min(0.5f, 0.0001f + rise * static_cast<float>(i + 1)), 1e-4f) << i;
    }
    EXPECT_NEAR(limited.row(1)[2047] / plain.row(1)[2047], 0.5f, 1e-5f);
    EXPECT_NEAR(limited.gain_state[0], 0.5f, 1e-6f);
    // The dip lies in the look-ahead: it shows there at once and climbs
    // back by the rise limit, but the next block starts from 0.5.
    EXPECT_NEAR(limited.row(0)[2500] / plain.row(0)[2500], 0.2f, 1e-5f);
    EXPECT_NEAR(limited.row(0)[2610] / plain.row(0)[2610], 0.2f + 11 * rise, 1e-4f);
}

// At an output rate factor of 2 the frame is upsampled by FFT to twice the
// samples at the same level.
TEST(OutputSynth, UpsamplesAtARateFactorOfTwo) {
    setup_fft_plans();
    BusBuffer bus;
    bus.allocate(fft_work_max());
    {
        auto filter = std::make_unique<FftBlockFilter>(bus, 14, nullptr, 0);
        Geometry g(12, 2048);
        OutputSynth s;
        s.oversampling = 2;
        std::vector<float> block(2 * planar_row_stride, 0.0f);
        const double w = 2.0 * M_PI * 440.0 / 44100.0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 4096; ++i)
                block[i] = block[planar_row_stride + i] =
                    static_cast<float>(8000.0 * std::sin(w * (i + 2048 * pass))) * g.masks.analysis_window[2 * i];
            s.process(&g.context, block.data(), nullptr, filter.get(), 0, nullptr);
        }
        // Positions 0 .. 2H - 1 of the upsampled row: the sine at half steps.
        double worst = 0.0;
        for (int j = 200; j < 3800; ++j) {
            const double expected = 8000.0 * std::sin(w * (2048 + j * 0.5));
            worst = std::max(worst, std::fabs(s.output_hi[j] - expected));
        }
        EXPECT_LT(worst, 40.0);
        EXPECT_EQ(s.take_sample(true), s.output_hi[0]);
    }
    bus.free_work();
    bus.free_buffer();
}

// Block composite mode at F = 4: the upsampled pair at a quarter level
// becomes the multiplex in row 0 (carriers of a fresh generator are 0, so
// it is L + R), and row 1 keeps the quarter-level right channel.
TEST(OutputSynth, BlockCompositeModeMultiplexesTheUpsampledPair) {
    setup_fft_plans();
    BusBuffer bus;
    bus.allocate(fft_work_max());
    {
        auto filter = std::make_unique<FftBlockFilter>(bus, 14, nullptr, 0);
        auto generator = std::make_unique<CompositeBlockGenerator>(bus, nullptr, bus);
        Geometry g(12, 2048);
        OutputSynth plain;
        OutputSynth composite;
        plain.oversampling = composite.oversampling = 4;
        std::vector<float> block(2 * planar_row_stride, 0.0f);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 4096; ++i) {
                const double t = i + 2048 * pass;
                block[i] = static_cast<float>(8000.0 * std::sin(0.05 * t)) * g.masks.analysis_window[2 * i];
                block[planar_row_stride + i] =
                    static_cast<float>(5000.0 * std::sin(0.013 * t)) * g.masks.analysis_window[2 * i];
            }
            plain.process(&g.context, block.data(), nullptr, filter.get(), 0, nullptr);
            composite.process(&g.context, block.data(), nullptr, filter.get(), 1, generator.get());
        }
        const float* plain_left = plain.output_hi;
        const float* plain_right = plain.output_hi + OutputSynth::hi_row_floats;
        // (The limiter's room in block composite mode applies to its gains only.)
        for (int i = 0; i < 4 * 4096; ++i) {
            const float sum = 0.25f * (plain_left[i] + plain_right[i]);
            ASSERT_NEAR(composite.output_hi[i], sum, 1e-3f + 1e-5f * std::fabs(sum)) << i;
            const float right = 0.25f * plain_right[i];
            ASSERT_NEAR(composite.output_hi[OutputSynth::hi_row_floats + i], right, 1e-3f + 1e-5f * std::fabs(right))
                << i;
        }
    }
    bus.free_work();
    bus.free_buffer();
}

// Reads in a row hold to one read at a time from any state: a pending block,
// either channel first, the upsampled rows, positions at the hop's end and
// past the rows, other channel counts.
TEST(OutputSynth, ReadsInARowMatchSingleReads) {
    struct State {
        int frame_order, overlap, oversampling, channels, read_channel, read_pos, read_index;
        uint8_t read_hi, block_ready;
    };
    const State states[] = {
        {12, 2048, 1, 2, 0, 0, 0, 0, 0},       {12, 2048, 1, 2, 1, 2040, 2040, 0, 0},
        {12, 2048, 1, 2, 0, 2047, 2047, 0, 1}, {9, 64, 2, 2, 1, 890, 890, 1, 0},
        {9, 64, 2, 2, 0, 5, 4127, 0, 1},       {12, 1024, 1, 1, 0, 3070, 4200, 0, 0},
        {12, 1024, 1, 3, 2, 100, 100, 1, 1},   {10, 256, 1, 2, 9, 700, -3, 0, 0},
        {13, 0, 1, 2, 0, 4000, 4000, 0, 0},    {13, 0, 2, 2, 0, 16400, 16400, 1, 0},
        {12, 2048, 1, 2, 0, -5, -5, 0, 0},     {9, 64, 2, 2, 1, 3, 3, 0, 0},
    };
    for (const State& st : states) {
        for (int first_channel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "order " << st.frame_order << " pos " << st.read_pos << " first "
                                            << first_channel);
            auto single = std::make_unique<OutputSynth>();
            auto rows = std::make_unique<OutputSynth>();
            for (OutputSynth* s : {single.get(), rows.get()}) {
                s->set_frame_size(st.frame_order);
                s->overlap = st.overlap;
                s->oversampling = st.oversampling;
                s->channels = st.channels;
                s->read_channel = st.read_channel;
                s->read_pos = st.read_pos;
                s->read_index = st.read_index;
                s->read_hi = st.read_hi;
                s->block_ready = st.block_ready;
                for (int c = 0; c < OutputSynth::max_channels; ++c) {
                    for (int i = 0; i < OutputSynth::row_floats; ++i) s->row(c)[i] = static_cast<float>(c * 100000 + i);
                    for (int i = 0; i < OutputSynth::hi_row_floats; ++i)
                        s->output_hi[c * OutputSynth::hi_row_floats + i] = -static_cast<float>(c * 100000 + i);
                }
            }
            constexpr int reads = 5000;
            std::vector<float> expected(reads), got(reads);
            for (int j = 0; j < reads; ++j) expected[j] = single->take_sample(((first_channel + j) & 1) == 0);
            int done = 0;
            for (int n : {1, 2, 777, 1024, 3, 4000}) {
                n = std::min(n, reads - done);
                rows->take_samples(got.data() + done, n, (first_channel + done) & 1);
                done += n;
            }
            ASSERT_EQ(done, reads);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(rows->read_channel, single->read_channel);
            EXPECT_EQ(rows->read_pos, single->read_pos);
            EXPECT_EQ(rows->read_index, single->read_index);
            EXPECT_EQ(rows->read_hi, single->read_hi);
            EXPECT_EQ(rows->block_ready, single->block_ready);
        }
    }
}
