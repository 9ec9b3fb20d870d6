// The declipper in the engine's block chain ("DcEnable"), every other stage
// off: a clipped tone comes out with its peaks restored, the chain's trace
// shows where it found clipping, and the meter tick reads its peaks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clipper/declipper_wrapper.h"
#include "declipper_rig.h"
#include "engine/engine_harness.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"

using namespace declipper_test;

TEST(DeclipperInChain, RestoresAClippedToneAndReportsItsPeaks) {
    const long frames = 44100 * 3;
    const float amplitude = 20000.0f, level = 12000.0f;
    const std::vector<float> left = sine(frames, 441.3, amplitude), right = sine(frames, 661.5, amplitude, 1.0);
    std::vector<float> original(2 * frames), clipped(2 * frames);
    for (long i = 0; i < frames; ++i) {
        original[2 * i] = left[i];
        original[2 * i + 1] = right[i];
    }
    for (long i = 0; i < 2 * frames; ++i) clipped[i] = std::clamp(original[i], -level, level);

    EngineHarness h;
    h->DcEnable = 1;
    h->settings_changed = 1;
    const int delay = h.prime();
    std::vector<float> out(clipped.size(), 0.0f);
    int marked = 0;
    for (long i = 0; i < static_cast<long>(clipped.size()) + delay; ++i) {
        const float y = h.call(i < static_cast<long>(clipped.size()) ? clipped[i] : 0.0f);
        if (i >= delay) out[i - delay] = y;
        if (i == 2 * 2 * 44100) {
            // The trace marks the clipped frames of the left channel (4 where
            // restored, 0 elsewhere): |sin| >= 0.6 59 % of the time, and the samples
            // just below the clip level count as clipped too.
            const HistoryRing16& trace = *h->declipper_trace;
            for (int k = 1; k <= 4096; ++k)
                marked += trace.ring[(trace.write_pos - k + trace.ring_slots) % trace.ring_slots] != 0;
        }
    }
    EXPECT_NEAR(marked, 0.62 * 4096, 0.04 * 4096);
    // The second second, both channels.
    double clipped_error = 0.0, restored_error = 0.0;
    float restored_peak = 0.0f;
    for (long i = 2 * 44100; i < 4 * 44100; ++i) {
        clipped_error += std::pow(double(clipped[i]) - original[i], 2);
        restored_error += std::pow(double(out[i]) - original[i], 2);
        restored_peak = std::max(restored_peak, std::fabs(out[i]));
    }
    const double reduction_db = 10.0 * std::log10(restored_error / clipped_error);
    RecordProperty("error_reduction_db", std::to_string(reduction_db));
    EXPECT_LT(reduction_db, -20.0);
    EXPECT_GT(restored_peak, 0.95f * amplitude);

    // The meter tick: input and restored peaks of the last ticks over 65536.
    const MeterHistory& meter = h->meters->declipper[0];
    const int newest = (meter.write_index + MeterHistory::ticks - 1) % MeterHistory::ticks;
    EXPECT_GT(meter.values[0][newest], 0.0f);
    EXPECT_GT(meter.values[1][newest], meter.values[0][newest]) << "restored above the clipped input";
    EXPECT_LT(meter.values[1][newest], 32768.0f / 65536.0f);
    EXPECT_EQ(meter.values[2][newest], -1.0f);
    EXPECT_EQ(h->declipper->meter_reset, 0) << "set by the tick, cleared by the next block";
}
