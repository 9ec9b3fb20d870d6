// The value items: text forms, display and description texts, automation and
// slider mappings, limits and change flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <string>

#include "params/choice_params.h"
#include "params/curve_param.h"
#include "params/numeric_params.h"
#include "params/text_param.h"

namespace {

// One set of text buffers shared by every item these tests build. Each constructor below takes its
// address, so the texts one item returns may live there only until the next item writes.
ItemTextBuffers buffers;

// True only when each of the observer_count flags is nonzero. The tests use it after a change to
// check that every observer was told, not just the first.
bool all_raised(const uint8_t (&flags)[observer_count]) {
    for (uint8_t f : flags)
        if (!f) return false;
    return true;
}

// True only when no observer's flag is set. The tests use it to prove that a setter given the
// value an item already holds raises nothing.
bool none_raised(const uint8_t (&flags)[observer_count]) {
    for (uint8_t f : flags)
        if (f) return false;
    return true;
}

// Takes the value flag of each observer. As the change-flag test shows, a take lowers the flag, so
// checks made after this start from none raised.
void clear(ParamItem& item) {
    for (int o = 0; o < observer_count; ++o) item.take_changed(o);
}

// A real item with id 1 and limits min..max. The 1.0 after max is the automation divisor, the slot
// the automation test fills with 2. The label's %.3f makes descriptions show three decimals of the
// value times `multiplier`.
FloatParam real(float min, float max, float value, int decimals = 2, float exponent = 1.0f,
                float multiplier = 1.0f) {
    return FloatParam(&buffers, 1, min, max, 1.0f, value, decimals, exponent, "Key", "Section",
                      "Name", Labels{"Value|%.3f"}, multiplier);
}

}  // namespace

// Passing null first and then two texts gives a count of 3: the count reaches the last text given,
// and the null becomes an empty text. A label longer than 128 characters is cut to 128.
TEST(ItemBase, DescriptionRecordCountsUpToTheLastTextGiven) {
    DescriptionRecord r;
    r.set(nullptr, "second|%s", "third|%s");
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.texts[0], "");
    EXPECT_EQ(r.texts[2], "third|%s");
    DescriptionRecord s{"only|%d"};
    EXPECT_EQ(s.count, 1);
    std::string long_label(200, 'x');
    s.set(long_label.c_str());
    EXPECT_EQ(s.texts[0].size(), 128u);
}

// Short settings keys are cut to eight characters, and a null key gives an empty one.
TEST(ItemBase, ShortKeysKeepAtMostEightCharacters) {
    EXPECT_EQ(copy_ini_key("LdBsClSt"), "LdBsClSt");
    EXPECT_EQ(copy_ini_key("LdBsClStXY"), "LdBsClSt");
    EXPECT_EQ(copy_ini_key(nullptr), "");
}

// Setting the shown state to what it already is raises no flag, while a real change raises the
// flag of every observer. Each observer takes its flag once: the second take returns false. Valid
// observers here run up to 9, so 10 and -1 report nothing.
TEST(ItemBase, ChangeFlagsAreTakenOncePerObserver) {
    BoolParam b(&buffers, 5, uint8_t{0}, "K", "S", "N", Labels{"Switch|%s"});
    b.set_shown(true);  // unchanged: nothing raised
    EXPECT_TRUE(none_raised(b.value_changed));
    b.set_shown(false);
    EXPECT_TRUE(all_raised(b.value_changed));
    EXPECT_TRUE(b.take_changed(2));
    EXPECT_FALSE(b.take_changed(2));
    EXPECT_TRUE(b.take_changed(9));
    EXPECT_FALSE(b.take_changed(10));  // no such observer
    EXPECT_FALSE(b.take_changed(-1));

    // Enabled changes and alerts keep flags separate from value flags, with the same take-once
    // rule per observer.
    b.set_enabled(true);
    EXPECT_TRUE(none_raised(b.enabled_changed));
    b.set_enabled(false);
    EXPECT_TRUE(b.take_enabled_changed(3));
    EXPECT_FALSE(b.take_enabled_changed(3));
    b.raise_alert();
    EXPECT_TRUE(b.take_alert(0));
    EXPECT_FALSE(b.take_alert(0));
}

// description(i) gives null for any i outside 0..label count - 1. A text item fills its %s with
// its text, which is empty here, giving "Text|". A curve returns its label untouched.
TEST(ItemBase, DescriptionGivesNoTextPastTheLabelCount) {
    TextParam t(&buffers, 1, 8, "", "K", "S", "N", Labels{"Text|%s"});
    EXPECT_EQ(t.description(1), nullptr);
    EXPECT_EQ(t.description(-1), nullptr);
    EXPECT_STREQ(t.description(0), "Text|");
    CurveParam c(&buffers, 2, CurveRecord{}, "K", "S", "PEQ", Labels{"PEQ|%d"});
    EXPECT_STREQ(c.description(0), "PEQ|%d");  // copied with its format unexpanded
}

// Each setter returns the item, so calls chain. Here set_saved and set_resettable leave 0 and
// set_configuration leaves 1. A UI level of 1 against 2 hides the item, and 2 against 2 shows it.
// A non-resettable item ignores reset.
TEST(ItemBase, ChainedSettersSetTheFlagsAndLayoutNumbers) {
    IntParam i(&buffers, 1, 0, 10, 10, 5, "K", "S", "N", Labels{"N|%d"});
    i.set_saved().set_resettable().set_configuration().set_width(300).set_height(400)
        .set_label_width(7).set_layout_flag(false).apply_ui_level(2, 1);
    EXPECT_EQ(i.saved, 0);
    EXPECT_EQ(i.resettable, 0);
    EXPECT_EQ(i.configuration, 1);
    EXPECT_EQ(i.width, 300);
    EXPECT_EQ(i.height, 400);
    EXPECT_EQ(i.label_width, 7);
    EXPECT_EQ(i.layout_flag, 0);
    EXPECT_EQ(i.visible, 0);
    i.apply_ui_level(2, 2);
    EXPECT_EQ(i.visible, 1);
    i.set_value(9);
    i.reset();  // not resettable
    EXPECT_EQ(i.value, 9);
}

TEST(BoolParam, TextForms) {
    struct Case { const char* text; uint8_t before; uint8_t after; };
    // Empty text keeps the value, whichever way it started, so both starting values are tried.
    // "0", "0.9" and "yes" give 0. Any other integer gives 1, even with a leading blank, a minus
    // sign, or a size beyond the integer range.
    const Case cases[] = {
        {"1", 0, 1}, {"2", 0, 1}, {"-1", 0, 1}, {" 7", 0, 1}, {"0", 1, 0}, {"0.9", 1, 0},
        {"yes", 1, 0}, {"", 1, 1}, {"", 0, 0}, {"99999999999999999999", 0, 1},
    };
    for (const Case& c : cases) {
        BoolParam b(&buffers, 1, c.before, "K", "S", "N", Labels{"Switch|%s"});
        b.set_from_text(0, c.text);
        EXPECT_EQ(b.value, c.after) << "'" << c.text << "'";
        EXPECT_STREQ(b.value_text(0), c.after ? "1" : "0");
        EXPECT_STREQ(b.display_text(), c.after ? "YES" : "NO");
        EXPECT_EQ(std::string(b.description(0)), std::string("Switch|") + (c.after ? "YES" : "NO"));
    }
}

// Automation switches at 0.5: 0.49 gives off and 0.5 gives on, and reading back gives exactly 0 or
// 1. An item counts as active only when it is both on and enabled.
TEST(BoolParam, AutomationAndActivity) {
    BoolParam b(&buffers, 1, uint8_t{1}, "K", "S", "N", Labels{});
    b.set_from_automation(0, 0.49);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(b.get_automation(0), 0.0);
    b.set_from_automation(0, 0.5);
    EXPECT_EQ(b.get_automation(0), 1.0);
    EXPECT_TRUE(b.is_active());
    b.set_enabled(false);
    EXPECT_FALSE(b.is_active());  // on but disabled
    clear(b);
    b.set_value(1);
    EXPECT_TRUE(none_raised(b.value_changed));
    b.set_value(0);
    EXPECT_TRUE(all_raised(b.value_changed));
}

// value_text prints nine decimals and drops trailing zeros, so 0.2f shows its float error as
// "0.200000003". Values below half of the ninth decimal print as 0 and keep their sign, as in
// "-0".
TEST(FloatParam, ValueTextIsTrimmedNineDecimals) {
    struct Case { float value; const char* text; };
    const Case cases[] = {
        {1.5f, "1.5"}, {2.0f, "2"}, {0.0f, "0"}, {-0.0f, "-0"}, {10.0f, "10"}, {100.0f, "100"},
        {-2.25f, "-2.25"}, {0.2f, "0.200000003"}, {1e-10f, "0"}, {-1e-10f, "-0"},
        {0.699999988f, "0.699999988"},
    };
    for (const Case& c : cases) {
        FloatParam f = real(-10, 200, c.value);
        EXPECT_STREQ(f.value_text(0), c.text) << c.value;
        // Starting the read-back item at 77 makes a text that fails to parse show up as a wrong
        // value.
        FloatParam back = real(-10, 200, 77.0f);
        back.set_from_text(0, c.text);
        // Below 5e-10 the nine decimals read back as zero.
        EXPECT_EQ(back.value, std::fabs(c.value) < 5e-10f ? 0.0f : c.value) << c.text;
    }
}

// Presets set reals through their leading number; a settings file's text
// must be one finite number, and is stored as read, also beyond the limits
// (an export must come back), with a verdict for the reader's warning.
TEST(FloatParam, TextFromPresetsAndFilesIsNotClamped) {
    using V = FileTextVerdict;
    // `preset` is the value after set_from_text and `file` the value after set_from_file_text.
    // `shown` is the verdict's value text: the crossed limit for out-of-range numbers, or the kept
    // value 1 for refused text. The preset path takes any leading number, so "3.25xyz" gives 3.25
    // and "2,5" gives 2.
    struct Case { const char* text; float preset; float file; V::Kind kind; const char* shown; };
    // Limits 0..4, value 1 before each case.
    const Case cases[] = {
        {"2.5", 2.5f, 2.5f, V::taken, ""},
        {" 2.5 \t", 2.5f, 2.5f, V::taken, ""},
        {"4.000000000", 4.0f, 4.0f, V::taken, ""},
        {"7", 7.0f, 7.0f, V::above_maximum, "4"},
        {"-3", -3.0f, -3.0f, V::below_minimum, "0"},
        {"1e39", INFINITY, 1.0f, V::not_finite, "1"},  // beyond the float range: an infinity once narrowed
        {"", 1.0f, 1.0f, V::unreadable, "1"},
        {"word", 0.0f, 1.0f, V::unreadable, "1"},
        {" 3.25xyz", 3.25f, 1.0f, V::unreadable, "1"},
        {"2,5", 2.0f, 1.0f, V::unreadable, "1"},
        {"nan", 1.0f, 1.0f, V::not_finite, "1"},
        {"inf", INFINITY, 1.0f, V::not_finite, "1"},
        {"-inf", -INFINITY, 1.0f, V::not_finite, "1"},
        {"1e999", INFINITY, 1.0f, V::not_finite, "1"},
    };
    for (const Case& c : cases) {
        FloatParam preset = real(0, 4, 1.0f);
        preset.set_from_text(0, c.text);
        EXPECT_EQ(preset.value, c.preset) << c.text;
        FloatParam file = real(0, 4, 1.0f);
        const V verdict = file.set_from_file_text(0, c.text);
        EXPECT_EQ(file.value, c.file) << c.text;
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.value, c.shown) << c.text;
    }
    // A limit that is not a short decimal is shown in seven digits.
    FloatParam tenth = real(0, 0.1f, 0.05f);
    EXPECT_EQ(tenth.set_from_file_text(0, "0.2").value, "0.1");
    EXPECT_EQ(tenth.value, 0.2f);
    // "0.100000001" is the nine-decimal text of 0.1f, so it reads back as the maximum itself and
    // is not above it.
    EXPECT_EQ(tenth.set_from_file_text(0, "0.100000001").kind, FileTextVerdict::taken) << "the limit as written";
}

// Integers and switches from a settings file: one decimal integer and blanks,
// else the item keeps its value; integers are clamped, except that the
// item's own default stands.
TEST(IntParam, FileTextVerdicts) {
    using V = FileTextVerdict;
    // Items hold 7 as value and default. A clamped number reports which limit it moved to, and the
    // verdict shows that limit. Text that is not one decimal integer (a decimal point, hex, empty)
    // keeps 7 and shows it, while a number far past the integer range still clamps to the minimum.
    struct Case { int32_t min, max; const char* text; int32_t expect; V::Kind kind; const char* shown; };
    const Case cases[] = {
        {1, 3, "2", 2, V::taken, ""},
        {1, 3, " +2 ", 2, V::taken, ""},
        {1, 3, "7", 7, V::taken, ""},  // the default, outside the limits
        {1, 3, "5", 3, V::lowered_to_maximum, "3"},
        {1, 3, "-99999999999999999999", 1, V::raised_to_minimum, "1"},
        {5, 2, "0", 2, V::lowered_to_maximum, "2"},  // crossed limits: the maximum wins
        {1, 3, "2.7", 7, V::unreadable, "7"},
        {1, 3, "word", 7, V::unreadable, "7"},
        {1, 3, "", 7, V::unreadable, "7"},
        {1, 3, "0x2", 7, V::unreadable, "7"},
    };
    for (const Case& c : cases) {
        IntParam i(&buffers, 1, c.min, c.max, 10, 7, "K", "S", "N", Labels{"N|%d"});
        const V verdict = i.set_from_file_text(0, c.text);
        EXPECT_EQ(i.value, c.expect) << c.text;
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.value, c.shown) << c.text;
    }
    // From a file a switch takes only an integer, and any nonzero one gives 1. Unlike
    // set_from_text, "0.9" and "yes" are refused here rather than read as 0, and the switch keeps
    // 0 and shows "0".
    struct Switch { const char* text; uint8_t after; V::Kind kind; };
    const Switch switches[] = {
        {"1", 1, V::taken}, {"0", 0, V::taken}, {" 2", 1, V::taken}, {"-1", 1, V::taken},
        {"yes", 0, V::unreadable}, {"0.9", 0, V::unreadable}, {"", 0, V::unreadable},
    };
    for (const Switch& c : switches) {
        BoolParam b(&buffers, 1, uint8_t{0}, "K", "S", "N", Labels{});
        const V verdict = b.set_from_file_text(0, c.text);
        EXPECT_EQ(b.value, c.after) << c.text;
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        if (c.kind == V::unreadable) {
            EXPECT_EQ(verdict.value, "0");
        }
    }
}

// The item keeps what a file gave it, but the engine is given a value
// within ten spans of the limits: a real toward the ends of the float range
// made gains, times and sizes that overflowed. The engine's value read back
// leaves the item's own in place, so an export writes what was read.
TEST(FloatParam, TheEngineGetsAValueWithinTenSpansOfTheLimits) {
    using V = FileTextVerdict;
    // `engine` is what copy_to_engine writes into the bound field, and `used` is the verdict's
    // text for that clamped value. With limits 0..4, 44 is only above_maximum, while 44.5 and 3e38
    // are far above and reach the engine as 44.
    struct Case { const char* text; float engine; V::Kind kind; const char* used; };
    // Limits 0..4: a span of 4, so the engine takes -40 .. 44.
    const Case cases[] = {
        {"2.5", 2.5f, V::taken, ""},
        {"44", 44.0f, V::above_maximum, ""},
        {"-40", -40.0f, V::below_minimum, ""},
        {"44.5", 44.0f, V::far_above_maximum, "44"},
        {"3e38", 44.0f, V::far_above_maximum, "44"},
        {"-3.4e38", -40.0f, V::far_below_minimum, "-40"},
    };
    for (const Case& c : cases) {
        float field = 1.0f;
        FloatParam f(&buffers, 1, 0, 4, 1.0f, &field, 2, 1.0f, "K", "S", "N", Labels{}, 1.0f);
        const V verdict = f.set_from_file_text(0, c.text);
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.used, c.used) << c.text;
        // The item keeps what the file gave, such as 3e38, even though the engine got 44. Reading
        // the engine back while it still holds the value it was given leaves the item unchanged,
        // so an export writes what was read.
        const float read = f.value;
        f.copy_to_engine();
        EXPECT_EQ(field, c.engine) << c.text;
        f.copy_from_engine();
        EXPECT_EQ(f.value, read) << c.text << ": the item keeps its own value";
        // A different engine value is taken over, replacing the item's own.
        field = 3.0f;  // changed in the engine (a preset's direct write)
        f.copy_from_engine();
        EXPECT_EQ(f.value, 3.0f) << c.text;
    }
    // A maximum that another setting narrows (the post amplifier's, 10 or
    // 1) leaves the reach where the item's own limits put it.
    FloatParam narrowed = real(0, 10, 1.0f);
    narrowed.set_max(1.0f);
    narrowed.set_value(1000.0f);
    // The reach comes from the item's own limits 0..10, not the narrowed maximum: 10 + 10 × 10 =
    // 110, where a maximum of 1 would give 1 + 10 × 1 = 11.
    EXPECT_EQ(narrowed.engine_value(), 110.0f);
    // Limits whose ten spans pass the float range: the range's end bounds
    // them, also for an infinite value (one an engine's field held when it
    // was read back).
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr float infinite = std::numeric_limits<float>::infinity();
    // `engine` is engine_value() after set_value(value). When ten spans pass the float range, the
    // largest finite float bounds the value. For 0..3e38, ±largest stays as it is, and an infinity
    // becomes ±largest. With limits 0..4, an infinity stops at 44.
    struct Reach { float min, max, value, engine; };
    const Reach reaches[] = {
        {0, 3e38f, largest, largest},
        {0, 3e38f, -largest, -largest},
        {0, 3e38f, infinite, largest},
        {-3e38f, 0, -infinite, -largest},
        {0, 4, infinite, 44.0f},
        // Limits without a span (a fixed item): ten times their size, at
        // least 1, as the span.
        {5, 5, 1000.0f, 55.0f},
        {5, 5, -1000.0f, -45.0f},
        {0, 0, 1000.0f, 10.0f},
    };
    // For fixed limits the span is their size, at least 1. So 5..5 reaches 5 ± 50, giving 55 and
    // -45, and 0..0 reaches ±10.
    for (const Reach& c : reaches) {
        FloatParam f = real(c.min, c.max, 1.0f);
        f.set_value(c.value);
        EXPECT_EQ(f.engine_value(), c.engine) << c.min << " .. " << c.max << ": " << c.value;
    }
}

// set_value compares exactly: the same value raises nothing, NaN is ignored, and 5 is stored above
// the maximum of 1. set_default changes no flags, and reset takes the new default. set_max raises
// every observer's flag.
TEST(FloatParam, SetValueComparesExactlyAndRefusesNaN) {
    FloatParam f = real(0, 1, 0.5f);
    f.set_value(0.5f);
    EXPECT_TRUE(none_raised(f.value_changed));
    f.set_value(std::nanf(""));
    EXPECT_EQ(f.value, 0.5f);
    EXPECT_TRUE(none_raised(f.value_changed));
    f.set_value(5.0f);  // not clamped
    EXPECT_EQ(f.value, 5.0f);
    EXPECT_TRUE(all_raised(f.value_changed));
    clear(f);
    f.set_default(0, 0.25f);
    EXPECT_TRUE(none_raised(f.value_changed));
    f.reset();
    EXPECT_EQ(f.value, 0.25f);
    f.set_max(2.0f);
    EXPECT_TRUE(all_raised(f.value_changed));
}

// display_text shows value × multiplier to `decimals` places, so 0.5 × 100 shows "50.0". The
// description uses the label's own format, %.3f, on the same product. Negative decimals show none,
// so 0.6 shows "1".
TEST(FloatParam, DisplayAndDescription) {
    FloatParam f = real(0, 1, 0.5f, 1, 1.0f, 100.0f);
    EXPECT_STREQ(f.display_text(), "50.0");
    EXPECT_STREQ(f.description(0), "Value|50.000");
    FloatParam g = real(0, 1, 0.6f, -1, 1.0f, 1.0f);  // negative decimals show none
    EXPECT_STREQ(g.display_text(), "1");
}

// The dB figure is 20·log10(value / reference), so 2 against 1 gives +6.02. The percentage follows
// the value alone times 100, so 87100 shows 8710000.0% at 0 dB. 0 and 1e-9 against 1 both show
// -99.00 dB.
TEST(FloatDbParam, DescriptionInDecibels) {
    struct Case { float value; float reference; const char* text; };
    const Case cases[] = {
        {0.0f, 1.0f, "Pre|-99.00 dB (0.0%)"},
        {1.0f, 1.0f, "Pre|+0.00 dB (100.0%)"},
        {2.0f, 1.0f, "Pre|+6.02 dB (200.0%)"},
        {0.0f, 0.0f, "Pre|+0.00 dB (0.0%)"},  // without a reference: value + 1
        {87100.0f, 87100.0f, "Pre|+0.00 dB (8710000.0%)"},
        {1e-9f, 1.0f, "Pre|-99.00 dB (0.0%)"},
    };
    for (const Case& c : cases) {
        FloatDbParam d(&buffers, 1, 0, 4, 4, c.value, 2, 1, c.reference, 100, "K", "S", "N",
                       Labels{"Pre|%+.2f dB (%.1f%%)"});
        EXPECT_STREQ(d.description(0), c.text);
    }
}

// Value 0.5, divisor 2, minimum -1 gives 0.75. Setting from 0.25 goes back through the same
// mapping: (0.25 - 0.5) × 2 = -0.5. With a minimum of 0 there is no offset: 0.5 / 2 = 0.25.
TEST(FloatParam, AutomationMapsThroughTheScale) {
    FloatParam f(&buffers, 1, -1, 1, 2.0f, 0.5f, 2, 1, "K", "S", "N", Labels{}, 1);
    EXPECT_DOUBLE_EQ(f.get_automation(0), 0.75);  // 0.5 / 2 + 0.5 (minimum below 0)
    f.set_from_automation(0, 0.25);
    EXPECT_EQ(f.value, -0.5f);
    FloatParam g(&buffers, 1, 0, 1, 2.0f, 0.5f, 2, 1, "K", "S", "N", Labels{}, 1);
    EXPECT_DOUBLE_EQ(g.get_automation(0), 0.25);
}

// One displayed decimal at multiplier 100 makes a grid step of 0.001, which gives 1000 slider
// steps. 0.123456 lands on 0.123, and the slider position reads back on that grid.
TEST(FloatParam, LinearSliderLandsOnTheDisplayedGrid) {
    FloatParam f = real(0, 1, 0.0f, 1, 1.0f, 100.0f);
    f.set_from_slider_position(0.123456f);
    EXPECT_FLOAT_EQ(f.value, 0.123f);
    EXPECT_FLOAT_EQ(f.slider_position(), 0.123f);
    EXPECT_EQ(f.step_count(), 1000.0f);
}

TEST(FloatParam, SteepSliderCurvesRoundTrip) {
    // For each exponent and value, the slider position stays within 0..1. Setting a fresh item
    // from that position gives the value back within 2e-6 plus one part in ten thousand.
    for (float e : {1.0f, 2.0f, 7.0f, 20.0f}) {
        for (float v : {0.0f, 1e-5f, 0.001f, 0.03f, 0.2f, 0.5f, 0.9f, 1.0f}) {
            FloatParam f = real(0, 1, v, 6, e);
            float p = f.slider_position();
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
            FloatParam g = real(0, 1, 0.0f, 6, e);
            g.set_from_slider_position(p);
            EXPECT_NEAR(g.value, v, 2e-6f + v * 1e-4f) << "exponent " << e << " value " << v;
        }
    }
    // At exponent 20 all four thresholds apply to 1e-12: 0.2512 (the power
    // curve), then 0.0841, 0.01415, 0.000801 and 5.1385e-6.
    FloatParam f = real(0, 1, 1e-12f, 6, 20.0f);
    EXPECT_NEAR(f.slider_position(), 5.1385e-6f, 2e-9f);
}

// Unlike the file path, set_from_text reads a leading integer: "2.7" gives 2, and "word" gives 0,
// which is clamped to 1. Empty text keeps 7.
TEST(IntParam, TextIsClampedToTheLimits) {
    struct Case { int32_t min, max; const char* text; int32_t expect; };
    const Case cases[] = {
        {-32768, 32768, "40000", 32768}, {-32768, 32768, "", 7}, {1, 3, "5", 3},
        {1, 3, "word", 1}, {1, 3, "2.7", 2}, {1, 3, "-99999999999999", 1},
        {5, 2, "0", 2},  // crossed limits: the maximum wins
        {0, 100, " +42", 42},
        {1, 3, "7", 7},  // the item's own default stands, even outside the limits
    };
    for (const Case& c : cases) {
        IntParam i(&buffers, 1, c.min, c.max, 10, 7, "K", "S", "N", Labels{"N|%d"});
        i.set_from_text(0, c.text);
        EXPECT_EQ(i.value, c.expect) << c.text;
    }
}

TEST(IntParam, AutomationSliderAndTexts) {
    IntParam i(&buffers, 1, 0, 10, 10, 3, "K", "S", "N", Labels{"Count|%d items"});
    i.set_from_automation(0, 0.5);
    EXPECT_EQ(i.value, 5);  // trunc(5.125)
    EXPECT_FLOAT_EQ(static_cast<float>(i.get_automation(0)), 0.5f);
    EXPECT_FLOAT_EQ(i.slider_position(), 0.5f);
    i.set_from_automation(0, 1e30);
    EXPECT_EQ(i.value, 10);
    EXPECT_EQ(i.step_count(), 10.0f);
    i.set_from_slider_position(0.34f);
    EXPECT_EQ(i.value, 3);
    EXPECT_STREQ(i.value_text(0), "3");
    EXPECT_STREQ(i.display_text(), "3");
    EXPECT_STREQ(i.description(0), "Count|3 items");
    i.set_value(40);  // set_value does not clamp
    EXPECT_EQ(i.value, 40);
}

// Four hex digits set the maximum and the automation divisor to 65535. The display is hex ("1234")
// and the saved text decimal ("4660"), and text above the maximum clamps to 65535. Five decimal
// digits give a maximum of 99999.
TEST(IntParam, HexAndTextVariants) {
    HexIntParam pi(&buffers, 119, 4, 4660, "FmRdsPi", "FM Transmitter", "RDS PI", Labels{});
    EXPECT_EQ(pi.maximum, 65535);
    EXPECT_EQ(pi.automation_divisor, 65535);
    EXPECT_STREQ(pi.display_text(), "1234");
    EXPECT_STREQ(pi.value_text(0), "4660");
    pi.set_from_text(0, "70000");
    EXPECT_EQ(pi.value, 65535);
    IntTextParam port(&buffers, 525, 5, 8080, "WebPort", "S", "N", Labels{});
    EXPECT_EQ(port.maximum, 99999);
    EXPECT_EQ(port.type_code, type_int_text_param);
    EXPECT_STREQ(port.display_text(), "8080");
}

// Items built on bound fields take the field's current value as their default or selection.
// copy_to_engine writes each item back into its field.
TEST(ValueItems, BoundFieldsTransferBothWays) {
    uint8_t flag = 1;
    float level = 0.75f;
    int32_t count = 3, key = 11;
    char text[16] = "HELLO";
    CurveRecord curve;
    curve.values[5] = 2.0f;
    curve.change_counter = 41;
    BoolParam b(&buffers, 1, &flag, "K", "S", "N", Labels{});
    FloatParam f(&buffers, 2, 0, 1, 1, &level, 2, 1, "K", "S", "N", Labels{}, 1);
    IntParam i(&buffers, 3, 0, 10, 10, &count, "K", "S", "N", Labels{});
    static const ChoiceOption options[] = {{10, "a", "A", 0}, {11, "b", "B", 0}};
    ChoiceParam c(&buffers, 4, options, 0, 2, 10, &key, "K", "S", "N", Labels{});
    TextParam t(&buffers, 5, 20, text, sizeof text, "K", "S", "N", Labels{});
    CurveParam p(&buffers, 6, &curve, "K", "S", "N", Labels{});
    EXPECT_EQ(b.default_value, 1);
    EXPECT_EQ(f.default_value, 0.75f);
    EXPECT_EQ(i.default_value, 3);
    EXPECT_EQ(c.key(), 11);
    EXPECT_EQ(t.text, "HELLO");
    EXPECT_EQ(p.curve.values[5], 2.0f);

    b.set_value(0);
    f.set_value(0.25f);
    i.set_value(7);
    c.set_key(10);
    t.set_text("A LONGER TEXT THAN FITS");
    p.set_from_text(7, "-3");
    for (ParamItem* item : {static_cast<ParamItem*>(&b), static_cast<ParamItem*>(&f),
                            static_cast<ParamItem*>(&i), static_cast<ParamItem*>(&c),
                            static_cast<ParamItem*>(&t), static_cast<ParamItem*>(&p)})
        item->copy_to_engine();
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(level, 0.25f);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(key, 10);
    // The item accepts up to 20 characters, but the 16-byte field takes 15 and its terminator.
    EXPECT_STREQ(text, "A LONGER TEXT T");  // cut to the engine buffer
    // The curve's spare becomes 9. The counter 41 is replaced by the item's own, which the
    // construction cleared and the one set_from_text raised to 1.
    EXPECT_EQ(curve.values[7], -3.0f);
    EXPECT_EQ(curve.spare, 9);
    EXPECT_EQ(curve.change_counter, 1);  // the stage sees the change

    // copy_from_engine raises every flag when the engine value differs from the item's, and raises
    // none when it matches.
    level = 0.5f;
    clear(f);
    f.copy_from_engine();
    EXPECT_EQ(f.value, 0.5f);
    EXPECT_TRUE(all_raised(f.value_changed));
    clear(f);
    f.copy_from_engine();  // unchanged engine value: no flag
    EXPECT_TRUE(none_raised(f.value_changed));
}

// Keys 10 appears twice, and the constructor selects the later entry, index 2, raising every flag.
// set_key raises even for the key already chosen, while set_from_text stays quiet for the selected
// text. Text matching is case-sensitive, and an empty option text matches empty input. An unknown
// key leaves index -1, and reads then use entry 0. reset returns to index 2.
TEST(ChoiceParam, SelectionByKeyAndByText) {
    static const ChoiceOption options[] = {
        {9, "512", "512 samples", 0}, {10, "1024", "1024 samples", 0},
        {10, "1024b", "1024 again", 0}, {12, "", "empty text", 0},
    };
    ChoiceParam c(&buffers, 1, options, 0, 4, 10, 10, "K", "Common", "Latency (samples)",
                  Labels{"Latency|%s"});
    EXPECT_EQ(c.index, 2);  // a key two entries share selects the later
    EXPECT_TRUE(all_raised(c.value_changed));
    clear(c);
    c.set_key(10);  // the selected key still raises
    EXPECT_TRUE(all_raised(c.value_changed));
    clear(c);
    c.set_from_text(0, "1024b");  // the selected text does not
    EXPECT_TRUE(none_raised(c.value_changed));
    c.set_from_text(0, "512");
    EXPECT_EQ(c.key(), 9);
    EXPECT_TRUE(all_raised(c.value_changed));
    c.set_from_text(0, "1024B");  // case counts: no match, selection stays
    EXPECT_EQ(c.key(), 9);
    EXPECT_STREQ(c.value_text(0), "512");
    EXPECT_STREQ(c.display_text(), "512 samples");
    EXPECT_STREQ(c.description(0), "Latency|512 samples");
    c.set_from_text(0, "");  // an option with an empty file text matches
    EXPECT_EQ(c.key(), 12);
    c.set_key(77);  // no entry: no selection, reads use the first entry
    EXPECT_EQ(c.index, -1);
    EXPECT_EQ(c.key(), 9);
    EXPECT_STREQ(c.value_text(0), "512");
    c.set_from_automation(0, 1.0);
    EXPECT_EQ(c.key(), 10);
    EXPECT_DOUBLE_EQ(c.get_automation(0), 1.0);
    c.reset();
    EXPECT_EQ(c.index, 2);
}

// With custom values allowed, unknown text selects custom_choice_key and keeps the text for saving
// and description, while the display shows "---". A known text selects its option again.
TEST(ChoiceParam, CustomValueWhenAllowed) {
    static const ChoiceOption options[] = {{1, "one", "One", 0}, {2, "two", "Two", 0}};
    ChoiceParam c(&buffers, 1, options, 0, 2, 1, 1, "K", "S", "N", Labels{"Pick|%s"});
    c.custom_allowed = 1;
    c.set_from_text(0, "three");
    EXPECT_EQ(c.key(), custom_choice_key);
    EXPECT_STREQ(c.value_text(0), "three");
    EXPECT_STREQ(c.display_text(), "---");
    EXPECT_STREQ(c.description(0), "Pick|three");
    c.set_from_text(0, "two");
    EXPECT_EQ(c.key(), 2);
    // From a file, a text no option names is a custom value, not a text to warn of.
    EXPECT_EQ(c.set_from_file_text(0, "four").kind, FileTextVerdict::taken);
    EXPECT_STREQ(c.value_text(0), "four");
}

// A command button reads its single option record: value text "0", display its label, key 0. Its
// automation reads 0 because its divisor is 0, and it has no section. Neither button kind ever
// reports a file text as unknown.
TEST(ChoiceParam, CommandButtonsReadTheirOneRecord) {
    CommandButton about(&buffers, 10400, &about_button_option, 0, "About", Labels{"About|%s"});
    EXPECT_STREQ(about.value_text(0), "0");
    EXPECT_STREQ(about.display_text(), "About");
    EXPECT_EQ(about.key(), 0);
    EXPECT_EQ(about.get_automation(0), 0.0);  // divisor 0
    EXPECT_TRUE(none_raised(about.value_changed));
    EXPECT_EQ(about.section, "");
    PresetSelector selector(&buffers, 10401, &help_button_option, 0, "Preset", Labels{"Preset|%s"});
    EXPECT_EQ(selector.type_code, type_preset_selector);
    EXPECT_STREQ(selector.description(0), "Preset|");
    // With no options of their own, a text from a file names no unknown one.
    EXPECT_EQ(about.set_from_file_text(0, "1").kind, FileTextVerdict::taken);
    EXPECT_EQ(selector.set_from_file_text(0, "Factory").kind, FileTextVerdict::taken);
}

// Text is cut to the maximum of 8 at construction, and so is the default. Input whose first eight
// characters match raises nothing, while empty text is a change. Text items have no automation:
// -1, and not automatable.
TEST(TextParam, TextIsCutToItsMaximum) {
    TextParam t(&buffers, 1, 8, "INITIAL TEXT", "K", "S", "N", Labels{"PS|%s"});
    EXPECT_EQ(t.text, "INITIAL ");
    EXPECT_EQ(t.default_text, "INITIAL ");
    t.set_from_text(0, "ABCDEFGHIJ");
    EXPECT_STREQ(t.value_text(0), "ABCDEFGH");
    clear(t);
    t.set_from_text(0, "ABCDEFGHXYZ");  // the same first eight characters
    EXPECT_TRUE(none_raised(t.value_changed));
    t.set_from_text(0, "");
    EXPECT_EQ(t.text, "");
    EXPECT_TRUE(all_raised(t.value_changed));
    EXPECT_EQ(t.get_automation(0), -1.0);
    EXPECT_FALSE(t.is_automatable());
    t.reset();
    EXPECT_EQ(t.text, "INITIAL ");
}

// Point names use whole hertz, so neighbours can share a name: points 0 and 1 are both "PEQ 10
// Hz". The frequencies never fall, and the 256 points take 240 distinct values, which is why the
// export writes shared names once.
TEST(CurveParam, PointNamesFollowWholeHertz) {
    CurveParam c(&buffers, 1, CurveRecord{}, "EqPeq", "Equalizer", "PEQ", Labels{"PEQ|"});
    EXPECT_STREQ(c.name(0), "PEQ 10 Hz");
    EXPECT_EQ(std::string(c.name(1)), "PEQ 10 Hz");
    struct Case { int point; int hz; };
    const Case cases[] = {{0, 10}, {1, 10}, {2, 11}, {4, 11}, {5, 12}, {7, 12}, {255, 23281}};
    for (const Case& k : cases) EXPECT_EQ(CurveParam::point_frequency(k.point), k.hz) << k.point;
    int distinct = 1;
    for (int i = 1; i < 256; ++i) {
        ASSERT_GE(CurveParam::point_frequency(i), CurveParam::point_frequency(i - 1));
        if (CurveParam::point_frequency(i) != CurveParam::point_frequency(i - 1)) ++distinct;
    }
    EXPECT_EQ(distinct, 240);
    EXPECT_EQ(c.rows(), 256);
    EXPECT_EQ(c.columns(), 256);
}

// Construction clears the change counter, sets spare to 9 and copies the record's flag into
// curve_flag. Text equal to a point's value changes nothing, and empty text is ignored. A real
// change adds one to the counter and raises every flag.
TEST(CurveParam, PointsChangeWithTheirCounter) {
    CurveRecord given;
    given.values[3] = 0.2f;
    given.change_counter = 5;
    given.flag = 1;
    CurveParam c(&buffers, 1, given, "K", "S", "PEQ", Labels{});
    EXPECT_EQ(c.curve.spare, 9);
    EXPECT_EQ(c.curve.change_counter, 0);
    EXPECT_EQ(c.curve_flag, 1);
    EXPECT_STREQ(c.value_text(3), "0.2");  // seven decimals
    c.set_from_text(3, "0.2");
    EXPECT_EQ(c.curve.change_counter, 0);  // its own value: nothing changes
    EXPECT_TRUE(none_raised(c.value_changed));
    c.set_from_text(3, "");
    EXPECT_EQ(c.curve.values[3], 0.2f);
    c.set_from_text(3, "1.5");
    EXPECT_EQ(c.curve.change_counter, 1);
    EXPECT_TRUE(all_raised(c.value_changed));
    c.set_from_automation(4, 0.5);
    EXPECT_EQ(c.curve.values[4], 16.0f);
    EXPECT_EQ(c.get_automation(4), 0.5);
    // From a file, a finite value is stored even far past the limits, with that verdict. NaN and
    // text with a unit are refused and leave the point at 0.
    EXPECT_EQ(c.set_from_file_text(5, "1000").kind, FileTextVerdict::far_above_maximum);
    EXPECT_EQ(c.curve.values[5], 1000.0f);
    EXPECT_EQ(c.set_from_file_text(6, "nan").kind, FileTextVerdict::not_finite);
    EXPECT_EQ(c.curve.values[6], 0.0f);
    EXPECT_EQ(c.set_from_file_text(6, "1.5 dB").kind, FileTextVerdict::unreadable);
    EXPECT_EQ(c.curve.values[6], 0.0f);
    // Finite as read, but beyond single precision: an infinity once
    // narrowed, refused like one.
    for (const char* beyond : {"1e39", "-1e39", "3.5e38"}) {
        EXPECT_EQ(c.set_from_file_text(6, beyond).kind, FileTextVerdict::not_finite) << beyond;
        EXPECT_EQ(c.curve.values[6], 0.0f) << beyond;
    }
    CurveRecord flat;
    c.set_points(flat);
    EXPECT_EQ(c.curve.change_counter, 6);  // points 3, 4, 5 back to 0, one count each
    // reset restores the points given at construction. A point index of 256, past the last, has no
    // value text.
    c.reset();
    EXPECT_EQ(c.curve.values[3], 0.2f);
    EXPECT_EQ(c.value_text(256), nullptr);
}
