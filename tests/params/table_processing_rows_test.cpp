// The rows of the processing pages from natural dynamics to the Advanced
// Clipper and of the frame pages: the band-frequency order, the linked band
// speeds, the band clip guard, release times shown through the
// aggressiveness, conversions between items and stage fields, enabled rules
// and the frame pages' shown rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clipper/clip.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/final_limiter.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/natural_dynamics.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/fft_equalizer.h"
#include "table_fixture.h"

using table_fixture::Table;

namespace {

// Item ids used by several tests.
constexpr int32_t classic_frequency = 319;  // + band 1..10
constexpr int32_t classic_attack = 44;      // + band
constexpr int32_t classic_decay = 54;       // + band
constexpr int32_t classic_clip = 64;        // + band
constexpr int32_t multiband_frequency = 833;  // + band index 0..8
constexpr int32_t multiband_band_count = 10483;

}  // namespace

TEST(TableProcessingRows, FrequencyOrderMovesOnlyTheChangedBand) {
    struct Case {
        const char* what;
        int32_t id;
        float value;
        std::function<void(Table&)> setup;  // neighbours' values, band count
        float expected;
        bool alert;
    };
    const Case cases[] = {
        // Classic multiband: between both neighbours (band 4 is 344.5, band 6 1378.1 Hz).
        {"classic above its upper neighbour", classic_frequency + 5, 2000.0f, nullptr, 1378.125f, true},
        {"classic below its lower neighbour", classic_frequency + 5, 100.0f, nullptr, 344.53125f, true},
        {"classic in order", classic_frequency + 5, 1000.0f, nullptr, 1000.0f, false},
        {"classic band 1 has no lower neighbour", classic_frequency + 1, 1.0f, nullptr, 1.0f, false},
        {"classic band 10 has no upper neighbour", classic_frequency + 10, 23000.0f, nullptr, 23000.0f, false},
        {"classic at its upper neighbour with the lower one above it: not moved, no alert", classic_frequency + 5,
         1378.125f, [](Table& t) { t.real(classic_frequency + 4).value = 2000.0f; }, 1378.125f, false},
        // Multiband: the band count of the pass is 0, so only the lower bound.
        {"multiband below its lower neighbour", multiband_frequency + 2, 100.0f, nullptr, 150.0f, true},
        {"multiband above its upper neighbour stays", multiband_frequency + 2, 5000.0f, nullptr, 5000.0f, false},
        {"multiband with a band count held by a host", multiband_frequency + 2, 5000.0f,
         [](Table& t) { t.integer(multiband_band_count).set_value(9); }, 2000.0f, true},
        {"multiband last band of the count", multiband_frequency + 8, 30000.0f,
         [](Table& t) { t.integer(multiband_band_count).set_value(9); }, 30000.0f, false},
        // Bass boost: gaps of 50 Hz and the input filter below the output filter.
        {"bass boost start below its end", 247, 100.0f, nullptr, 70.0f, true},
        {"bass boost start limit never below 0", 247, 10.0f, [](Table& t) { t.real(248).set_value(20.0f); }, 0.0f, true},
        {"bass boost end above its start", 248, 30.0f, nullptr, 50.0f, true},
        {"bass boost end at most the harmonics start", 248, 200.0f, nullptr, 120.0f, true},
        {"harmonics start above the boost end", 249, 100.0f, nullptr, 120.0f, true},
        {"harmonics start below the harmonics end", 249, 240.0f, nullptr, 200.0f, true},
        {"harmonics end above the harmonics start", 250, 150.0f, nullptr, 170.0f, true},
        {"harmonics end in order", 250, 400.0f, nullptr, 400.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        if (c.setup) c.setup(t);
        t.forget_changes();
        const std::vector<float> before = [&] {
            std::vector<float> v;
            for (int32_t id = classic_frequency + 1; id <= classic_frequency + 10; ++id) v.push_back(t.real(id).value);
            return v;
        }();
        t.real(c.id).set_value(c.value);
        t.pass(keep_frequency_order);
        EXPECT_EQ(t.real(c.id).value, c.expected);
        EXPECT_EQ(t.item(c.id).take_alert(2), c.alert);
        // The neighbours never move.
        for (int32_t id = classic_frequency + 1; id <= classic_frequency + 10; ++id)
            if (id != c.id) {
                EXPECT_EQ(t.real(id).value, before[id - classic_frequency - 1]) << id;
            }
        // Without a new change the next pass leaves everything alone.
        t.forget_changes();
        t.pass(keep_frequency_order);
        EXPECT_EQ(t.real(c.id).value, c.expected);
        EXPECT_FALSE(t.item(c.id).take_alert(2));
    }

    // An unchanged band is never moved, even when it is out of order.
    Table t;
    t.real(classic_frequency + 3).value = 5.0f;  // below band 2, flags left clear
    t.forget_changes();
    t.pass(keep_frequency_order);
    EXPECT_EQ(t.real(classic_frequency + 3).value, 5.0f);
}

TEST(TableProcessingRows, LinkedBandSpeedsCopyTheLastChange) {
    for (const int32_t link : {88, 89}) {
        const int32_t base = link == 88 ? classic_attack : classic_decay;
        SCOPED_TRACE(link);
        Table t;
        t.forget_changes();
        // Links off: speed changes stay where they are and keep their flags.
        t.real(base + 3).set_value(0.01f);
        t.pass(TablePassMode(2));
        EXPECT_EQ(t.real(base + 4).value, t.real(base + 5).value);
        EXPECT_NE(t.real(base + 4).value, 0.01f);
        EXPECT_TRUE(t.item(base + 3).take_changed(9));

        // The first pass after the link was switched on takes the switch's
        // own change and copies nothing.
        t.switch_item(link).set_value(1);
        t.real(base + 3).set_value(0.02f);
        t.pass(TablePassMode(2));
        EXPECT_NE(t.real(base + 4).value, 0.02f);
        // Later changes go to all ten bands; the last changed band wins.
        t.real(base + 2).set_value(0.03f);
        t.real(base + 7).set_value(0.04f);
        t.pass(update_enabled);
        for (int j = 1; j <= 10; ++j) EXPECT_EQ(t.real(base + j).value, 0.04f) << j;
        // The other link's speeds are untouched.
        const int32_t other = base == classic_attack ? classic_decay : classic_attack;
        EXPECT_NE(t.real(other + 1).value, 0.04f);
    }
}

TEST(TableProcessingRows, BandClipGuard) {
    Table t;
    t.engine.MbEnable = 1;
    t.pull();
    t.item(classic_clip + 4).set_from_text(0, "-1");  // a preset's text: not brought within the limits
    // From a file, the warning names what a negative position is used as.
    const FileTextVerdict negative = t.item(classic_clip + 3).set_from_file_text(0, "-0.5");
    EXPECT_EQ(negative.kind, FileTextVerdict::replaced_below_minimum);
    EXPECT_EQ(negative.used, "20");
    EXPECT_EQ(t.item(classic_clip + 2).set_from_file_text(0, "0").kind, FileTextVerdict::below_minimum);
    t.from_file(classic_clip + 5, "19.99");
    t.from_file(classic_clip + 6, "20");
    t.pass(TablePassMode(2));  // the guard runs in every pass
    EXPECT_EQ(t.real(classic_clip + 4).value, 20.0f);
    EXPECT_EQ(t.real(classic_clip + 3).value, 20.0f);
    EXPECT_EQ(t.real(classic_clip + 2).value, 0.0f);
    EXPECT_FALSE(t.enabled(classic_clip + 4));
    t.refresh();
    EXPECT_FALSE(t.enabled(classic_clip + 4));
    EXPECT_TRUE(t.enabled(classic_clip + 5));
    EXPECT_FALSE(t.enabled(classic_clip + 6));
    EXPECT_TRUE(t.enabled(classic_clip + 7));
    t.switch_item(90).set_value(0);  // band clipping off
    t.refresh();
    EXPECT_FALSE(t.enabled(classic_clip + 5));
    t.push();
    EXPECT_EQ(t.engine.classic_multiband->band_clip_factor[3], 20.0f);
}

TEST(TableProcessingRows, ReleaseTimesShownThroughTheAggressiveness) {
    struct Case {
        int32_t aggressiveness_id;
        const char* aggressiveness;
        int32_t id;
        float value;
        const char* description;
    };
    const Case cases[] = {
        {1885, "2", 1264, 50.0f, "Release (time to raise 10 dB)|25.00 ms"},
        {1885, "2", 1533, 25.0f, "Release hold time|12.50 ms"},
        {1885, "2", 1265, 4.0f, "Attack (time to drop 86%)|4.00 ms"},
        {1885, "0.005", 1264, 50.0f, "Release (time to raise 10 dB)|5000.00 ms"},  // factor 100, not 200
        {1888, "0", 554, 250.0f, "Release (time to raise 10 dB)|25000.00 ms"},
        {1888, "2", 824, 25.0f, "Release hold time|12.50 ms"},
        {1888, "2", 555, 4.0f, "Attack (time to drop 86%)|4.00 ms"},
        {1891, "0.5", 1805, 1.0f, "Release Times multiplier|x2.00"},
        {1891, "0.5", 1882, 1.0f, "Release hold Times multiplier|x2.00"},
        {1891, "0.5", 1804, 1.0f, "Attack Times multiplier|x1.00"},
        {1891, "-1", 1805, 1.0f, "Release Times multiplier|x100.00"},
    };
    for (const Case& c : cases) {
        Table t;
        t.item(c.aggressiveness_id).set_from_text(0, c.aggressiveness);
        t.real(c.id).set_value(c.value);
        t.pass(update_enabled);  // any pass sets the multipliers
        EXPECT_STREQ(t.item(c.id).description(0), c.description) << c.id;
        EXPECT_EQ(t.real(c.id).value, c.value) << "the value itself is not scaled";
    }

    // The band speeds carry the global multipliers, the release ones also the factor.
    Table t;
    t.from_file(1805, "2");   // release multiplier
    t.from_file(1804, "0.5"); // attack multiplier
    t.real(923).set_value(100.0f);
    t.real(913 + 4).set_value(10.0f);
    t.pass(update_enabled);
    EXPECT_STREQ(t.item(923).description(1), "Release|200.00 ms");
    EXPECT_STREQ(t.item(917).description(1), "Attack|5.00 ms");
    EXPECT_STREQ(t.item(923).value_text(0), "100");
}

TEST(TableProcessingRows, ConversionsBetweenItemsAndStageFields) {
    Table t;
    Engine& e = t.engine;
    Clip& clip = *e.clipper;

    // The clipper drive: the engine keeps drive - 1.
    EXPECT_EQ(t.real(8).value, 1.0f);
    t.real(8).set_value(4.0f);
    t.push();
    EXPECT_EQ(e.clip_drive_extra, 3.0f);
    t.real(8).set_value(0.25f);
    t.push();
    EXPECT_EQ(e.clip_drive_extra, -0.75f);
    t.pass(update_enabled);
    EXPECT_EQ(e.clip_drive_extra, -0.75f);
    e.clip_drive_extra = 1e-8f;  // below the float step near 1.0
    t.pass(update_shown);
    EXPECT_EQ(e.clip_drive_extra, 0.0f);
    t.from_file(8, "5");  // a file value beyond the limits is used as it is
    t.push();
    EXPECT_EQ(e.clip_drive_extra, 4.0f);

    // Whole numbers the clipper keeps as floats: truncated toward zero.
    clip.strictness = 6.9f;
    clip.deep_bass_boost_edge = 80.7f;
    clip.deep_bass_end_edge = -0.5f;
    clip.tone_width_limit = 4.2f;
    clip.bass_clip_strictness = 7;
    t.pull();
    EXPECT_EQ(t.integer(397).value, 6);
    EXPECT_EQ(t.integer(395).value, 80);
    EXPECT_EQ(t.integer(396).value, 0);
    EXPECT_EQ(t.integer(398).value, 4);
    EXPECT_EQ(t.integer(409).value, 7);
    t.push();
    EXPECT_EQ(clip.strictness, 6.0f);
    EXPECT_EQ(clip.deep_bass_boost_edge, 80.0f);
    EXPECT_EQ(clip.deep_bass_end_edge, 0.0f);
    t.from_file(396, "500");
    t.push();
    EXPECT_EQ(clip.deep_bass_end_edge, 400.0f);

    // A real field used as a switch.
    e.agc->mono_peak_removal = 0.5f;
    t.pull();
    EXPECT_EQ(t.switch_item(339).value, 1);
    t.push();
    EXPECT_EQ(e.agc->mono_peak_removal, 1.0f);
    t.switch_item(339).set_value(0);
    t.push();
    EXPECT_EQ(e.agc->mono_peak_removal, 0.0f);

    // Detection types: option keys in the compressor fields.
    EXPECT_EQ(t.choice(1532).key(), 1);  // the post-AGC compressor detects RMS
    EXPECT_EQ(t.choice(822).key(), 0);
    t.from_file(873 + 2, "RMS");
    t.from_file(822, "rms");  // no custom values: an unknown text changes nothing
    t.push();
    EXPECT_EQ(e.fft_multiband->mb_bands[2]->detection_type, 1);
    EXPECT_EQ(e.singleband_compressor_2->detection_type, 0);
    e.post_agc_compressor->detection_type = 5;
    t.pull();
    EXPECT_EQ(t.choice(1532).index, -1);

    // Band families reach their own band only; the names carry the band
    // numbers as the file format has them.
    struct Family { int32_t id; const char* name; const char* text; std::function<float()> field; };
    const Family families[] = {
        {485, "Expected maximum volume - Band 9", "1234", [&] { return e.natural_dynamics->expected_max_volume[8]; }},
        {29, "Attack speed - Band 1", "0.001", [&] { return e.agc->band_up_speed[0]; }},
        {32, "Decay speed - Band 3", "0.002", [&] { return e.agc->band_down_speed[1]; }},
        {320, "Center frequency - Band -1", "40", [&] { return e.classic_multiband->band_frequency[0]; }},
        {329, "Center frequency - Band 8", "16000", [&] { return e.classic_multiband->band_frequency[9]; }},
        {841, "Center frequency band 9", "21000", [&] { return e.fft_multiband->band_frequency[8]; }},
        {991, "Steepness left band 9", "40", [&] { return e.fft_multiband->slope_from[8]; }},
        {1273, "Dynamic release to 0 dB", "0.5", [&] { return e.post_agc_compressor->release_target_pull; }},
    };
    for (const Family& f : families) {
        EXPECT_STREQ(t.item(f.id).name(0), f.name);
        t.from_file(f.id, f.text);
        t.push();
        EXPECT_EQ(f.field(), std::strtof(f.text, nullptr)) << f.name;
    }
    EXPECT_EQ(e.natural_dynamics->expected_max_volume[7], 2261.6f);
    EXPECT_EQ(e.post_agc_compressor->dynamic_release, 1.0f) << "1272 shares the key, not the field";

    // The pass's band count: no file, automation or slider changes it.
    t.from_file(multiband_band_count, "7");
    t.item(multiband_band_count).set_from_automation(0, 1.0);
    EXPECT_EQ(t.integer(multiband_band_count).value, 0);
    EXPECT_FALSE(t.item(multiband_band_count).saved);
}

TEST(TableProcessingRows, CurvesGoOverWholeWithTheirChangeCounter) {
    Table t;
    FftEqualizer& eq = *t.engine.equalizer;
    CurveParam& item = t.curve(1004);
    item.set_from_text(100, "3.5");
    item.set_from_text(101, "-2");
    t.push();
    EXPECT_EQ(eq.curve.values[100], 3.5f);
    EXPECT_EQ(eq.curve.values[101], -2.0f);
    EXPECT_EQ(eq.curve.change_counter, item.points()->change_counter);
    const int32_t counter = eq.curve.change_counter;
    t.push();  // nothing changed: the stage keeps its record and does not rebuild
    EXPECT_EQ(eq.curve.change_counter, counter);
    t.forget_changes();
    t.pull();
    EXPECT_FALSE(item.take_changed(2));

    // The side chains of the compressors and the AGC's detector are bound the same way.
    t.curve(1275).set_from_text(0, "6");
    t.curve(565).set_from_text(255, "-6");
    t.curve(1548).set_from_text(10, "1");
    t.switch_item(1547).set_value(1);
    t.push();
    EXPECT_EQ(t.engine.post_agc_compressor->peq_curve.values[0], 6.0f);
    EXPECT_EQ(t.engine.singleband_compressor_2->peq_curve.values[255], -6.0f);
    EXPECT_EQ(t.engine.agc->rms_head->own_curve.values[10], 1.0f);
    EXPECT_EQ(t.engine.agc->rms_head->own_curve.change_counter, t.curve(1548).points()->change_counter);
    EXPECT_EQ(t.engine.agc->rms_head->curve_flag, 1);
    t.engine.agc->rms_head->curve_flag = 0;
    t.pull();
    EXPECT_EQ(t.switch_item(1547).value, 0);
}

TEST(TableProcessingRows, EnabledRules) {
    struct Case {
        const char* what;
        std::function<void(Engine&)> engine_setup;  // before the items take the engine's values
        std::vector<int32_t> enabled, disabled;
    };
    const Case cases[] = {
        {"natural dynamics off", nullptr, {469, 10210, 10211}, {470, 471, 472, 476, 477, 494, 10087, 10088, 10089}},
        {"natural dynamics on", [](Engine& e) { e.NdEnable = 1; }, {470, 477, 494, 10089}, {}},
        {"AGC with one band", [](Engine& e) { e.AgEnable = 1; e.agc->band_count = 1; },
         {29, 31, 256, 10035, 10038}, {30, 32, 378, 10036, 10037, 255, 270, 291, 271}},
        {"AGC with two bands", [](Engine& e) { e.AgEnable = 1; },
         {10036, 255, 270, 291}, {30, 32, 378, 10037, 271}},
        {"AGC with three bands", [](Engine& e) { e.AgEnable = 1; e.agc->band_count = 3; },
         {30, 32, 378, 10037, 271}, {431}},  // BS412 preparation needs the limiter too
        {"AGC gate meter without a gate", [](Engine& e) { e.AgEnable = 1; e.agc->gating_level = 0.0f; }, {}, {10038}},
        {"AGC prepared for BS412", [](Engine& e) { e.AgEnable = 1; e.FmEnab = 1; e.B412On = 1; }, {431}, {}},
        {"side chain curve follows its switch through the AGC",
         [](Engine& e) { e.AbEnab = 1; }, {10134, 10486}, {340, 341, 10278, 1547, 1548}},
        {"post-AGC compressor off", nullptr, {1532, 10506, 10454, 1260}, {1261, 1885, 1808, 1809, 1275}},
        {"loud burst values follow their switch", [](Engine& e) { e.PACEnab = 1; }, {1808, 1262}, {1809, 1854, 1850, 1851}},
        {"azimuth off leaves the stereo sections off", [](Engine& e) { e.StBoosEn = 1; e.StImagEn = 1; },
         {242, 16, 10147, 10148}, {10267, 10268, 10269, 17, 10254}},
        {"band coupling off frees nothing", [](Engine& e) { e.Mb3Enab = 1; e.fft_multiband->band_coupling = 0.0f; },
         {1879}, {1880, 1881}},
        {"five multiband bands", [](Engine& e) { e.Mb3Enab = 1; },
         {10468, 1539, 837, 907, 897, 1814, 857, 10463, 10488, 10491, 10475, 10477, 1880},
         {10469, 1540, 838, 908, 898, 1815, 858, 10483, 984, 993, 1825}},  // steepness: band count of the pass is 0
        {"multiband on locks the classic one", [](Engine& e) { e.Mb3Enab = 1; e.MbEnable = 1; },
         {10090}, {33, 10093, 10094, 10091, 34, 320, 10024}},
        {"classic multiband voice protection and total limit", [](Engine& e) { e.MbEnable = 1; },
         {455, 456, 85, 90, 10095}, {94, 95, 75}},
        {"classic total limit below 1", [](Engine& e) { e.MbEnable = 1; e.classic_multiband->total_soft_limit = 0.9f; },
         {94, 95}, {}},
        {"high-pass at 0 Hz", [](Engine& e) { e.BpEnable = 1; e.output_filter->highpass_frequency = 0.0f; },
         {100, 99, 1884}, {243, 379, 407, 408}},
        {"phase linear high-pass has no order", [](Engine& e) { e.BpEnable = 1; e.BpPlMode = 1; }, {243, 407, 408}, {379}},
        {"low latency look values at 2048 samples", [](Engine& e) { e.PrEnable = 1; e.GlobLate = 11; },
         {258, 10253}, {332, 333}},
        {"low latency look values at 1024 samples", [](Engine& e) { e.PrEnable = 1; e.GlobLate = 10; }, {332, 333}, {}},
        {"singleband 2 locks the classic one", [](Engine& e) { e.Si2Enab = 1; e.SiEnab = 1; e.SiAgc = 1; },
         {822, 10444}, {281, 282, 287, 10111, 10114, 288, 283, 1807}},
        {"classic singleband normal style", [](Engine& e) { e.SiEnab = 1; }, {10113, 283, 286}, {288, 289}},
        {"classic singleband RMS style", [](Engine& e) { e.SiEnab = 1; e.SiAgc = 1; }, {288, 447, 10114}, {10113, 283}},
        {"singleband 2 detection stays enabled", nullptr, {822}, {1887, 1806, 565}},
        {"Advanced Clipper off", nullptr, {539, 349, 10127, 10126, 10121},
         {8, 10034, 10125, 10518, 441, 262, 419, 10277, 436, 397, 389, 420, 409, 10276, 465, 434, 10065, 2161}},
        {"Advanced Clipper on", [](Engine& e) { e.LdEnab = 1; },
         {8, 10125, 10518, 397, 389, 404, 420, 409, 440, 10276, 465}, {2161, 280, 213, 434, 435, 2164}},
        {"composite clipping takes the strictness", [](Engine& e) {
             e.LdEnab = 1; e.FmEnab = 1; e.FmEncSte = 1; e.COMPOS = 1; },
         {2161, 434}, {397, 404, 280, 278, 279, 349, 10128}},
        {"strictness 6 hides stronger clipping", [](Engine& e) { e.LdEnab = 1; e.clipper->strictness = 6.0f; }, {}, {280}},
        {"strictness 5 allows it", [](Engine& e) { e.LdEnab = 1; e.clipper->strictness = 5.0f; }, {280}, {}},
        {"bass distortion protection off", [](Engine& e) { e.LdEnab = 1; e.clipper->bass_protection = 0; },
         {420, 10067}, {409, 395, 311, 10276, 440, 410}},
        {"Pellarmask with the stereo encoder", [](Engine& e) {
             e.LdEnab = 1; e.FmEnab = 1; e.LdPellar = 1; e.FmEncSte = 1; },
         {434}, {435, 2164}},
        {"Pellarmask without an encoder", [](Engine& e) { e.LdEnab = 1; e.FmEnab = 1; e.LdPellar = 1; }, {435}, {2164}},
        {"pre-limiter follows the final limiter", [](Engine& e) { e.final_limiter->FiLiPrOn = 1; }, {105, 10121}, {204, 205}},
        {"frame: FM display needs FM", nullptr, {10388, 10327, 10353, 10358}, {10252, 10328, 10478}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        if (c.engine_setup) c.engine_setup(t.engine);
        t.pull();
        t.refresh();
        for (int32_t id : c.enabled) EXPECT_TRUE(t.enabled(id)) << id;
        for (int32_t id : c.disabled) EXPECT_FALSE(t.enabled(id)) << id;
        // The refresh settles: one more pass changes nothing.
        const std::vector<uint8_t> flags = table_fixture::enabled_flags(t.registry);
        t.pass(update_enabled);
        for (int32_t i = 0; i < t.registry.item_count(); ++i)
            ASSERT_EQ(t.registry.item_at_index(i)->enabled, flags[i]) << "position " << i;
    }
}

TEST(TableProcessingRows, ShownRulesAndLayoutNumbers) {
    Table t;
    // The natural dynamics page follows the configuration override's value.
    EXPECT_FALSE(t.item(10210).shown);
    t.switch_item(531).set_value(1);
    t.pass(TablePassMode(2));
    EXPECT_TRUE(t.item(10210).shown);
    EXPECT_TRUE(t.item(10211).shown);
    EXPECT_FALSE(t.item(14).shown) << "the stereo switch is never shown";

    // Burst protection columns follow the user-interface level, in the level pass only.
    struct Level { int32_t level; int32_t columns; };
    for (const Level& l : {Level{-1, 3}, Level{2, 3}, Level{3, 4}, Level{4, 6}, Level{100, 6}}) {
        t.registry.ui_level = l.level;
        t.pass(apply_ui_level_pass);
        EXPECT_EQ(dynamic_cast<SectionButton&>(t.item(10491)).column_count, l.columns) << l.level;
        t.pass(update_enabled);
        EXPECT_EQ(dynamic_cast<SectionButton&>(t.item(10491)).column_count, l.columns) << l.level;
    }

    // Frame pages with the panel band count 0: the classic multiband meters,
    // the multiband ones registered but hidden; the singleband group of the
    // compressor in use.
    int classic_shown = 0, multiband_hidden = 0;
    for (int32_t i = 0; i < t.registry.item_count(); ++i) {
        ParamItem* p = t.registry.item_at_index(i);
        if (p->type_code != type_alias_item) continue;
        if (p->id >= 10024 && p->id <= 10033 && p->shown) ++classic_shown;
        if (p->id >= 10464 && p->id <= 10472 && !p->shown) ++multiband_hidden;
    }
    EXPECT_EQ(classic_shown, 20);
    EXPECT_EQ(multiband_hidden, 18);
    EXPECT_EQ(t.item(10024).type_code, type_stereo_meter_display) << "aliases never take an id";
    EXPECT_FALSE(t.item(10352).shown);
    EXPECT_TRUE(t.item(10451).shown);
    t.switch_item(281).set_value(1);  // classic singleband on
    t.pass(TablePassMode(2));
    EXPECT_TRUE(t.item(10352).shown);
    EXPECT_FALSE(t.item(10451).shown);

    // The shown pass sizes the timed displays by what the transmitter shows.
    t.pass(update_shown);
    EXPECT_EQ(t.item(10388).width, 1800);
    EXPECT_FALSE(t.item(10252).shown);
    t.engine.FmEnab = 1;
    t.pull();
    t.pass(update_shown);
    EXPECT_EQ(t.item(10388).width, 1200);
    EXPECT_TRUE(t.item(10252).shown);
    EXPECT_FALSE(t.item(10327).shown);
}

TEST(TableProcessingRows, LabelsShowTheirValues) {
    Table t;
    struct Case { int32_t id; const char* value; const char* description; const char* display; };
    const Case cases[] = {
        {27, nullptr, "AGC Target output level|-7.92 dB ( 35000)", "35000"},  // negative decimals: none shown
        {274, nullptr, "Gating level|-44.61 dB (    512)", "512"},
        {432, nullptr, "Sudden volume jump protection: Threshold| 8.79 dB (1.75)", "1.75"},  // no reference: value + 1
        {444, nullptr, "Allow louder female voices|1.21 dB (0.15)", "0.15"},
        {341, nullptr, "Target output level|+1.58 dB (1.20x)", "1.20"},
        {1262, nullptr, "Threshold level relative to AGC|3.52 dB (x1.50)", "1.50"},
        {1266, nullptr, "Gate level|-36.12 dB (512)", "512"},
        {1268, nullptr, "Limit level|+36.12 dB (2097152)", "2097152"},
        {486, "1.5", "Band 1 Maximum boost|150%", "150"},
        {23, "0.5", "Phase shift| +90 deg", "90"},
        {205, nullptr, "Pre-limiter volume|175%", "175"},
        {443, nullptr, "Highs priority|0.42 dB (5.0%)", "5.0"},
        {8, nullptr, "Clipper drive (Loudness)|+0.00 dB (1.00x)", "1.00"},
        {64 + 1, nullptr, "Clp 1|+9.54 dB", nullptr},  // its short label
    };
    for (const Case& c : cases) {
        if (c.value) t.item(c.id).set_from_text(0, c.value);
        EXPECT_STREQ(t.item(c.id).description(c.id == 65 ? 1 : 0), c.description) << c.id;
        if (c.display) {
            EXPECT_STREQ(t.item(c.id).display_text(), c.display) << c.id;
        }
    }
    EXPECT_STREQ(t.item(320).description(1), "Frq 1|43 Hz");
    EXPECT_STREQ(t.item(1004).name(255), "PEQ 23281 Hz");
}
