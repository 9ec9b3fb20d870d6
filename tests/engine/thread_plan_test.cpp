// The thread plan the engine fixes at its configuration, for a few settings
// and processor counts, printed and compared: which groups run on the
// second thread (between the first " | " and the next, if any, after which
// the groups come back to the caller's thread) and the lanes of each stage.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine.h"
#include "engine_harness.h"

namespace {

struct PlanCase {
    const char* what;
    std::function<void(Engine&)> set;
    int processors;
    const char* plan;
};

std::string plan_for(const PlanCase& c) {
    EngineHarness h(1);
    h->apply_console_defaults();
    c.set(*h);
    h->processors = c.processors;
    h->reconfigure(44100.0f, 0);
    return h->thread_plan.describe();
}

}  // namespace

TEST(ThreadPlan, FollowsTheStagesAndTheProcessors) {
    const auto defaults = [](Engine&) {};
    const auto clipper = [](Engine& e) { e.LdEnab = e.LdBsPrEn = 1; };
    const auto heavy = [](Engine& e) {
        e.DcEnable = e.NoisEnab = e.LdEnab = e.Mb3Enab = 1;
        e.MbEnable = 0;
    };
    const auto fm = [](Engine& e) { e.FmEnab = e.FmEncSte = e.LdEnab = 1; };
    const auto short_blocks = [](Engine& e) { e.GlobLate = 9; };
    const auto no_multicore = [](Engine& e) { e.GlobMCor = 0; };
    const PlanCase cases[] = {
        {"console defaults", defaults, 1, "1 processor: front+middle+feed+back; lanes: none"},
        {"console defaults", defaults, 2, "2 processors: front | middle | feed+back; lanes: none"},
        {"console defaults", defaults, 8, "8 processors: front | middle | feed+back; lanes: none"},
        {"clipper", clipper, 2, "2 processors: front+middle+feed+back; lanes: clipper 2"},
        {"clipper", clipper, 8, "8 processors: front+middle+feed | back; lanes: clipper 2"},
        {"declipper, noise gate, FFT multiband, clipper", heavy, 2, "2 processors: front+middle | feed+back; lanes: none"},
        {"declipper, noise gate, FFT multiband, clipper", heavy, 4, "4 processors: front+middle | feed+back; lanes: declipper 2, fft multiband 2, clipper 2"},
        {"declipper, noise gate, FFT multiband, clipper", heavy, 8, "8 processors: front+middle | feed+back; lanes: declipper 2, fft multiband 2, clipper 2"},
        {"FM, clipper", fm, 2, "2 processors: front+middle+feed+back; lanes: clipper 2"},
        {"FM, clipper", fm, 8, "8 processors: front+middle | feed+back; lanes: clipper 2"},
        {"short blocks", short_blocks, 8, "8 processors: front | middle | feed+back; lanes: none"},
        {"multicore switched off", no_multicore, 8,
         "8 processors: front+middle+feed+back; lanes: none"},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plan_for(c), c.plan) << c.processors << " processors";
    }
}
