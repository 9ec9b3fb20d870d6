// Thirty seconds of the music-like programme through the console defaults,
// and what the AGC must make of it. The programme has three stretches of ten
// seconds: about -24 dBFS RMS (under the AGC's target once the console's
// pre-amplifier has added 12 dB), 12 dB louder (over the target), and 24 dB
// quieter again. The AGC's target level 35000 x 1.2 = 42000 is an RMS of
// 42000 / 3.3 = 12728, -8.2 dBFS.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/programme_signal.h"
#include "filters/filter_fixture.h"

namespace programme_ride {

constexpr long seconds = 30;
constexpr long rate = 44100;
constexpr double pre_amplifier_db = 12.041199826559248;  // x4
constexpr double target_dbfs = -8.2;

// The programme on the 16-bit grid, interleaved.
inline std::vector<float> input() {
    std::vector<float> x = music_programme(seconds * rate, [](long s) {
        return s < 10 ? 2000.0 : s < 20 ? 8000.0 : 500.0;
    });
    for (float& v : x) v = std::round(std::clamp(v, -32768.0f, 32767.0f));
    return x;
}

struct Figures {
    double in_dbfs[seconds] = {};
    double out_dbfs[seconds] = {};
    double agc_db[seconds] = {};  // output over input, less the pre-amplifier
    double predicted_db[seconds] = {};  // of the quiet stretch: the rise the followers allow
    std::string table() const {
        std::string t = "second  input dBFS  output dBFS  AGC gain dB  predicted dB\n";
        char line[96];
        for (int s = 0; s < seconds; ++s) {
            std::snprintf(line, sizeof line, "%6d  %10.2f  %11.2f  %11.2f  %12s\n", s, in_dbfs[s], out_dbfs[s],
                          agc_db[s], s >= 20 ? std::to_string(predicted_db[s]).substr(0, 6).c_str() : "");
            t += line;
        }
        return t;
    }
};

// The AGC's rise after a loud stretch, as its followers move: per block of
// N = 4096 frames (a hop of 2048), N / 2 steps of V = min(V + 2 G, 1),
// R = R (1 - G V) + G V, with G the rise speed 2.096e-6 and V starting at 0
// (the last fall's ramp); R starts at the gain the loud stretch left.
inline void predict_rise(Figures& f, double start_gain) {
    const double g = 2.096e-6;
    double r = start_gain, v = 0.0;
    double sum[seconds] = {};
    int count[seconds] = {};
    for (long block = 0;; ++block) {
        const double t = 20.0 + static_cast<double>((block + 1) * 2048) / rate;
        if (t >= seconds) break;
        for (int i = 0; i < 2048; ++i) {
            v = std::min(v + 2.0 * g, 1.0);
            r = r * (1.0 - g * v) + g * v;
        }
        sum[static_cast<int>(t)] += r;
        ++count[static_cast<int>(t)];
    }
    for (int s = 20; s < seconds; ++s) f.predicted_db[s] = count[s] ? db(sum[s] / count[s]) : 0.0;
}

// `out` lines up with `in` (delay compensated).
inline Figures measure(const std::vector<float>& in, const std::vector<float>& out) {
    Figures f;
    for (int s = 0; s < seconds; ++s) {
        const long from = s * rate, to = (s + 1) * rate - 4096;  // the last frames may lack their overlap
        const double ri = stereo_rms(in, from, to), ro = stereo_rms(out, from, to);
        f.in_dbfs[s] = db(ri / 32768.0);
        f.out_dbfs[s] = db(ro / 32768.0);
        f.agc_db[s] = db(ro / ri) - pre_amplifier_db;
    }
    const long last_half = 19 * rate + rate / 2;
    const double left =
        db(stereo_rms(out, last_half, 20 * rate) / stereo_rms(in, last_half, 20 * rate)) - pre_amplifier_db;
    predict_rise(f, std::pow(10.0, left / 20.0));
    return f;
}

// The ride the AGC's settings give:
// - under the target it stays at unity (it never amplifies);
// - 12 dB over it, the jump protection takes most of the excess at once and
//   the main follower the rest within seconds: the stretch's last seconds
//   sit at the target level;
// - 24 dB quieter, the gain rises as slowly as the rise speed lets the
//   followers climb.
inline void expect_ridden_as_predicted(const Figures& f) {
    SCOPED_TRACE(f.table());
    for (int s = 0; s < seconds; ++s) EXPECT_LE(f.agc_db[s], 0.05) << "second " << s;
    for (int s = 0; s < 10; ++s) EXPECT_GE(f.agc_db[s], -0.3) << "second " << s;
    EXPECT_LE(f.agc_db[10], -5.0);
    for (int s = 17; s < 20; ++s) EXPECT_NEAR(f.out_dbfs[s], target_dbfs, 1.0) << "second " << s;
    for (int s = 21; s < seconds; ++s) EXPECT_NEAR(f.agc_db[s], f.predicted_db[s], 0.7) << "second " << s;
    EXPECT_GT(f.agc_db[29] - f.agc_db[20], 3.0);
}

}  // namespace programme_ride
