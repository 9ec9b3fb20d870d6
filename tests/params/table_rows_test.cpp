// The rows' conversions and computations: RDS values through the encoder's
// getters and setters, the noise-gate band thresholds, the post-amplifier
// limit, integer and switch items over real fields, the warnings' answers,
// and enabled rules with several terms.
#include <gtest/gtest.h>

#include <string>

#include "clipper/clip.h"
#include "clipper/clip_coordinator.h"
#include "composite/composite_block_generator.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "dynamics/noise_gate.h"
#include "table_fixture.h"

using table_fixture::Table;

TEST(TableRows, NoiseGateBandThresholds) {
    struct Case { const char* total; const char* band; float threshold; };
    const Case cases[] = {
        {"1", "1", 40.96f},    // the defaults: 327.68 x 1 x 1 x 0.125
        {"0", "1", 0.1f},      // never below 0.1
        {"1", "0", 0.1f},
        {"10", "10", 4096.0f}, // both at their maxima
        {"2.5", "0.5", 51.2f},
    };
    for (const Case& c : cases) {
        Table t;
        NoiseGate& gate = *t.engine.noise_gate;
        for (int band = 1; band <= 7; ++band) EXPECT_FLOAT_EQ(gate.noise_threshold[band], 40.96f);
        t.from_file(13, c.total);
        t.from_file(220, c.band);  // band 3
        EXPECT_FLOAT_EQ(gate.noise_threshold[3], 40.96f) << "no threshold moves before the push";
        t.push();
        EXPECT_FLOAT_EQ(gate.noise_threshold[3], c.threshold) << c.total << " " << c.band;
        EXPECT_FLOAT_EQ(t.engine.noise_gate_band_level[3], t.real(220).value);
        EXPECT_EQ(gate.noise_threshold[0], 0.0f) << "band 0 is not the table's";
        EXPECT_EQ(t.engine.noise_gate_band_level[0], 1.0f);
    }
}

TEST(TableRows, PostAmplifierLimit) {
    Table t;
    FloatParam& post = t.real(7);
    BoolParam& limit = t.switch_item(540);
    EXPECT_EQ(post.maximum, 1.0f);
    post.set_value(1.0f);
    t.refresh();
    EXPECT_EQ(limit.value, 1) << "exactly 0 dB keeps the limit";
    limit.set_value(0);
    t.refresh();
    EXPECT_EQ(post.maximum, 10.0f);
    post.set_value(0.5f);
    limit.set_value(1);
    t.refresh();
    EXPECT_EQ(post.maximum, 1.0f);
    EXPECT_EQ(post.value, 0.5f);

    // A push of a post amplifier of 2.0 with the limit on writes both as they
    // stand and switches the item off; the next push writes the limit off.
    post.set_value(2.0f);
    t.push();
    EXPECT_EQ(t.engine.MainPosA, 2.0f);
    EXPECT_EQ(t.engine.MainPosL, 1);
    EXPECT_EQ(limit.value, 0);
    EXPECT_EQ(post.maximum, 10.0f);
    EXPECT_EQ(post.value, 2.0f) << "the value is not clamped";
    t.push();
    EXPECT_EQ(t.engine.MainPosL, 0);

    // 1.0001 switches the limit off in the same pass.
    Table u;
    u.real(7).set_value(1.0001f);
    u.registry.table_pass(u.engine, TablePassMode(2));
    EXPECT_EQ(u.switch_item(540).value, 0);
}

TEST(TableRows, ConversionsOfIntegerSwitchAndChoiceItemsOverOtherFields) {
    Table t;
    Clip& clip = *t.engine.clipper;
    clip.composite_strictness = 15.7f;
    clip.coordinator->preclip_performance = 0.5f;
    t.engine.AmAsymDr = 1;
    t.pull();
    EXPECT_EQ(t.integer(2161).value, 15);
    EXPECT_EQ(t.switch_item(2158).value, 1);
    EXPECT_EQ(t.choice(2172).key(), 1);
    t.push();
    EXPECT_EQ(clip.composite_strictness, 15.0f);
    EXPECT_EQ(clip.coordinator->preclip_performance, 1.0f);
    EXPECT_EQ(t.engine.AmAsymDr, 1);

    t.from_file(2172, "Top");
    t.from_file(2158, "0");
    t.push();
    EXPECT_EQ(t.engine.AmAsymDr, 0);
    EXPECT_EQ(clip.coordinator->preclip_performance, 0.0f);

    // An engine value that is no key leaves the item without an option.
    t.engine.AmAsymDr = 5;
    t.engine.composite_block_generator->ssb_type = 0;
    t.pull();
    EXPECT_EQ(t.choice(2172).index, -1);
    EXPECT_EQ(t.choice(2156).index, -1);
}

TEST(TableRows, RdsValuesPassThroughTheEncoder) {
    Table t;
    RdsEncoder& rds = *t.engine.rds_encoder;
    // Created from the encoder's defaults.
    EXPECT_EQ(t.integer(119).value, 0xFFFF);
    EXPECT_EQ(t.switch_item(122).value, 1);  // music
    EXPECT_EQ(t.switch_item(124).value, 1);  // compressed
    EXPECT_EQ(t.switch_item(544).value, 1);  // Windows-1252
    EXPECT_EQ(t.text(2218).text, default_rds_ps_text);
    EXPECT_EQ(t.text(2219).text, default_rds_radiotext);

    struct Case { int32_t id; const char* file_text; int32_t (*read)(RdsEncoder&); int32_t expected; };
    const Case cases[] = {
        {119, "70000", [](RdsEncoder& r) { return r.get_pi(); }, 65535},  // clamped to 0..65535
        {119, "4660", [](RdsEncoder& r) { return r.get_pi(); }, 0x1234},
        {117, "31", [](RdsEncoder& r) { return r.get_pty(); }, 31},
        {118, "1", [](RdsEncoder& r) { return int32_t(r.get_dynamic_pty()); }, 1},
        {125, "0", [](RdsEncoder& r) { return int32_t(r.get_radiotext_on()); }, 0},
        {544, "0", [](RdsEncoder& r) { return int32_t(r.get_cp1252()); }, 0},
        {120, "1", [](RdsEncoder& r) { return int32_t(r.get_tp()); }, 1},
        {121, "1", [](RdsEncoder& r) { return int32_t(r.get_ta()); }, 1},
        {122, "0", [](RdsEncoder& r) { return int32_t(r.get_music()); }, 0},
        {123, "1", [](RdsEncoder& r) { return int32_t(r.get_artificial_head()); }, 1},
        {124, "0", [](RdsEncoder& r) { return int32_t(r.get_compressed()); }, 0},
        {126, "0", [](RdsEncoder& r) { return int32_t(r.get_clock_time()); }, 0},
        {127, "0", [](RdsEncoder& r) { return r.get_af(0); }, 0},
        {128, "87.6", [](RdsEncoder& r) { return r.get_af(1); }, 1},
        {129, "107.9", [](RdsEncoder& r) { return r.get_af(2); }, 204},
        {130, "153", [](RdsEncoder& r) { return r.get_af(3); }, 215},   // the later of two equal texts
        {131, "801", [](RdsEncoder& r) { return r.get_af(4); }, 270},
        {151, "1602", [](RdsEncoder& r) { return r.get_af(24); }, 359},
        {132, "88.05", [](RdsEncoder& r) { return r.get_af(5); }, 0},   // no such option: unchanged
    };
    for (const Case& c : cases) {
        t.from_file(c.id, c.file_text);
        t.push();
        EXPECT_EQ(c.read(rds), c.expected) << c.id << " " << c.file_text;
        EXPECT_EQ(rds.group_source->channels[2].pi, rds.get_pi()) << "every channel";
    }
    EXPECT_EQ(rds.group_source->channels[2].cp1252_input, 1) << "the clock-time channel keeps its flag";

    // Texts: an empty one is kept as a single blank, which comes back.
    t.from_file(2218, "");
    t.text(2218).set_text("");
    t.push();
    EXPECT_EQ(rds.group_source->text(0), " ");
    t.pull();
    EXPECT_EQ(t.text(2218).text, " ");
    t.text(2219).set_text("30s:News/10s:Weather");
    t.push();
    EXPECT_EQ(rds.group_source->text(1), "30s:News/10s:Weather");
    // A text of 8192 characters reads back with 8191.
    std::string long_text(8192, 'x');
    t.text(2218).set_text(long_text.c_str());
    t.push();
    t.pull();
    EXPECT_EQ(t.text(2218).text.size(), 8191u);

    // The encoder's own changes come into the items.
    rds.set_af(7, 300);
    rds.set_pty(9);
    t.pull();
    EXPECT_EQ(t.choice(134).key(), 300);
    EXPECT_STREQ(t.choice(117).value_text(0), "9");
}

TEST(TableRows, RdsRulesFollowTheSwitchesThroughTheActiveTest) {
    Table t;
    t.engine.FmEnab = 1;
    t.engine.FmEncRds = 1;
    t.pull();
    t.refresh();
    EXPECT_TRUE(t.item(120).enabled);   // TP
    EXPECT_FALSE(t.item(121).enabled);  // TA waits for TP on
    EXPECT_TRUE(t.item(2219).enabled);  // RadioText on by default
    t.switch_item(120).set_value(1);
    t.refresh();
    EXPECT_TRUE(t.item(121).enabled);
    t.switch_item(114).set_value(0);    // RDS off
    t.refresh();
    for (int32_t id : {119, 2218, 117, 120, 121, 125, 2219, 127, 151, 10260}) EXPECT_FALSE(t.item(id).enabled) << id;
}

TEST(TableRows, EnabledRulesWithSeveralTerms) {
    // RF spectrum switch and composite clipper, from the FM switches.
    struct Case { uint8_t fm, stereo, pre, pre_out; bool rf; };
    const Case cases[] = {
        {1, 1, 0, 0, true}, {1, 1, 1, 0, false}, {1, 1, 1, 1, true}, {0, 1, 0, 0, false}, {1, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        Table t;
        t.engine.FmEnab = c.fm;
        t.engine.FmEncSte = c.stereo;
        t.engine.FmPreOn = c.pre;
        t.engine.FmPreOut = c.pre_out;
        t.pull();
        t.refresh();
        EXPECT_EQ(t.item(2168).enabled != 0, c.rf);
        EXPECT_EQ(t.item(10521).enabled, 0) << "the display follows the switch, which is off";
        EXPECT_FALSE(t.item(2151).enabled) << "composite clipping needs the clipper drive item";
        EXPECT_FALSE(t.item(2168).shown) << "the switch is never shown";
    }

    // Overdrive and its meter: RDS or stereo on, composite clipping off; the
    // meter from strictly above 1.01.
    Table t;
    t.engine.FmEnab = 1;
    t.engine.FmEncSte = 1;
    t.engine.FmOverdr = 1.01f;
    t.pull();
    t.refresh();
    EXPECT_TRUE(t.item(159).enabled);
    EXPECT_FALSE(t.item(10391).enabled);
    t.real(159).set_value(1.0101f);
    t.refresh();
    EXPECT_TRUE(t.item(10391).enabled);
    t.switch_item(2151).set_value(1);  // COMPOS on, though disabled: the active test says no
    t.refresh();
    EXPECT_TRUE(t.item(159).enabled);
    EXPECT_TRUE(t.item(2171).enabled);  // AM asymmetry

    // The declipper's cascade, in one pass.
    Table d;
    d.engine.DcEnable = 1;
    d.pull();
    d.refresh();
    EXPECT_TRUE(d.item(352).enabled);   // MP3 margin: MP3 on and one sample
    EXPECT_FALSE(d.item(372).enabled);  // long-term margin: "Either"
    d.from_file(371, "4");
    d.integer(353).set_value(0);
    d.registry.table_pass(d.engine, update_enabled);
    EXPECT_TRUE(d.item(372).enabled);
    EXPECT_FALSE(d.item(352).enabled);
    d.switch_item(367).set_value(0);  // tilt detection off: its details, not its section
    d.registry.table_pass(d.engine, update_enabled);
    for (int32_t id : {363, 366, 368, 369, 375}) EXPECT_FALSE(d.item(id).enabled) << id;
    EXPECT_TRUE(d.item(10407).enabled);
    d.switch_item(351).set_value(0);
    d.registry.table_pass(d.engine, update_enabled);
    for (int32_t id : {356, 1546, 353, 352, 367, 363, 366, 375, 354, 357, 10405, 10262, 386, 372, 382, 10392, 10157, 10159})
        EXPECT_FALSE(d.item(id).enabled) << id;
    for (int32_t id : {10149, 10151, 10152, 10150, 10155, 10153, 10154, 10156}) EXPECT_TRUE(d.item(id).enabled) << id;
}

TEST(TableRows, LabelsShowTheirValues) {
    Table t;
    struct Case { int32_t id; const char* value; const char* description; };
    const Case cases[] = {
        {450, nullptr, "BS412 Compressor upspeed|8.61385 dB/sec/6 dB"},
        {451, nullptr, "BS412 Compressor downspeed|9.42342 dB/sec/6 dB"},
        {453, "0.25", "Headroom|-0.25 dB"},
        {2170, nullptr, "Clip demodulated at|+1.58 dB (120%)"},
        {2160, "1.2", "Extra Composite clipper drive (Extra Composite Loudness)|+1.58 dB (1.20x)"},
        {2173, nullptr, "Asymmetry Sttength|125 %"},
        {373, nullptr, "Peak level measurement: Long term: Ignore loudest|0.31%"},
        {359, nullptr, "Sample definitely clipped if above| 97%"},
        {375, nullptr, "Max tilt adjustment per measurement|5.0 deg"},
        {159, "1.2", "FM composite limiter overdrive|120%"},
        {218, nullptr, "Band 1 noise level|-40.00 dB (1.00%)"},  // 0 dB is 100 % of full scale
        {13, "100", "Total noise level|+0.00 dB (100.00%)"},  // a file value beyond the limit 10 is kept
    };
    for (const Case& c : cases) {
        if (c.value) t.from_file(c.id, c.value);
        EXPECT_STREQ(t.item(c.id).description(0), c.description) << c.id;
    }
    EXPECT_STREQ(t.item(119).display_text(), "ffff");
}

TEST(TableRows, WarningsTakeAndHandBackTheirAnswers) {
    Table t;
    t.engine.GlobWLoL = 1;
    t.pull();
    auto& low_latency = dynamic_cast<WarningItem&>(t.item(10430));
    EXPECT_EQ(low_latency.suppressed(), 1);
    EXPECT_EQ(dynamic_cast<WarningItem&>(t.item(10434)).suppressed(), 0);
    EXPECT_EQ(dynamic_cast<WarningItem&>(t.item(10433)).suppressed(), 0);

    auto& bands = dynamic_cast<WarningItem&>(t.item(10501));
    t.push();
    EXPECT_EQ(t.switch_item(1883).value, 0) << "no trigger, no answer";
    bands.set_suppressed(1);
    bands.trigger = 1;
    t.push();
    EXPECT_EQ(t.switch_item(1883).value, 1);
    EXPECT_EQ(t.engine.GlobMBRS, 0) << "the switch's own row passed before the warning";
    t.switch_item(1883).set_value(0);
    t.push();
    EXPECT_EQ(t.switch_item(1883).value, 0) << "the trigger was taken once";
    for (int32_t id : {10431, 10429, 10430, 10428, 10434, 10432, 10433, 10520, 10501}) EXPECT_FALSE(t.item(id).shown);
}

TEST(TableRows, ShownRuleOfTheRdsStatusOnProcessing) {
    Table t;
    // The alias on "Processing" is the second alias of 10260.
    ParamItem* alias = nullptr;
    for (int32_t i = t.registry.index_of(10177); i < t.registry.item_count(); ++i) {
        ParamItem* item = t.registry.item_at_index(i);
        if (item->type_code == type_alias_item && item->id == 10260) { alias = item; break; }
    }
    ASSERT_NE(alias, nullptr);
    t.registry.table_pass(t.engine, update_shown);
    EXPECT_FALSE(alias->shown);
    t.engine.FmEnab = t.engine.FmEncRds = 1;
    t.pull();
    t.refresh();
    EXPECT_FALSE(alias->shown) << "only the shown pass changes it";
    t.registry.table_pass(t.engine, update_shown);
    EXPECT_TRUE(alias->shown);
    // The page "Levels" stays hidden whatever pass runs.
    for (TablePassMode mode : {update_shown, apply_ui_level_pass, engine_to_items}) {
        t.registry.table_pass(t.engine, mode);
        EXPECT_FALSE(t.item(10193).shown);
    }
}
