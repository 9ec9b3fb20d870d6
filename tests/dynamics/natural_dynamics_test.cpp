// Natural dynamics inside the block chain.
#include "dynamics/natural_dynamics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dynamics/band_stage_fixture.h"

TEST(NaturalDynamics, Probe) {
    const double hz[4] = {44100.0 * 32 / 16384, 44100.0 * 256 / 16384, 44100.0 * 1024 / 16384, 44100.0 * 4096 / 16384};
    for (float level : {0.03f, 0.1f, 0.3f, 1.0f, 3.0f}) {
        const float a[4] = {22000 * level, 21000 * level, 11000 * level, 3600 * level};
        std::vector<Tone> t;
        for (int j = 0; j < 4; ++j) t.push_back({hz[j], std::min(a[j], 30000.0f)});
        const EngineRun r = run_engine([&](Engine& e) { e.NdEnable = 1; }, stereo_tones(44100, t, t));
        for (int j = 0; j < 4; ++j)
            printf("level %.2f tone %.0f Hz amp %.0f: gain %f dB\n", level, hz[j], t[j].amplitude,
                   db(r.out_amplitude(0, hz[j], 16384) / r.in_amplitude(0, hz[j], 16384)));
    }
}
