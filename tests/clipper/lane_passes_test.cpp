#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "clipper/lane_bass_pass.h"
#include "clipper/lane_main_pass.h"
#include "lane_rig.h"
#include "support/programme_signal.h"

TEST(LanePasses, Explore) {
    LaneRig rig(11);
    const float amp = 300;
    std::vector<float> x = stereo_tones(44100L * 3, {{55, amp}, {440, amp}, {1000, amp/2}, {3000, amp/2}, {8000, amp/4}},
                                             {{82, amp}, {660, amp}, {2000, amp/2}, {5000, amp/4}});
    ProcessingLane& lane = *rig.lane;
    for (long start = 0; start <= 10240; start += 1024) {
        std::vector<float> in = rig.windowed_block(x, start);
        lane.analysis.analyse(rig.frame, in.data(), in.data(), lane.row0, 11, lane.fft_work);
        lane.clipper.strict_clip = lane.analysis.strict_clip;
        clip_pass_b(lane, rig.frame, lane.row0, 0);
        std::printf("block %ld\n", start);
    }
}
