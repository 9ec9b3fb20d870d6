// The phase equaliser's block FIR against the plain one-sample-at-a-time
// form: same outputs, input copies and delay lines, bit for bit.
#include "filters/phase_equalizer_fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"

namespace {

// The block run as the serial form does it, through filter_sample, with the
// line put back after the tail.
void plain_run(PhaseEqualizerFir& f, const BlockContext& context, float* lanes, int channels) {
    // The head is the first `length` samples, which are crossfaded with the previous block's tail,
    // and the tail is the last `overlap` samples, which the next block's head filters again.
    const int frames = context.frames, head = context.length, tail_start = frames - context.overlap;
    const WindowMasks& w = *context.windows;
    std::vector<float> saved(PhaseEqualizerFir::line_length);
    for (int ch = 0; ch < channels; ++ch) {
        float* lane = lanes + ch * planar_row_stride;
        float* copy = f.input_copies[ch];
        for (int j = 0; j < head; ++j) {
            const float x = lane[j];
            // The previous block's tail input, kept in copy[tail_start + j], is read before the
            // tail loop below overwrites it, so the crossfade joins two consecutive blocks.
            const float joined =
                copy[tail_start + j] * w.synthesis_frames[tail_start + j] + x * w.synthesis_frames[j];
            copy[j] = x;
            lane[j] = f.filter_sample(ch, joined) * w.analysis_frames[j];
        }
        // Middle samples, if the geometry has any, pass through unwindowed, and their input is
        // stored as well.
        for (int j = head; j < tail_start; ++j) {
            copy[j] = lane[j];
            lane[j] = f.filter_sample(ch, lane[j]);
        }
        // Saving the line and write position before the tail and restoring them afterwards keeps
        // the tail's samples from advancing the state twice, because the next head feeds them
        // through again.
        std::copy(f.lines[ch], f.lines[ch] + PhaseEqualizerFir::line_length, saved.begin());
        const int saved_pos = f.write_pos[ch];
        for (int j = tail_start; j < frames; ++j) {
            copy[j] = lane[j];
            // The tail input is scaled by inverse_frames before filtering; the fast run must apply
            // the same product in the same order to match bit for bit.
            lane[j] = f.filter_sample(ch, lane[j] * w.inverse_frames[j]) * w.analysis_frames[j];
        }
        std::copy(saved.begin(), saved.end(), f.lines[ch]);
        f.write_pos[ch] = saved_pos;
    }
}

// memcmp compares raw bytes, so NaNs and signed zeros count as differences or matches exactly,
// which float == would not.
bool same_bits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

}  // namespace

// Random taps and inputs over enough blocks to wrap the 4096-sample line:
// tap counts 0 (no taps), 1, odd and even, split between the two counts,
// past the line's length (held at 4096); geometries with and without a
// middle segment; two channels.
TEST(PhaseEqualizerFir, BlockRunMatchesTheSerialFormBitForBit) {
    struct Geometry {
        int order, length;
    };
    struct Counts {
        int first, second;
    };
    const int channels = 2;
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (Geometry g : {Geometry{10, 256}, Geometry{9, 256}, Geometry{11, 512}})
        for (Counts n : {Counts{0, -1}, Counts{0, 0}, Counts{0, 1}, Counts{3, 30}, Counts{0, 63}, Counts{10, 1990},
                         Counts{0, 4095}, Counts{2000, 3000}}) {
            WindowMasks masks;
            ScratchPool pool;
            // Each geometry and count pair gets fresh masks, pool and filters, so no line state
            // carries over between cases.
            BlockContext context{&masks, &pool};
            set_overlap_windows(context, g.order, g.length);
            auto fast = std::make_unique<PhaseEqualizerFir>();
            auto plain = std::make_unique<PhaseEqualizerFir>();
            for (PhaseEqualizerFir* f : {fast.get(), plain.get()}) {
                f->first_count = n.first;
                f->second_count = n.second;
            }
            // Only the fast filter's taps are drawn and then copied to the plain one, so the run
            // path is the only difference between them.
            for (float& t : fast->taps) t = uniform(random);
            std::copy(std::begin(fast->taps), std::end(fast->taps), plain->taps);
            for (int block = 0; block < 6; ++block) {
                std::vector<float> lanes(channels * planar_row_stride);
                for (float& x : lanes) x = uniform(random);
                std::vector<float> expected = lanes;
                fast->run(context, lanes.data(), channels);
                plain_run(*plain, context, expected.data(), channels);
                const auto where = ::testing::Message() << "order " << g.order << ", counts " << n.first << "+"
                                                        << n.second << ", block " << block;
                ASSERT_TRUE(same_bits(lanes.data(), expected.data(), static_cast<int>(lanes.size()))) << where;
                // Whole lines are compared, including slots a short tap count never reads; the
                // comparison treats each channel's 4096 floats as contiguous.
                ASSERT_TRUE(same_bits(&fast->lines[0][0], &plain->lines[0][0], channels * 4096)) << where;
                ASSERT_TRUE(same_bits(&fast->input_copies[0][0], &plain->input_copies[0][0], channels * 4096))
                    << where;
                for (int ch = 0; ch < channels; ++ch) ASSERT_EQ(fast->write_pos[ch], plain->write_pos[ch]) << where;
            }
        }
}
