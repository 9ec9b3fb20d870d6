// The declipper as the chain runs it: blocks that need nothing pass bit for
// bit, clipped sines and a clipped programme come back with their peaks
// restored, and the display snapshot and the meters follow their handshakes.
#include "clipper/declipper_wrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "declipper_rig.h"
#include "support/programme_signal.h"
#include "support/temp_log_folder.h"

using namespace declipper_test;

namespace {

// Clipped runs of the original and how many of them the declipper found,
// over the new samples of every block (the centre hop, as the chain's trace
// reads them).
struct RunCount {
    int clipped = 0;  // runs in the clipped input
    int found = 0;    // of those, runs with a marked sample
    int marked = 0;   // runs of marks
};

struct Outcome {
    RunCount runs;
    double clipped_error = 0.0;   // RMS against the unclipped original
    double restored_error = 0.0;
    float restored_peak = 0.0f;
    double reduction_db() const { return 20.0 * std::log10(restored_error / clipped_error); }
};

// `original` clipped at `level`, through the declipper.
Outcome declip(const Channels& original, float level, bool alternative_window = false, bool tilt_detection = true) {
    Rig rig;
    rig.wrapper->use_alternative_window = alternative_window;
    rig.container->DcTiltOn = tilt_detection;
    Channels clipped;
    for (const auto& x : original) clipped.push_back(hard_clip(x, level));
    Outcome o;
    const int centre = rig.context.length / 2;
    const Channels out = rig.run(clipped, [&](long start) {
        for (size_t c = 0; c < clipped.size(); ++c) {
            const int32_t* marks = rig.container->marks_rows + c * planar_row_stride;
            const std::vector<float>& x = clipped[c];
            for (int i = centre; i < centre + rig.hop(); ++i) {
                if (marks[i] != 0 && marks[i] != marks[i - 1]) ++o.runs.marked;
                const long at = start + i;
                const bool clip = std::fabs(x[at]) >= level;
                if (!clip || (std::fabs(x[at - 1]) >= level && (x[at] > 0) == (x[at - 1] > 0))) continue;
                ++o.runs.clipped;
                bool found = false;
                for (int j = i; j < rig.frames() && std::fabs(x[start + j]) >= level && !found; ++j)
                    found = marks[j] != 0;
                o.runs.found += found;
            }
        }
    });
    // Complete blocks only: from the first block's overlap to the last one's.
    const long from = rig.frames(), to = static_cast<long>(original[0].size()) - 2 * rig.frames();
    double clipped_sum = 0.0, restored_sum = 0.0;
    for (size_t c = 0; c < original.size(); ++c) {
        clipped_sum += std::pow(rms_error(clipped[c], original[c], from, to), 2);
        restored_sum += std::pow(rms_error(out[c], original[c], from, to), 2);
        o.restored_peak = std::max(o.restored_peak, peak(out[c], from, to));
    }
    o.clipped_error = std::sqrt(clipped_sum);
    o.restored_error = std::sqrt(restored_sum);
    return o;
}

std::string figures(const Outcome& o) {
    char text[200];
    std::snprintf(text, sizeof text, "runs %d, found %d, marked %d; error %.1f -> %.1f (%.2f dB); peak %.0f",
                  o.runs.clipped, o.runs.found, o.runs.marked, o.clipped_error, o.restored_error, o.reduction_db(),
                  o.restored_peak);
    return text;
}

Channels programme(long frames, float peak_level) {
    const std::vector<float> x = music_programme(frames, [](long) { return 6000.0; });
    Channels c(2, std::vector<float>(frames));
    float p = 0.0f;
    for (long i = 0; i < 2 * frames; ++i) p = std::max(p, std::fabs(x[i]));
    for (long i = 0; i < frames; ++i) {
        c[0][i] = x[2 * i] * peak_level / p;
        c[1][i] = x[2 * i + 1] * peak_level / p;
    }
    return c;
}

}  // namespace

TEST(Declipper, BlocksWithNothingClippedPassBitForBit) {
    // A quiet programme: no sample reaches "DcNotBel", nothing is marked, and
    // each channel's input is taken over unchanged (with the alternative
    // window, times its factors b / a and a / b).
    for (bool alternative : {false, true}) {
        SCOPED_TRACE(alternative);
        Rig rig;
        rig.wrapper->use_alternative_window = alternative;
        const Channels x = programme(44100, 3500.0f);
        std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
        const float* a = rig.windows.analysis_frames;
        for (long start = 0; start + 4096 <= 44100; start += rig.hop()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4096; ++i) rows[c * planar_row_stride + i] = x[c][start + i] * a[i];
            std::vector<float> expected = rows;
            if (alternative)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 4096; ++i) {
                        float& v = expected[c * planar_row_stride + i];
                        v = v * rig.windows.raised_over_analysis_pairs[2 * i] *
                            rig.windows.analysis_over_raised_pairs[2 * i];
                    }
            rig.run_block(rows.data(), 2);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(std::memcmp(rows.data() + c * planar_row_stride, expected.data() + c * planar_row_stride,
                                      4096 * sizeof(float)),
                          0)
                    << "block at " << start << ", channel " << c;
                for (int i = 0; i < 4096; ++i) ASSERT_EQ(rig.container->marks_rows[c * planar_row_stride + i], 0);
            }
        }
    }
}

TEST(Declipper, RestoresHardClippedSines) {
    struct Case {
        double hz;
        double share;  // clip level over the peak
        bool alternative_window;
    };
    for (const Case c : {Case{441.3, 0.5, false}, Case{441.3, 0.7, false}, Case{1000.0, 0.5, false},
                         Case{220.0, 0.7, true}}) {
        const float amplitude = 20000.0f;
        const float level = static_cast<float>(amplitude * c.share);
        const std::vector<float> x = sine(44100, c.hz, amplitude);
        const Outcome o = declip({x, sine(44100, c.hz, amplitude, 1.0)}, level, c.alternative_window);
        SCOPED_TRACE(figures(o));
        RecordProperty("sine_" + std::to_string(int(c.hz)) + "_" + std::to_string(int(100 * c.share)), figures(o));
        EXPECT_GT(o.runs.clipped, 300);
        EXPECT_GE(o.runs.found, o.runs.clipped * 95 / 100);
        EXPECT_NEAR(o.runs.marked, o.runs.clipped, o.runs.clipped * 0.05);
        EXPECT_GT(o.restored_peak, 0.95f * amplitude) << "above the clip level, near the original's";
        EXPECT_LT(o.restored_peak, 4.0f * 32768.0f);
        EXPECT_LT(o.reduction_db(), -6.0);
    }
}

TEST(Declipper, SlowRestoresAHardClippedProgramme) {
    // Peaks at 30000, clipped at half and at 70 %. Beside the clipped runs the
    // detection also takes the loudest unclipped peaks for clipped; the
    // acceptance test and the spectral limits keep what that costs small.
    // The tilt follows the unclipped stretches too: where clipping is rare
    // (70 %) it wanders off the clipped tops and misses runs, which the
    // detection without tilt finds.
    struct Case {
        double share;
        bool tilt_detection;
        bool finds_every_run;
    };
    const Channels x = programme(44100L * 6, 30000.0f);
    for (const Case c : {Case{0.5, true, true}, Case{0.7, true, false}, Case{0.7, false, true}}) {
        const float level = static_cast<float>(30000.0 * c.share);
        const Outcome o = declip(x, level, false, c.tilt_detection);
        SCOPED_TRACE(figures(o));
        const std::string name =
            "programme_" + std::to_string(int(100 * c.share)) + (c.tilt_detection ? "" : "_no_tilt");
        RecordProperty(name, figures(o));
        std::printf("%s: %s\n", name.c_str(), figures(o).c_str());
        if (c.finds_every_run) {
            EXPECT_GE(o.runs.found, o.runs.clipped * 95 / 100);
        }
        EXPECT_GT(o.restored_peak, level);
        EXPECT_LT(o.restored_peak, 4.0f * 32768.0f);
        EXPECT_LT(o.restored_error, o.clipped_error);
    }
}

TEST(Declipper, SnapshotAndMetersFollowTheirHandshakes) {
    Rig rig;
    DeclipperWrapper& w = *rig.wrapper;
    const std::vector<float> x = hard_clip(sine(4096, 441.3, 20000.0), 10000.0f);
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    auto load = [&](float gain) {
        for (int i = 0; i < 4096; ++i)
            rows[i] = rows[planar_row_stride + i] = gain * x[i] * rig.windows.analysis_frames[i];
    };
    load(1.0f);
    const std::vector<float> in = rows;
    rig.run_block(rows.data(), 2);
    // N = 4096: the centre 2368 samples from 864, un-windowed; the display
    // may scroll 2368 - 1216 samples.
    EXPECT_EQ(w.display_length, 2368);
    EXPECT_EQ(w.display_scroll, 1152);
    EXPECT_EQ(w.display_ready, 1);
    for (int j = 0; j < 2368; j += 101) {
        const int i = 864 + j;
        const float un_window = rig.windows.hp_pre_window[2 * i];
        EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_input][0][j], in[i] * un_window);
        EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_restored][1][j], rows[planar_row_stride + i] * un_window);
        EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_unreliable][0][j],
                  rig.container->reliable_rows[i] ? 0.0f : 1.0f);
        EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_tilt_corrected][0][j], rig.container->tilt_rows[i]);
    }
    const DeclipperLane& lane = *rig.container->lanes[0];
    EXPECT_GT(lane.restored_peak, lane.input_peak);
    EXPECT_EQ(w.peak_meters[0], lane.input_peak);
    EXPECT_EQ(w.peak_meters[2], lane.restored_peak);
    EXPECT_EQ(w.meter_reset, 0);
    const float held = w.peak_meters[2];

    // A quieter block: the snapshot stays until the reader clears the ready
    // byte, the meters hold their maxima until it sets the reset byte.
    load(0.5f);
    rig.run_block(rows.data(), 2);
    EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_input][0][0], in[864] * rig.windows.hp_pre_window[2 * 864]);
    EXPECT_EQ(w.peak_meters[2], held);
    w.display_hold = 1;
    w.display_ready = 0;
    load(0.5f);
    rig.run_block(rows.data(), 2);
    EXPECT_EQ(w.display_traces[DeclipperWrapper::trace_input][0][0], in[864] * rig.windows.hp_pre_window[2 * 864])
        << "held";
    w.display_hold = 0;
    w.display_ready = 0;
    w.meter_reset = 1;
    load(0.5f);
    rig.run_block(rows.data(), 2);
    EXPECT_NE(w.display_traces[DeclipperWrapper::trace_input][0][0], in[864] * rig.windows.hp_pre_window[2 * 864]);
    EXPECT_LT(w.peak_meters[2], held);

    // N = 1024: the whole frame.
    rig.set_order(10);
    w.display_ready = 0;
    rig.run_block(rows.data(), 2);
    EXPECT_EQ(w.display_length, 1024);
    EXPECT_EQ(w.display_scroll, 0);

    // The defaults clear every trace the snapshots wrote.
    w.load_defaults();
    for (const auto& trace : w.display_traces)
        for (const auto& half : trace)
            for (float v : half) ASSERT_EQ(v, 0.0f);
}

TEST(Declipper, AChangedBlockOrderRestartsTheLanes) {
    Rig rig;
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    for (int b = 0; b < 3; ++b) rig.run_block(rows.data(), 2);
    EXPECT_EQ(rig.container->lanes[1]->slot_index, 3);
    rig.set_order(11);
    rig.run_block(rows.data(), 2);
    EXPECT_EQ(rig.container->order, 11);
    EXPECT_EQ(rig.container->lanes[1]->frame_size, 2048);
    EXPECT_EQ(rig.container->lanes[1]->slot_index, 1);
    EXPECT_EQ(rig.container->lanes[1]->slot_count, 32);
}

TEST(Declipper, MonoBlocksUseTheFirstLaneOnly) {
    Rig rig;
    const std::vector<float> x = hard_clip(sine(4096, 441.3, 20000.0), 10000.0f);
    std::vector<float> rows(max_planar_rows * planar_row_stride, 7.0f);
    for (int i = 0; i < 4096; ++i) rows[i] = x[i] * rig.windows.analysis_frames[i];
    rig.run_block(rows.data(), 1);
    EXPECT_EQ(rig.container->accepted[0], 1);
    EXPECT_EQ(rows[planar_row_stride + 100], 7.0f) << "the second row is not touched";
    EXPECT_EQ(rig.wrapper->peak_meters[1], 0.0f) << "lane 1 never ran";
}

TEST(Declipper, WithoutScratchBuffersTheBlockPasses) {
    TempLogFolder log;
    Rig rig;
    rig.wrapper->use_alternative_window = 1;
    const std::vector<float> x = hard_clip(sine(4096, 441.3, 20000.0), 10000.0f);
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    for (int i = 0; i < 4096; ++i) rows[i] = x[i] * rig.windows.analysis_frames[i];
    const std::vector<float> in = rows;
    rig.pool.empty();
    for (int k = 0; k < ScratchPool::max_ss - 2; ++k) rig.pool.claim("taken");
    rig.wrapper->process(&rig.context, nullptr, rows.data(), rig.container.get(), 2);
    EXPECT_EQ(rows, in);
    EXPECT_EQ(rig.pool.claimed_count(), ScratchPool::max_ss - 2) << "every claim given back";
    EXPECT_NE(log.log_text().find("claim_ss: result != NULL"), std::string::npos);
}

TEST(Declipper, RowsBeyondTheContainerAndUnsupportedOrdersPassUnchanged) {
    // A container on two buses serves two channels: a third row is left as
    // it is, not filled from a result row that no lane wrote.
    Rig rig(12, 2);
    const std::vector<float> x = hard_clip(sine(4096, 441.3, 20000.0), 10000.0f);
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4096; ++i) rows[c * planar_row_stride + i] = x[i] * rig.windows.analysis_frames[i];
    const std::vector<float> in = rows;
    rig.run_block(rows.data(), 3);
    EXPECT_EQ(rig.container->accepted[1], 1);
    EXPECT_TRUE(std::equal(rows.begin() + 2 * planar_row_stride, rows.begin() + 3 * planar_row_stride,
                           in.begin() + 2 * planar_row_stride));
    // Frames beyond 4096 samples do not fit the lanes.
    rows = in;
    rig.context.order = 13;
    rig.run_block(rows.data(), 2);
    EXPECT_EQ(rows, in);
}
