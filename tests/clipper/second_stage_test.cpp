// The clipper's second stage in composite mode: the clipped block's
// multiplex, formed by the test, stays at full modulation.
#include <gtest/gtest.h>

#include <vector>

#include "composite_clip_rig.h"
#include "support/programme_signal.h"

namespace {

std::vector<float> hot_programme(double gain) {
    std::vector<float> x = music_programme(seconds(0.4), [](double) { return 1.0; });
    for (float& v : x) v *= static_cast<float>(gain);
    return x;
}

}  // namespace

// Both ways into the second stage ("COMPOST" off: the lanes analyse first;
// on: the coordinator analyses) and both clipping rates (four times, and
// eight and sixteen times with the lane flag): each block's multiplex peak,
// at the rate it was clipped at, stays at 100 % of the window where the
// window is high.
TEST(SecondStage, SlowBlocksOfHotProgrammeStayAtFullModulation) {
    const std::vector<float> x = hot_programme(32768.0 * 1.5);
    for (uint8_t compost : {0, 1}) {
        for (uint8_t lane_flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "COMPOST " << int(compost) << " lane flag " << int(lane_flag));
            CompositeClipRig rig(10);
            rig.rig.clip->COMPOST = compost;
            double worst = 0.0;
            int blocks = 0;
            const std::vector<float> out = rig.run(x, lane_flag, [&](const float* rows) {
                worst = std::max(worst, rig.peak_over_window(rows, 0.7, lane_flag ? 16 : 4));
                ++blocks;
            });
            EXPECT_GT(blocks, 10);
            // Each iteration ends with the lanes' spectral limits, which
            // give a little back after the clip: 2 to 2.6 % (0.2 dB) at the
            // default strictness.
            EXPECT_LE(worst, 1.03);
            double sum = 0.0;
            for (float v : out) sum += double(v) * v;
            EXPECT_GT(std::sqrt(sum / out.size()), 0.2 * 32768.0);
        }
    }
}
