// Every catalogue address through the program's own path (the console's
// engine back end: the preset, then the copy of the engine into the items):
// no step misses its parameter, no setting ends as a NaN or an infinity,
// the AGC start gain follows its rule, and the settings file written after
// it holds only numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "clipper/clip.h"
#include "console/engine_backend.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/noise_gate.h"
#include "dynamics/rms_agc.h"
#include "engine/engine.h"
#include "presets/preset_catalogue.h"
#include "support/temp_log_folder.h"

namespace {

// The start gain's rule, worked in double and rounded once: the AGC target
// in hundredths over 32768 x start-up level x pre-amplifier (a divisor of
// at most 1 counts as 1), kept within 0 and 0.01.
double start_gain(const Engine& e) {
    double d = 32768.0 * e.agc->startup_level * e.MainPreA;
    if (!(d > 1.0)) d = 1.0;
    const double q = e.agc->agc_target * 0.01 / d;
    return q < 0.0 ? 0.0 : (q > 0.01 ? 0.01 : q);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PresetSweep, SlowEveryAddressThroughTheConsoleBackEnd) {
    TempLogFolder log;
    std::FILE* notices = std::tmpfile();
    ASSERT_NE(notices, nullptr);
    console::EngineBackend backend(notices, 1);
    backend.build();
    Engine& e = *backend.engine();
    const presets::PresetCatalogue catalogue;
    const std::string exported = log.path() + "/sweep.vxs";
    int addresses = 0, warned = 0;
    for (uint32_t c = 0; c < catalogue.categories.size(); ++c) {
        for (uint32_t n = 0; n < catalogue.categories[c].entries.size(); ++n, ++addresses) {
            const std::string address = std::to_string(c) + "/" + std::to_string(n);
            const long before = std::ftell(notices);
            backend.apply_preset(static_cast<int>(c), static_cast<int>(n));
            backend.copy_engine_to_items();
            if (std::ftell(notices) != before) ++warned;

            const double want = start_gain(e);
            for (DualBandAgc* agc : {e.agc, e.second_agc})
                for (RmsAgc* band : agc->band_engine)
                    EXPECT_NEAR(band->main_gain[0], want, want * 1e-6 + 1e-12) << address;
            for (float t : e.noise_gate->noise_threshold) EXPECT_TRUE(std::isfinite(t)) << address;
            EXPECT_TRUE(std::isfinite(e.clipper->lane_value) && std::isfinite(e.clip_drive_extra)) << address;

            ASSERT_TRUE(backend.export_settings(exported)) << address;
            const std::string text = read_text(exported);
            for (const char* bad : {"=nan", "=-nan", "=inf", "=-inf"})
                EXPECT_EQ(text.find(bad), std::string::npos) << address << " " << bad;
        }
    }
    EXPECT_EQ(addresses, 195);
    // Every assertion-log line names a body that is not part of the data
    // yet; no step found nothing to write.
    std::istringstream lines(log.log_text());
    std::string line;
    int missing = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.find(" is not available"), std::string::npos) << line;
        ++missing;
    }
    // Each warned preset logged at least its missing body.
    EXPECT_GE(missing, warned);
    std::fclose(notices);
}

}  // namespace
