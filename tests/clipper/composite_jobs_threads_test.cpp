// The second stage's jobs on the coordinator's helper thread: the composite
// passes by halves, the lanes' limits by channel, the analysis by channel.
// The threaded run gives exactly what the same halves give on one thread,
// and stays close to the whole-frame run (the halves are transformed on
// their own, so they differ from it most at the seams).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "composite_clip_rig.h"
#include "support/programme_signal.h"

namespace {

std::vector<float> hot_programme() {
    std::vector<float> x = music_programme(seconds(0.25), [](double) { return 1.0; });
    for (float& v : x) v *= 32768.0f * 1.5f;
    return x;
}

// Runs the clipper in composite mode with the RF check on (every iteration
// a sixteen-times pass with its job), "COMPOST" on (the analysis as job 80)
// and the given multicore flag.
std::vector<float> clipped(const std::vector<float>& x, uint8_t multicore, bool halves_on_master) {
    CompositeClipRig rig(9);
    Clip& c = *rig.rig.clip;
    c.COMPOST = 1;
    c.composite_strictness = 3.0f;
    c.use_multicore = multicore;
    c.highs_gap_always = 1;  // the trial runs too
    rig.gen.generator->pellarmask_active = 1;
    rig.gen.generator->ssb_enabled = 1;  // the half masks prepared before the halves
    // The same halves with the helper left out: multicore set for the
    // passes' split, but every hand-over of the coordinator on the master.
    if (halves_on_master) c.coordinator->lanes.stop();
    return rig.run(x, 1);
}

}  // namespace

TEST(CompositeJobsThreads, ThreadedHalvesMatchTheSameHalvesOnOneThread) {
    const std::vector<float> x = hot_programme();
    const std::vector<float> threaded = clipped(x, 1, false);
    const std::vector<float> sequential = clipped(x, 1, true);
    ASSERT_EQ(threaded.size(), sequential.size());
    for (size_t i = 0; i < threaded.size(); ++i) ASSERT_EQ(threaded[i], sequential[i]) << i;
}

TEST(CompositeJobsThreads, ThreadedRunStaysCloseToTheWholeFrameRun) {
    const std::vector<float> x = hot_programme();
    const std::vector<float> threaded = clipped(x, 1, false);
    const std::vector<float> whole = clipped(x, 0, false);
    double difference = 0.0;
    double signal = 0.0;
    for (size_t i = 0; i < threaded.size(); ++i) {
        difference += double(threaded[i] - whole[i]) * (threaded[i] - whole[i]);
        signal += double(whole[i]) * whole[i];
    }
    // The difference stays 20 dB below the signal.
    EXPECT_LT(difference, 0.01 * signal);
    EXPECT_GT(signal, 0.0);
}
