#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "clip_rig.h"
#include "support/programme_signal.h"

TEST(ClipStage, Explore) {
    struct V { const char* name; std::function<void(Clip&)> set; };
    std::vector<V> vs = {
        {"default", [](Clip&) {}},
        {"no bass prot", [](Clip& c) { c.bass_protection = 0; }},
        {"no shortcuts", [](Clip& c) { c.shortcuts = 0; }},
        {"strict 0", [](Clip& c) { c.strictness = 0; }},
    };
    for (auto& v : vs) for (int order : {11}) for (float amp : {300.0f}) {
        ClipRig rig(order);
        v.set(*rig.clip);
        std::vector<float> in = stereo_tones(44100L * 3, {{55, amp}, {440, amp}, {1000, amp/2}, {3000, amp/2}, {8000, amp/4}},
                                             {{82, amp}, {660, amp}, {2000, amp/2}, {5000, amp/4}});
        const std::vector<float> out = rig.run(in);
        float peak_in = 0, maxdiff = 0;
        for (size_t i = 2 * 8192; i + 2 * 8192 < out.size(); ++i) {
            peak_in = std::max(peak_in, std::fabs(in[i]));
            maxdiff = std::max(maxdiff, std::fabs(out[i] - in[i]));
        }
        std::printf("%s order %d amp %.0f: peak in %.0f maxdiff %.5f\n", v.name, order, amp, peak_in, maxdiff);
    }
}
