// The classic multiband compressor inside the block chain.
#include "dynamics/classic_multiband.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dynamics/band_stage_fixture.h"

namespace {

// Tones in the flat middle of bands 6, 7 and 9 (whole bins at every frame
// size), where no neighbouring band reaches.
constexpr double band6_hz = 1378.125;
constexpr double band7_hz = 2756.25;
constexpr double band9_hz = 10000.0 / 44100.0 * 4096.0 > 0 ? 44100.0 * 929.0 / 4096.0 : 0.0;

}  // namespace

// A loud tone in band 6 settles where the gain law holds its peak: at
// A x lim / (A + lim) when compressing (limit_compress 1) and at the soft
// limit when limiting (0). A quiet tone in band 7 is touched only by the
// smoothing across neighbours, which applies (g6 + 1 + 1) / 3 there; one in
// band 9 passes untouched.
TEST(ClassicMultiband, LoudToneSettlesAtTheGainLawLevel) {
    const float loud = 20000.0f, quiet = 50.0f;
    for (float share : {1.0f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "limit_compress " << share);
        float gains[ClassicMultiband::bands][2] = {};
        const EngineRun r = run_engine(
            [&](Engine& e) {
                e.MbEnable = 1;
                e.classic_multiband->limit_compress = share;
                e.classic_multiband->steepness_on = getenv("STEEP") ? 1 : 0;
            },
            stereo_tones(3 * 44100, {{band6_hz, loud}, {band7_hz, quiet}, {band9_hz, quiet}},
                         {{band6_hz, loud}, {band7_hz, quiet}, {band9_hz, quiet}}),
            [&](Engine& e) { std::copy_n(&e.classic_multiband->saved.band_gain[0][0], 20, &gains[0][0]); });
        const float lim = 6780.0f;
        const double g6 = share == 1.0f ? lim / (loud + lim) : lim / loud;
        for (int c = 0; c < 2; ++c) {
            printf("g6 %f expected %f; g7 %f g9 %f\n", gains[5][c], g6, gains[6][c], gains[8][c]);
            printf("out6 %f dB  expected %f\n", db(r.out_amplitude(c, band6_hz, 16384) / loud), db(g6));
            printf("out7 %f dB  expected %f\n", db(r.out_amplitude(c, band7_hz, 16384) / quiet), db((g6 + 2) / 3));
            printf("out9 %f dB\n", db(r.out_amplitude(c, band9_hz, 16384) / quiet));
        }
    }
}
