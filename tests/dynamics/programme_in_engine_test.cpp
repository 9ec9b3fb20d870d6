// The engine with the console defaults on thirty seconds of programme: the
// AGC rides its loudness as its settings predict. The classic multiband
// compressor after it is switched off here, so the output shows the AGC's
// ride alone.
#include <gtest/gtest.h>

#include <vector>

#include "dynamics/programme_ride.h"
#include "engine/engine_harness.h"

TEST(ProgrammeInEngine, SlowConsoleDefaultsRideThirtySeconds) {
    const std::vector<float> in = programme_ride::input();
    EngineHarness h;
    h->apply_console_defaults();
    h->MbEnable = 0;
    const int delay = h.prime();
    std::vector<float> out(in.size(), 0.0f);
    for (size_t i = 0; i < in.size() + static_cast<size_t>(delay); ++i) {
        const float y = h.call(i < in.size() ? in[i] : 0.0f);
        if (i >= static_cast<size_t>(delay)) out[i - delay] = y;
    }
    const programme_ride::Figures f = programme_ride::measure(in, out);
    programme_ride::expect_ridden_as_predicted(f);
    RecordProperty("ride", f.table());
    std::printf("%s", f.table().c_str());
}
