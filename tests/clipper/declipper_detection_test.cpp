// Clipping detection of one lane: the histogram spike, the peak levels, the
// veil, and whole frames of clipped, tilted and unclipped signals.
#include "clipper/declipper_detection.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "declipper_rig.h"
#include "fft/fft.h"
#include "filters/filter_fixture.h"

using namespace declipper_test;

namespace {

// A histogram of music-like levels: many small values, thinning out.
std::vector<int32_t> decaying_histogram() {
    std::vector<int32_t> h(DeclipperLane::level_bins, 0);
    for (int b = 0; b < 400; ++b) h[b] = static_cast<int32_t>(2000.0 * std::exp(-b / 40.0));
    return h;
}

// The frame `x` (N = 2^order samples) with every bin but DC and Nyquist
// turned by -pi x tilt.
std::vector<float> turned(const std::vector<float>& x, double tilt) {
    const int n = static_cast<int>(x.size());
    const int order = static_cast<int>(std::log2(n));
    setup_fft_plans();
    std::vector<float> spectrum(n + 2), y(n);
    std::vector<char> work(fft_work_max() + 64);
    fft_forward_real(x.data(), spectrum.data(), fft_plan(order), work.data());
    const double c = std::cos(M_PI * tilt), s = std::sin(M_PI * tilt);
    for (int k = 1; k < n / 2; ++k) {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        spectrum[2 * k] = static_cast<float>(re * c + im * s);
        spectrum[2 * k + 1] = static_cast<float>(im * c - re * s);
    }
    fft_inverse_real(spectrum.data(), y.data(), fft_plan(order), work.data());
    return y;
}

// Samples wrongly judged in a hard-clipped frame: clipped samples left
// unmarked or marked on the wrong side, and marks on samples below 85 % of
// the level (a clipped sine's level histogram rises towards the clip level,
// so the spike's lower edge, and with it the marking, starts a little below
// it).
int wrong_marks(const DeclipperLane& lane, const std::vector<float>& clipped, float level, int from, int to) {
    int wrong = 0;
    for (int i = from; i < to; ++i) {
        const int32_t mark = lane.clip_marks[i];
        if (clipped[i] >= level)
            wrong += mark != clipped_positive;
        else if (clipped[i] <= -level)
            wrong += mark != clipped_negative;
        else
            wrong += mark != not_clipped && std::fabs(clipped[i]) < 0.85f * level;
    }
    return wrong;
}

}  // namespace

TEST(DeclipperSpike, FindsTheLowerEdgeOfASpikeAboveTheFloor) {
    std::vector<int32_t> h = decaying_histogram();
    std::vector<int32_t> residual(DeclipperLane::level_bins);
    // Without a spike nothing stands above the floor: the level lies above
    // full scale for every unit.
    SpikeLevel none = analyse_spike(h.data(), 64, residual.data());
    EXPECT_EQ(none.raw, 64 * 639);
    EXPECT_EQ(none.refined, 64 * 639);
    // Clipping piles samples into the bins just below the clip level.
    h[300] += 500;
    h[301] += 900;
    h[302] += 400;
    const SpikeLevel spike = analyse_spike(h.data(), 32, residual.data());
    EXPECT_EQ(spike.raw, 32 * 300);
    EXPECT_GE(spike.refined, spike.raw);
    EXPECT_LE(spike.refined, 32 * 302);
}

TEST(DeclipperSpike, LevelsIgnoreTheLoudestSamples) {
    std::vector<int32_t> h(DeclipperLane::long_term_bins, 0);
    h[640 + 100] = 50;  // 6400 .. 6463
    h[640 + 200] = 3;   // 12800 .. 12863: the few loudest
    h[640 - 150] = 10;  // -9600
    EXPECT_EQ(positive_level(h.data(), 0), 64 * 200);
    EXPECT_EQ(positive_level(h.data(), 3), 64 * 100);
    EXPECT_EQ(positive_level(h.data(), 53), 0) << "never exceeded";
    EXPECT_EQ(negative_level(h.data(), 9), 64 * 150);
    EXPECT_EQ(negative_level(h.data(), 10), 0);
}

TEST(DeclipperVeil, FallsAtItsSpeedOnBothSidesOfAPeak) {
    // 6 dB/ms both normally and after a spike: the veil halves every
    // millisecond (44.1 samples) away from the peak, on either side.
    const int n = 2048, at = 1000;
    std::vector<float> y(n, 0.0f), upper(n), lower(n);
    y[at] = 16000.0f;
    const VeilSpeeds speeds = veil_speeds(6.0f, 6.0f, 1.0f, 44100.0f);
    build_veil(y.data(), upper.data(), n, speeds, true);
    for (int k : {0, 1, 44, 441}) {
        const double expected = 16000.0 * std::pow(2.0, -k / 44.1);
        EXPECT_NEAR(upper[at + k], expected, expected * 1e-3) << k;
        EXPECT_NEAR(upper[at - k], expected, expected * 1e-3) << k;
    }
    // The lower veil mirrors it for a negative peak.
    y[at] = -16000.0f;
    build_veil(y.data(), lower.data(), n, speeds, false);
    EXPECT_NEAR(lower[at + 44], -16000.0 * std::pow(2.0, -44 / 44.1), 16.0);
    // A faster fall right after the spike lowers the veil near it.
    const VeilSpeeds fast = veil_speeds(6.0f, 24.0f, 2.0f, 44100.0f);
    y[at] = 16000.0f;
    build_veil(y.data(), lower.data(), n, fast, true);
    EXPECT_LT(lower[at + 20], upper[at + 20]);
}

// Frames of a long signal as the container hands them over: un-windowed,
// one hop apart, so the level history fills.
struct LaneRun {
    Rig rig;
    DeclipperLane& lane = *rig.container->lanes[0];
    LaneRun() {
        lane.set_order(12);
        lane.sample_rate = 44100.0f;
    }
    // Detects every frame of x; returns the start of the last one.
    long detect(const std::vector<float>& x, int frames_to_run) {
        const int n = 4096;
        long start = 0;
        for (int f = 0; f < frames_to_run; ++f, start += 2048) {
            float p = 0.0f;
            for (int i = 0; i < n; ++i) p = std::max(p, std::fabs(x[start + i]));
            lane.detect_clipping(x.data() + start, static_cast<int>(p));
        }
        return start - 2048;
    }
};

TEST(DeclipperDetection, MarksExactlyTheClippedSamplesOfASine) {
    struct Case {
        double hz;
        double amplitude;
        double share;  // clip level over the peak
    };
    // The last case's level lies beyond the long-term histogram (input gain
    // before the declipper); its bins are clamped to the histogram's ends.
    for (const Case c : {Case{441.3, 20000.0, 0.5}, Case{1000.0, 20000.0, 0.7}, Case{97.0, 12000.0, 0.8},
                         Case{441.3, 120000.0, 0.5}}) {
        SCOPED_TRACE(c.hz);
        LaneRun run;
        const float level = static_cast<float>(c.amplitude * c.share);
        const std::vector<float> clipped = hard_clip(sine(44100, c.hz, c.amplitude), level);
        const long start = run.detect(clipped, 12);
        const std::vector<float> frame(clipped.begin() + start, clipped.begin() + start + 4096);
        EXPECT_EQ(wrong_marks(run.lane, frame, level, 32, 4096 - 32), 0);
    }
}

TEST(DeclipperDetection, FindsTheTiltOfFilteredClipping) {
    // Clipping turned by 0.1 half turns (18 degrees) has no flat tops left;
    // turned back by the found tilt the tops are flat again and marked.
    LaneRun run;
    const float level = 10000.0f;
    std::vector<float> clipped = hard_clip(sine(4096 * 6, 441.3, 20000.0), level);
    std::vector<float> tilted;
    for (int f = 0; f < 6; ++f) {
        const std::vector<float> frame(clipped.begin() + f * 4096, clipped.begin() + (f + 1) * 4096);
        const std::vector<float> t = turned(frame, 0.1);
        tilted.insert(tilted.end(), t.begin(), t.end());
    }
    for (int f = 0; f < 6; ++f) {
        float p = 0.0f;
        for (int i = 0; i < 4096; ++i) p = std::max(p, std::fabs(tilted[f * 4096 + i]));
        run.lane.detect_clipping(tilted.data() + f * 4096, static_cast<int>(p));
    }
    EXPECT_NEAR(run.lane.tilt_state, -0.1, 0.01);
    const std::vector<float> last(clipped.begin() + 5 * 4096, clipped.end());
    EXPECT_LE(wrong_marks(run.lane, last, level, 32, 4096 - 32), 40);
}

TEST(DeclipperDetection, MarksNothingWhenTheTiltIsNotClear) {
    // A frame at the Nyquist frequency alone does not change under any tilt:
    // the smallest peak-to-peak is no smaller a quarter turn away, so the
    // tilt is not clear and nothing is marked, though every sample sits at
    // the level's spike.
    LaneRun run;
    std::vector<float> frame(4096);
    for (int i = 0; i < 4096; ++i) frame[i] = i % 2 ? -16000.0f : 16000.0f;
    run.lane.detect_clipping(frame.data(), 16000);
    int marked = 0;
    for (int i = 0; i < 4096; ++i) marked += run.lane.clip_marks[i] != 0;
    EXPECT_EQ(marked, 0);
    // Without the check the frame is marked.
    run.lane.settings.DcChkTil = 0;
    run.lane.detect_clipping(frame.data(), 16000);
    for (int i = 0; i < 4096; ++i) marked += run.lane.clip_marks[i] != 0;
    EXPECT_GT(marked, 4000);
}

TEST(DeclipperDetection, WithoutTiltDetectionTheFrameIsTurnedByTheDefault) {
    LaneRun run;
    run.lane.settings.DcTiltOn = 0;
    const std::vector<float> frame = hard_clip(sine(4096, 441.3, 20000.0), 10000.0f);
    run.lane.detect_clipping(frame.data(), 10000);
    for (int i = 0; i < 4096; i += 7) ASSERT_NEAR(run.lane.tilt_corrected[i], frame[i], 0.05f) << i;
    EXPECT_EQ(run.lane.tilt_state, 0.0f);
    run.lane.settings.DcTilDef = 0.1f;
    run.lane.detect_clipping(frame.data(), 10000);
    const std::vector<float> expected = turned(frame, 0.1);
    for (int i = 0; i < 4096; i += 7) ASSERT_NEAR(run.lane.tilt_corrected[i], expected[i], 0.5f) << i;
}

TEST(DeclipperDetection, ShortRunsNearThePeakAreFound) {
    // Clipped just below its peak a sine leaves runs of 3 to 8 samples:
    // the run check weighs their slopes without dividing by zero.
    LaneRun run;
    const float level = 19000.0f;
    const std::vector<float> clipped = hard_clip(sine(44100, 1000.0, 20000.0), level);
    const long start = run.detect(clipped, 12);
    const std::vector<float> frame(clipped.begin() + start, clipped.begin() + start + 4096);
    EXPECT_EQ(wrong_marks(run.lane, frame, level, 32, 4096 - 32), 0);
}

TEST(DeclipperDetection, BetweenTheThresholdsOnlyRunsAreMarked) {
    // Clipped stretches beside unclipped ones whose peaks lie between the
    // possibly (0.67) and definitely (0.97) clipped shares of the level:
    // those peaks belong to no clipped run and stay unmarked, with the
    // possible level raised to the found spikes or without (where only the
    // definite threshold keeps them out). Each stretch is half a frame long,
    // 16 whole periods, so the stretches meet at zero crossings.
    const float level = 10000.0f;
    const double hz = 44100.0 / 128.0;
    const std::vector<float> loud = hard_clip(sine(44100, hz, 2.0 * level), level);
    const std::vector<float> between = sine(44100, hz, 0.85 * level);
    std::vector<float> x(44100);
    for (long i = 0; i < 44100; ++i) x[i] = (i / 2048) % 2 ? between[i] : loud[i];
    for (const uint8_t raise : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(static_cast<int>(raise));
        LaneRun run;
        run.lane.settings.DcDynMay = raise;
        const long start = run.detect(x, 12);
        int marked_between = 0, wrong_in_clipped = 0;
        for (int i = 32; i < 4096 - 32; ++i) {
            const float v = x[start + i];
            const int32_t mark = run.lane.clip_marks[i];
            if (((start + i) / 2048) % 2)
                marked_between += mark != not_clipped;
            else if (std::fabs(v) >= level)
                wrong_in_clipped += mark != (v > 0 ? clipped_positive : clipped_negative);
        }
        EXPECT_EQ(marked_between, 0);
        EXPECT_EQ(wrong_in_clipped, 0);
    }
}

TEST(DeclipperDetection, AnOrderChangeRestartsTheHistories) {
    LaneRun run;
    run.detect(hard_clip(sine(44100, 441.3, 20000.0), 10000.0f), 6);
    EXPECT_EQ(run.lane.tilt_reset, 0);
    EXPECT_EQ(run.lane.slot_index, 6);
    run.lane.set_order(9);
    EXPECT_EQ(run.lane.tilt_reset, 1);
    EXPECT_EQ(run.lane.slot_index, 0);
    EXPECT_EQ(run.lane.slot_count, 128);
    long total = 0;
    for (int32_t v : run.lane.long_term_histogram) total += v;
    EXPECT_EQ(total, 0);
}

TEST(DeclipperDetection, AnOrderChangeForgetsEverySlotOfTheHistory) {
    // The slots are emptied when the history reaches them again, not at the
    // order change: a lane with a history detects like a new one, and every
    // slot it has reached holds what a new lane's does.
    const std::vector<float> before = hard_clip(sine(44100, 441.3, 20000.0), 10000.0f);
    const std::vector<float> after = hard_clip(sine(44100, 287.1, 25000.0), 14000.0f);
    LaneRun used;
    used.detect(before, 6);
    used.lane.set_order(12);
    LaneRun fresh;
    for (int frames = 1; frames <= 3; ++frames) {
        SCOPED_TRACE(frames);
        used.lane.set_order(12);
        fresh.lane.set_order(12);
        used.detect(after, frames);
        fresh.detect(after, frames);
        for (int slot = 0; slot < frames; ++slot)  // the slots reached since the order change
            ASSERT_EQ(std::memcmp(used.lane.slot_histograms[slot], fresh.lane.slot_histograms[slot],
                                  sizeof used.lane.slot_histograms[slot]),
                      0)
                << slot;
        ASSERT_EQ(std::memcmp(used.lane.long_term_histogram, fresh.lane.long_term_histogram,
                              sizeof used.lane.long_term_histogram),
                  0);
        ASSERT_EQ(std::memcmp(used.lane.clip_marks, fresh.lane.clip_marks, sizeof used.lane.clip_marks), 0);
    }
}

namespace {

// Values that catch a vector form that is not the scalar one: both zeros,
// subnormals, huge values whose squares overflow, infinities, NaNs, and
// ordinary signal values.
std::vector<float> awkward_values(int count, unsigned seed) {
    const float specials[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 3e19f, -3e19f, 1e38f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f};
    std::vector<float> v = noise(count, 20000.0f, seed);
    for (int i = 0; i < count; i += 3) v[i] = specials[(i / 3 + seed) % std::size(specials)];
    return v;
}

bool same_vector_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

}  // namespace

TEST(DeclipperDetection, TurnedBinsAndExtremesMatchTheScalarForms) {
    for (int count : {1, 2, 3, 7, 255, 2047}) {
        for (float tilt : {0.0f, 0.1f, -0.25f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << count << " bins, tilt " << tilt);
            const float c = std::cos(3.14159265358979f * tilt);
            const float s = std::sin(3.14159265358979f * tilt);
            const std::vector<float> x = awkward_values(2 * count, static_cast<unsigned>(count));
            std::vector<float> turned_bins(2 * count), plain(2 * count);
            turn_bins(x.data(), turned_bins.data(), count, c, s);
            for (int k = 0; k < count; ++k) {
                const float re = x[2 * k];
                const float im = x[2 * k + 1];
                plain[2 * k] = re * c + im * s;
                plain[2 * k + 1] = im * c - re * s;
            }
            EXPECT_TRUE(same_vector_bits(turned_bins, plain));
        }
    }
    for (int count : {1, 4, 5, 11, 4032}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << count << " values, seed " << seed);
            std::vector<float> y = awkward_values(count, seed);
            if (seed == 2)
                for (float& v : y) v = -std::fabs(v) - 0.0f;  // nothing above zero: the maximum stays +0
            if (seed == 3)
                for (float& v : y) v = v > 0.0f ? -0.0f : v;  // negative zeros only on the upper side
            float max = 1.0f, min = -1.0f;
            centre_extremes(y.data(), count, max, min);
            float plain_max = 0.0f, plain_min = 0.0f;
            for (float v : y) {
                plain_max = std::max(plain_max, v);
                plain_min = std::min(plain_min, v);
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(max), std::bit_cast<uint32_t>(plain_max));
            EXPECT_EQ(std::bit_cast<uint32_t>(min), std::bit_cast<uint32_t>(plain_min));
        }
    }
}

TEST(DeclipperVeil, BothVeilsAtOnceAreTheSingleOnes) {
    const VeilSpeeds cases[] = {veil_speeds(0.44f, 1.16f, 1.62f, 44100.0f), veil_speeds(6.0f, 24.0f, 0.0f, 8000.0f)};
    for (const VeilSpeeds& speeds : cases) {
        for (int n : {1, 2, 511, 4096}) {
            SCOPED_TRACE(n);
            const std::vector<float> y = awkward_values(n, static_cast<unsigned>(n));
            std::vector<float> upper(n), lower(n), single_upper(n), single_lower(n);
            build_veils(y.data(), upper.data(), lower.data(), n, speeds);
            build_veil(y.data(), single_upper.data(), n, speeds, true);
            build_veil(y.data(), single_lower.data(), n, speeds, false);
            EXPECT_TRUE(same_vector_bits(upper, single_upper));
            EXPECT_TRUE(same_vector_bits(lower, single_lower));
        }
    }
}
