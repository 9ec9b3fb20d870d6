// The engine with the console defaults on thirty seconds of programme: the
// AGC rides its loudness as its settings predict. The classic multiband
// compressor after it is switched off here, so the output shows the AGC's
// ride alone.
#include <gtest/gtest.h>

#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/programme_ride.h"

TEST(ProgrammeInEngine, SlowConsoleDefaultsRideThirtySeconds) {
    const std::vector<float> in = programme_ride::input();
    EngineHarness h;
    h->apply_console_defaults();
    h->MbEnable = 0;
    const std::vector<float> out = run_lined_up(h, in);
    const programme_ride::Figures f = programme_ride::measure(in, out);
    programme_ride::expect_ridden_as_predicted(f);
    RecordProperty("ride", f.table());
    std::printf("%s", f.table().c_str());
}
