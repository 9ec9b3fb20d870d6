#include "filters/fft_block_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "stage/sample_blocks.h"
#include "filters/filter_fixture.h"

namespace {

struct Setting {
    float lowpass = 15000.0f;
    float ramp_start = -1.0f;
    bool no_ramp = false;
    float highpass = 0.0f;  // 0: high-pass off
    bool exact_edge = false;
    bool lower_edge = true;
};

std::unique_ptr<FftBlockFilter> make_filter(TestBus& t, int order, const Setting& s = {}) {
    auto f = std::make_unique<FftBlockFilter>(t.bus, 0, t.shared.data(), 0);
    f->sample_rate = 44100.0f;
    f->set_order(order);
    f->lowpass_frequency = s.lowpass;
    f->ramp_start_frequency = s.ramp_start;
    f->no_ramp = s.no_ramp;
    f->highpass_on = s.highpass > 0.0f;
    f->highpass_frequency = s.highpass;
    f->exact_edge = s.exact_edge;
    f->lower_edge = s.lower_edge;
    return f;
}

std::vector<float> impulse(int frames) {
    std::vector<float> x(2 * frames, 0.0f);
    x[0] = x[1] = 1.0f;
    return x;
}

struct BinCase {
    const char* name;
    int order;
    Setting setting;
    std::vector<std::pair<int, double>> gains;  // bin, expected gain
};

}  // namespace

// An impulse has a flat spectrum, so the low part's spectrum shows the gain
// of every bin: the ramp below the cutoff, the cleared bins and the
// high-pass fade, on the fast path, the general path and the lane entry.
class BlockFilterBins : public ::testing::TestWithParam<BinCase> {};

TEST_P(BlockFilterBins, CutGivesTheStatedBinGains) {
    const BinCase& c = GetParam();
    TestBus t;
    auto f = make_filter(t, c.order, c.setting);
    const int n = 1 << c.order;
    std::vector<float> work(2 * n + 8);
    const std::vector<float> in = impulse(n);

    std::vector<float> io = in, fast(2 * n), general(2 * n);
    f->process(work.data(), io.data(), fast.data(), nullptr, n, 0, 2, 1);
    EXPECT_EQ(io, in);  // in_mode 0 leaves the block alone
    f->process_general(work.data(), io.data(), general.data(), nullptr, n, 0, 2, 1);
    std::vector<float> lanes(2 * planar_row_stride, 0.0f);
    lanes[0] = lanes[planar_row_stride] = 1.0f;
    f->lowpass_blocks(lanes.data(), 2);
    std::vector<float> lane_pairs(2 * n);
    for (int i = 0; i < n; ++i) {
        lane_pairs[2 * i] = lanes[i];
        lane_pairs[2 * i + 1] = lanes[planar_row_stride + i];
    }

    for (const std::vector<float>* out : {&fast, &general, &lane_pairs}) {
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<double> g = bin_gains(out->data(), channel, c.order);
            for (auto [bin, expected] : c.gains) EXPECT_NEAR(g[bin], expected, 2e-5) << c.name << " bin " << bin;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockFilterBins,
    ::testing::Values(
        // 15 kHz at N 2048: ten ramp bins 686..695 from 1 down by 0.1, 696 up cleared.
        BinCase{"defaults", 11, {}, {{0, 1}, {685, 1}, {686, 1}, {687, 0.9}, {690, 0.6}, {695, 0.1}, {696, 0}, {1024, 0}}},
        BinCase{"highpass 20 Hz", 11, {15000, -1, false, 20}, {{0, 0.075}, {1, 0.75}, {2, 1}, {686, 1}, {696, 0}}},
        BinCase{"no ramp", 11, {15000, -1, true}, {{695, 1}, {696, 0}}},
        BinCase{"ramp start above the cutoff", 11, {15000, 16000}, {{694, 1}, {695, 1}, {696, 0}}},
        BinCase{"ramp start given", 11, {15000, 14000}, {{649, 1}, {650, 1}, {673, 1.0 - 23.0 / 46.0}, {696, 0}}},
        BinCase{"cutoff at half the rate", 11, {22050}, {{1013, 1}, {1015, 0.9}, {1023, 0.1}, {1024, 0}}},
        // top 4, lo -6: the ramp starts below 0 Hz, so bin 0 is 0.4.
        BinCase{"ramp below 0 Hz", 11, {100}, {{0, 0.4}, {1, 0.3}, {3, 0.1}, {4, 0}, {100, 0}}},
        BinCase{"shaded edge 30 Hz", 11, {15000, -1, false, 30}, {{0, 0.060680}, {1, 0.60680}, {2, 1}}},
        BinCase{"exact edge one lower", 11, {15000, -1, false, 30, true, true}, {{0, 0.60680}, {1, 1}}},
        BinCase{"exact edge", 11, {15000, -1, false, 30, true, false}, {{0, 0.060680}, {1, 0.60680}, {2, 1}}},
        // N 4096: twenty ramp bins, fade step 0.05 at the hop of 2048.
        BinCase{"order 12", 12, {15000, -1, false, 20},
                {{0, 0.001875}, {1, 0.0375}, {2, 0.75}, {3, 1}, {1373, 1}, {1374, 0.95}, {1392, 0.05}, {1393, 0}}},
        // N 512: two ramp bins, fade step 0.4.
        BinCase{"order 9", 9, {15000, -1, false, 20}, {{0, 0.7}, {1, 1}, {172, 1}, {173, 0.5}, {174, 0}, {256, 0}}}),
    [](const ::testing::TestParamInfo<BinCase>& info) {
        std::string s = info.param.name;
        std::replace_if(s.begin(), s.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return s;
    });

// Every mode combination that has a fast path gives the general path's
// io, out1 and out2, with the high-pass off and on.
TEST(FftBlockFilter, FastPathsMatchTheGeneralPath) {
    TestBus t;
    const int order = 11, n = 1 << order;
    const std::vector<float> in = noise(2 * n, 20000.0f, 7);
    std::vector<float> work(2 * n + 8);
    int combinations = 0, fast_paths = 0;
    for (bool highpass : {false, true}) {
        auto f = make_filter(t, order, {15000, -1, false, highpass ? 150.0f : 0.0f});
        for (int in_mode = 0; in_mode <= 7; ++in_mode) {
            if (in_mode == 4 || in_mode == 5) continue;  // io is a spectrum: no fast path
            for (int out1_mode : {1, 2, 3, 7}) {
                if (in_mode == 7 && (out1_mode == 3)) continue;  // needs the stash (tested below)
                std::vector<float> io_a = in, io_b = in;
                std::vector<float> out_a(2 * n, 0.0f), out_b(2 * n, 0.0f);
                std::fill(t.shared.begin(), t.shared.end(), -1.0f);
                f->process(work.data(), io_a.data(), out_a.data(), nullptr, n, in_mode, out1_mode, 1);
                // The general path builds its low part in the shared buffer.
                if (t.shared[0] == -1.0f && t.shared[2 * n - 1] == -1.0f) ++fast_paths;
                f->process_general(work.data(), io_b.data(), out_b.data(), nullptr, n, in_mode, out1_mode, 1);
                EXPECT_LT(max_difference(io_a, io_b), 0.02) << in_mode << out1_mode << highpass;
                EXPECT_LT(max_difference(out_a, out_b), 0.02) << in_mode << out1_mode << highpass;
                ++combinations;
            }
        }
    }
    EXPECT_EQ(combinations, 2 * 6 * 4 - 2);
    // Five fast paths (the two complement-only ones need the high-pass off),
    // plus analysis only (0, 7, 1), which builds no low part either.
    EXPECT_EQ(fast_paths, 5 + 3 + 2);
}

// Low part plus complement is the input, and the split writes both.
TEST(FftBlockFilter, SplitOutputsAddUpToTheInput) {
    TestBus t;
    const int n = 2048;
    auto f = make_filter(t, 11, {3000, -1, false, 100});
    const std::vector<float> in = noise(2 * n, 10000.0f, 3);
    std::vector<float> work(2 * n + 8), io = in, low(2 * n), high(2 * n), high2(2 * n);
    f->process(work.data(), io.data(), low.data(), nullptr, n, 3, 2, 1);  // io: complement, out1: low part
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(io[i] + low[i], in[i], 0.02f) << i;
    io = in;
    f->process(work.data(), io.data(), high.data(), high2.data(), n, 2, 3, 3);  // general path, two complements
    for (int i = 0; i < 2 * n; ++i) {
        ASSERT_NEAR(io[i], low[i], 0.02f) << i;
        ASSERT_NEAR(high[i], in[i] - low[i], 0.02f) << i;
        ASSERT_EQ(high[i], high2[i]) << i;
    }
}

// A bin-centred 14 kHz tone passes the default 15 kHz low-pass and a 16 kHz
// tone is removed, on the block entry, the lane entry and in the complement.
TEST(FftBlockFilter, Removes16kHzKeeps14kHz) {
    TestBus t;
    const int order = 12, n = 1 << order;
    auto f = make_filter(t, order);
    const double pass = 1300, stop = 1486;  // 13997.5 Hz and 15999.6 Hz at N 4096
    const std::vector<float> in = stereo_sine(n, pass, 10000.0f, stop, 10000.0f);
    std::vector<float> work(2 * n + 8), io = in, high(2 * n);
    f->process(work.data(), io.data(), nullptr, nullptr, n, 2, 1, 1);
    EXPECT_NEAR(tone_amplitude(io.data(), 0, n, pass), 10000.0, 0.5);
    EXPECT_LT(channel_rms(io.data(), 1, 0, n), 0.01);
    io = in;
    f->process(work.data(), io.data(), high.data(), nullptr, n, 0, 3, 1);
    EXPECT_LT(channel_rms(high.data(), 0, 0, n), 0.01);
    EXPECT_NEAR(tone_amplitude(high.data(), 1, n, stop), 10000.0, 0.5);

    std::vector<float> lanes(2 * planar_row_stride);
    deinterleave_to_planar(in.data(), lanes.data(), 2, n);
    f->lowpass_blocks(lanes.data(), 2);
    EXPECT_NEAR(tone_amplitude(lanes.data(), 0, n, pass, 1), 10000.0, 0.5);
    EXPECT_LT(tone_amplitude(lanes.data() + planar_row_stride, 0, n, stop, 1), 0.01);
}

// A sinusoid at exactly half the rate leaves the low part and is whole in
// the complement, on every path.
TEST(FftBlockFilter, NyquistToneGoesToTheComplement) {
    TestBus t;
    const int n = 1024;
    auto f = make_filter(t, 10, {22050});
    std::vector<float> in(2 * n);
    for (int i = 0; i < n; ++i) in[2 * i] = in[2 * i + 1] = (i % 2 ? -5000.0f : 5000.0f);
    std::vector<float> work(2 * n + 8);
    struct Path {
        int in_mode, out1_mode, out2_mode;
        bool io_is_low;
    };
    for (Path p : {Path{2, 1, 1, true}, Path{3, 1, 1, false}, Path{3, 2, 1, false}, Path{0, 3, 1, false},
                   Path{0, 2, 1, true}, Path{2, 3, 2, true}}) {
        std::vector<float> io = in, out1(2 * n), out2(2 * n);
        f->process(work.data(), io.data(), out1.data(), out2.data(), n, p.in_mode, p.out1_mode, p.out2_mode);
        const std::vector<float>* low = p.in_mode == 2 ? &io : p.out1_mode == 2 ? &out1 : &out2;
        const std::vector<float>* high = p.in_mode == 3 ? &io : p.out1_mode == 3 ? &out1 : &out2;
        if (p.in_mode == 2 || p.out1_mode == 2 || p.out2_mode == 2) {
            EXPECT_LT(channel_rms(low->data(), 0, 0, n), 0.01) << p.in_mode << p.out1_mode;
        }
        if (p.in_mode == 3 || p.out1_mode == 3 || p.out2_mode == 3) {
            for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR((*high)[i], in[i], 0.01f) << p.in_mode << p.out1_mode;
        }
    }
}

// Handing the spectrum over: in_mode 7 on one filter and in_mode 5 on
// another give what in_mode 2 and 3 give on the block itself, with and
// without the stash (the hand-over carries N/2 bins, so the block has no
// content at exactly half the rate); analysis only touches nothing but out1.
TEST(FftBlockFilter, SpectrumHandOverMatchesTheTimePath) {
    TestBus t;
    const int n = 2048;
    std::vector<float> in = noise(2 * n, 10000.0f, 11);
    for (int c = 0; c < 2; ++c) {
        double nyquist = 0.0;
        for (int i = 0; i < n; ++i) nyquist += (i % 2 ? -1.0 : 1.0) * in[2 * i + c];
        for (int i = 0; i < n; ++i) in[2 * i + c] -= float((i % 2 ? -1.0 : 1.0) * nyquist / n);
    }
    std::vector<float> work(2 * n + 8);
    auto plain = make_filter(t, 11, {5000, -1, false, 60});
    std::vector<float> low(2 * n), high(2 * n), scratch = in;
    plain->process(work.data(), scratch.data(), low.data(), high.data(), n, 0, 2, 3);

    for (bool stash : {true, false}) {
        auto first = std::make_unique<FftBlockFilter>(t.bus, 0, t.shared.data(), stash);
        first->sample_rate = 44100.0f;
        first->set_order(11);
        first->lowpass_frequency = 5000.0f;
        first->highpass_on = 1;
        first->highpass_frequency = 60.0f;
        std::vector<float> io = in, low1(2 * n), high1(2 * n);
        first->process(work.data(), io.data(), low1.data(), high1.data(), n, 7, 2, 3);
        EXPECT_LT(max_difference(low1, low), 0.02) << stash;
        EXPECT_LT(max_difference(high1, high), 0.02) << stash;
        // io is now the spectrum; a second filter turns it back into time.
        std::vector<float> low2(2 * n), high2(2 * n);
        plain->process(work.data(), io.data(), low2.data(), high2.data(), n, 5, 2, 3);
        EXPECT_LT(max_difference(io, in), 0.02) << stash;
        EXPECT_LT(max_difference(low2, low), 0.02) << stash;
        EXPECT_LT(max_difference(high2, high), 0.02) << stash;
    }

    std::vector<float> io = in, spectrum(2 * n, -7.0f);
    plain->process(work.data(), io.data(), spectrum.data(), nullptr, n, 0, 7, 1);
    EXPECT_EQ(io, in);
    std::vector<float> reference = in;
    plain->process(work.data(), reference.data(), nullptr, nullptr, n, 7, 1, 1);
    EXPECT_EQ(spectrum, std::vector<float>(reference.begin(), reference.begin() + 2 * n));
    std::vector<float> from_spectrum_low(2 * n);
    plain->process(work.data(), spectrum.data(), from_spectrum_low.data(), nullptr, n, 4, 2, 1);
    EXPECT_LT(max_difference(from_spectrum_low, low), 0.02);
}

// The measure mode cuts nothing and reports the spread of the left/right
// magnitude ratio over the lower seven eighths of the bins.
TEST(FftBlockFilter, MeasureModeReportsTheChannelSpread) {
    TestBus t;
    const int n = 1024;
    auto f = make_filter(t, 10);
    f->measure_mode = 1;
    std::vector<float> in = noise(2 * n, 10000.0f, 5);
    for (int i = 0; i < n; ++i) in[2 * i + 1] = 0.5f * in[2 * i];
    std::vector<float> work(2 * n + 8), io = in;
    f->process(work.data(), io.data(), nullptr, nullptr, n, 2, 1, 1);
    EXPECT_NEAR(f->channel_spread, 1.0f, 1e-3f);  // the ratio is 2 in every bin
    EXPECT_LT(max_difference(io, in), 0.02);      // nothing cut
    for (int i = 0; i < n; ++i) in[2 * i + 1] = (i == 0 ? 1000.0f : 0.0f);  // flat right channel
    io = in;
    f->process(work.data(), io.data(), nullptr, nullptr, n, 2, 1, 1);
    EXPECT_GT(f->channel_spread, 10.0f);
}

// The STFT path: the cut as the spectral step of consecutive overlapping
// frames fed through the input ring.
TEST(FftBlockFilter, StftPathRemoves16kHzKeeps14kHz) {
    TestBus t;
    const int order = 11;
    auto f = std::make_unique<FftBlockFilter>(t.bus, order, t.shared.data(), 0);
    f->sample_rate = 44100.0f;
    f->set_order(order);
    const int ring = f->history_floats;  // floats per frame
    const int frames = 40;
    const double pass = 14000.0 / 44100.0, stop = 16000.0 / 44100.0;  // cycles per sample
    std::vector<float> out;
    long t_frame = 0;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < ring / 2; ++i, ++t_frame) {
            f->block_buffer[2 * i] = 8000.0f * float(std::sin(2 * M_PI * pass * t_frame));
            f->block_buffer[2 * i + 1] = 8000.0f * float(std::sin(2 * M_PI * stop * t_frame));
        }
        const int start = f->ring_write;
        f->end_of_block();
        for (int i = 0; i < ring; ++i) out.push_back(f->history_ring[(start + i) % f->ring_length]);
    }
    const int settled = 4 * ring / 2, count = int(out.size()) / 2 - settled;
    EXPECT_NEAR(db(channel_rms(out.data(), 0, settled, settled + count) / (8000.0 / std::sqrt(2.0))), 0.0, 0.1);
    EXPECT_LT(db(channel_rms(out.data(), 1, settled, settled + count) / (8000.0 / std::sqrt(2.0))), -60.0);
}

TEST(FftBlockFilter, LayoutOfOrder11) {
    TestBus t;
    FftBlockFilter f(t.bus, 12, t.shared.data(), 0);
    f.set_order(11);
    EXPECT_EQ(f.hop, 1024);
    EXPECT_EQ(f.input_offset, 4096);    // frame length
    EXPECT_EQ(f.history_floats, 2048);  // input-ring length
    EXPECT_EQ(f.ring_length, 2050);     // output-ring length
    EXPECT_EQ(f.tail_floats, 0);        // ring read offset
    EXPECT_EQ(f.ring_end, 2049);        // output-ring read position
    EXPECT_NEAR(f.ramp_table[512], 0.5f, 1e-6f);
    f.layout_frames(0, 1);  // short latency
    EXPECT_EQ(f.input_offset, 4032);
    EXPECT_EQ(f.ring_length, 2048);
    EXPECT_EQ(f.ring_end, 0);
}
