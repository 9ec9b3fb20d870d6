// The declipper's lanes on their worker threads: every channel gives the
// same output, bit for bit, whether the lanes run on the workers or one after
// another on the calling thread.
#include <gtest/gtest.h>

#include <vector>

#include "declipper_rig.h"
#include "support/programme_signal.h"

using namespace declipper_test;

namespace {

struct LaneRunResult {
    Channels out;
    std::vector<uint8_t> reliable;
    std::vector<uint8_t> accepted;
};

LaneRunResult declip(const Channels& in, bool multicore) {
    Rig rig;
    rig.wrapper->use_multicore = multicore;
    LaneRunResult r;
    r.out = rig.run(in, [&](long) {
        const int channels = static_cast<int>(in.size());
        r.reliable.insert(r.reliable.end(), rig.container->reliable_rows,
                          rig.container->reliable_rows + channels * planar_row_stride);
        r.accepted.insert(r.accepted.end(), rig.container->accepted, rig.container->accepted + channels);
    });
    return r;
}

}  // namespace

TEST(DeclipperLanes, MulticoreOnAndOffGiveTheSameOutput) {
    // Eight channels of clipped sines and the clipped programme on two.
    Channels eight;
    for (int c = 0; c < 8; ++c)
        eight.push_back(hard_clip(sine(10240, 200.0 + 150.0 * c, 20000.0, 0.3 * c), 9000.0f + 1000.0f * c));
    const long frames = 14336;
    const std::vector<float> x = music_programme(frames, [](long) { return 6000.0; });
    Channels stereo(2, std::vector<float>(frames));
    for (long i = 0; i < frames; ++i) {
        stereo[0][i] = std::clamp(x[2 * i], -12000.0f, 12000.0f);
        stereo[1][i] = std::clamp(x[2 * i + 1], -12000.0f, 12000.0f);
    }
    for (const Channels* in : {&eight, &stereo}) {
        const LaneRunResult threaded = declip(*in, true);
        const LaneRunResult single = declip(*in, false);
        EXPECT_EQ(threaded.out, single.out);
        EXPECT_EQ(threaded.reliable, single.reliable);
        EXPECT_EQ(threaded.accepted, single.accepted);
        int restored = 0;
        for (uint8_t a : threaded.accepted) restored += a;
        EXPECT_GT(restored, 0) << "the lanes did restore";
    }
}

TEST(DeclipperLanes, OneChannelRunsOnTheCallingThread) {
    const Channels mono = {hard_clip(sine(20000, 441.3, 20000.0), 10000.0f)};
    EXPECT_EQ(declip(mono, true).out, declip(mono, false).out);
}
