// The frame-wise spectral clipper and the frame grids of the allowed
// distortion: what comes out of them, cut again into the same frames, stays
// within each frame's limits.
#include "clipper/frame_spectral_clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clipper/allowed_distortion.h"
#include "clipper/clip_primitives.h"
#include "clipper/spectral_passes.h"
#include "filters/filter_fixture.h"
#include "stage/window_masks.h"
#include "support/programme_signal.h"

namespace {

constexpr int frame_order = 12;
constexpr int frame_size = 1 << frame_order;

struct FrameRig {
    TestBus bus;
    std::vector<float> reference = std::vector<float>(4128, 0.0f);
    std::vector<float> limits = std::vector<float>(32 * FrameSpectralClipper::slot_floats, 0.0f);
    std::vector<float> overlap = std::vector<float>(4128, 0.0f);
    std::vector<float> window = std::vector<float>(256, 0.0f);
    std::vector<float> frame = std::vector<float>(4128, 0.0f);
    FrameRig() { build_frame_window(window.data()); }
    FrameSpectralClipper clipper() {
        return FrameSpectralClipper(reference.data(), limits.data(), overlap.data(), window.data());
    }
};

// Channel 0 of the programme from frame `start`, n samples.
std::vector<float> programme_row(double rms, long start = 30000) {
    const std::vector<float> x = music_programme(start + frame_size, [&](long) { return rms; });
    std::vector<float> row(4128, 0.0f);
    for (int i = 0; i < frame_size; ++i) row[i] = x[2 * (start + i)];
    return row;
}

// The largest ratio of a frame bin of `signal` to the same frame's limit.
float worst_frame_ratio(FrameRig& rig, const std::vector<float>& signal, float floor) {
    std::vector<float> limits_of_signal(rig.limits.size());
    FrameSpectralClipper measure(const_cast<float*>(signal.data()), limits_of_signal.data(), rig.overlap.data(),
                                 rig.window.data());
    measure.window_frames(rig.frame.data(), frame_order, rig.bus.bus.fft_work);
    float worst = 0.0f;
    for (int slot = 0; slot < (frame_size - 128) / 128; ++slot)
        for (int j = 0; j <= 128; ++j) {
            const float got = limits_of_signal[slot * 2080 + 2 * j];
            const float allowed = rig.limits[slot * 2080 + 2 * j] + floor;
            worst = std::max(worst, got / allowed);
        }
    return worst;
}

}  // namespace

TEST(FrameSpectralClipper, SignalEqualToItsReferencePassesUnchanged) {
    FrameRig rig;
    std::vector<float> signal = programme_row(8000.0);
    std::copy(signal.begin(), signal.end(), rig.reference.begin());
    const std::vector<float> before = signal;
    rig.clipper().clip(rig.frame.data(), 1.0f, 1.0f, signal.data(), true, frame_order, rig.bus.bus.fft_work);
    for (int i = 0; i < frame_size; ++i) ASSERT_NEAR(signal[i], before[i], 0.02f) << i;
}

TEST(FrameSpectralClipper, EveryFrameStaysWithinItsLimits) {
    FrameRig rig;
    const std::vector<float> reference = programme_row(3000.0);
    std::copy(reference.begin(), reference.end(), rig.reference.begin());
    // The signal: the reference, louder, with a tone the reference lacks.
    std::vector<float> signal(4128, 0.0f);
    for (int i = 0; i < frame_size; ++i) signal[i] = 2.0f * reference[i] + 4000.0f * std::sin(2 * M_PI * 700.5 * i / frame_size);
    rig.clipper().clip(rig.frame.data(), 1.0f, 1.0f, signal.data(), true, frame_order, rig.bus.bus.fft_work);
    // Frame limits rebuilt from the reference; the clipped signal, cut into
    // the same frames, within them (the overlap of neighbours adds a little).
    EXPECT_LT(worst_frame_ratio(rig, signal, 1000.0f), 1.25f);
    // The foreign tone is gone: its level at 7.5 kHz falls by far.
    double tone = 0.0;
    for (int i = 0; i < frame_size; ++i) tone += signal[i] * std::sin(2 * M_PI * 700.5 * i / frame_size);
    EXPECT_LT(std::fabs(tone) * 2.0 / frame_size, 4000.0 * 0.1);
}

TEST(FrameSpectralClipper, ShortBlocksGetNoFramePass) {
    FrameRig rig;
    std::vector<float> signal(4128, 0.0f), before;
    for (int i = 0; i < 128; ++i) signal[i] = 5000.0f * std::sin(0.3 * i);
    before = signal;
    rig.clipper().clip(rig.frame.data(), 1.0f, 1.0f, signal.data(), true, 7, rig.bus.bus.fft_work);
    EXPECT_EQ(signal, before);
}

// The frames of a grid over `x` (2^bk samples), windowed the way the grid
// windows them, as limit slots (each bin's magnitude twice).
std::vector<float> grid_spectra(const FrameGrid& grid, const std::vector<float>& x, int bk, void* work) {
    const int length = grid.length(), hop = length - grid.ramp, nb = 1 << bk;
    std::vector<float> slots(32 * 2080, 0.0f), frame(length + 2);
    for (int f = 0, o = 0; o <= nb - length; ++f, o += hop) {
        for (int i = 0; i < length; ++i) {
            const bool head = i < grid.ramp && o > 0, tail = i >= length - grid.ramp && o < nb - length;
            frame[i] = x[o + i] * (head || tail ? grid.window[i] : 1.0f);
        }
        forward_fft(frame.data(), grid.order, work);
        for (int j = 0; j <= length / 2; ++j)
            slots[f * 2080 + 2 * j] = slots[f * 2080 + 2 * j + 1] = bin_magnitude(frame.data(), j);
    }
    return slots;
}

// The frame grids of the lane passes: frames of 256 (ramps 128, 64, 32) and
// 1024 points, each held to its slot, overlap-added without loss.
TEST(FrameGrids, ClipFramesHoldsEachFrameAndKeepsWhatFits) {
    TestBus bus;
    // Each ramp at the block orders that use it (their frames end at the
    // block's end).
    struct Shape {
        FrameGrid grid;
        int block_order;
    };
    for (const auto& [shape, bk] : {Shape{{8, 128}, 12}, Shape{{8, 64}, 12}, Shape{{8, 64}, 10}, Shape{{8, 32}, 11},
                                     Shape{{10, 512}, 12}}) {
        SCOPED_TRACE(testing::Message() << "order " << shape.order << " ramp " << shape.ramp << " block " << bk);
        const int nb = 1 << bk;
        const int length = shape.length();
        std::vector<float> window(length);
        build_window_shape(window.data(), length, shape.ramp, 0);
        for (float& w : window) w = std::sqrt(w);
        FrameGrid grid = shape;
        grid.window = window.data();
        std::vector<float> frame(4128), dst(4128);
        // Limits from the block itself: it comes back as it went in.
        const std::vector<float> reference = programme_row(3000.0);
        std::vector<float> slots = grid_spectra(grid, reference, bk, bus.bus.fft_work);
        grid.slots = slots.data();
        AllowedDistortion::clip_frames(frame.data(), grid, reference.data(), dst.data(), 1.0f, bk, bus.bus.fft_work);
        float worst = 0.0f;
        for (int i = 0; i < nb; ++i) worst = std::max(worst, std::fabs(dst[i] - reference[i]));
        EXPECT_LT(worst, 0.05f);
        // Twice as loud, with a tone the reference lacks: cut into the same
        // frames again, every bin stays near its limit (the ramps mix
        // neighbouring frames a little).
        std::vector<float> signal(4128, 0.0f);
        for (int i = 0; i < nb; ++i) signal[i] = 2.0f * reference[i] + 4000.0f * std::sin(2 * M_PI * 0.17 * i);
        AllowedDistortion::clip_frames(frame.data(), grid, signal.data(), dst.data(), 1.0f, bk, bus.bus.fft_work);
        const std::vector<float> got = grid_spectra(grid, dst, bk, bus.bus.fft_work);
        float ratio = 0.0f;
        for (size_t i = 0; i < got.size(); i += 2)
            ratio = std::max(ratio, got[i] / (slots[i] + 0.01f * length * 3000.0f));
        EXPECT_LT(ratio, 1.05f);
    }
}
