// Rows: the page "Stereo" and its pages "AZIMUTH", "Stereo Boost", "Stereo
// Image" and "Fake Stereo". The stereo-boost values live in the classic
// multiband stage (the engine hands them to the stereo boost); the image
// values in the first stereo image stage.
#include "dynamics/classic_multiband.h"
#include "stage/channel_delay.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"
#include "params/table_pass.h"

namespace {

// Ids of the four switches the rules read. Each equals the id its row registers below (225, 227,
// 226, 543).
constexpr int32_t StAzimEn = 225;
constexpr int32_t StBoosEn = 227;
constexpr int32_t StImagEn = 226;
constexpr int32_t StAzFake = 543;

}  // namespace

// The rows run unconditionally and in fixed order in every pass, because every pass but create
// fetches items by running position.
void table_stereo(TablePass& t) {
    Engine& e = t.engine;
    // These stages are dereferenced in every pass, so the engine must hold them before the first
    // pass. The fake-stereo row also reaches the engine's channel delay stage.
    StereoImage& si = *e.stereo_image;
    StereoBoost& sb = *e.stereo_boost;
    ClassicMultiband& cm = *e.classic_multiband;
    MeterHistories& m = *e.meters;
    // Each rule needs its switch registered, enabled and on. All three switches use unchanged and
    // keep their own enabled flag, so only their on state turns their rows off.
    auto azimuth_on = [&] { return t.active(StAzimEn); };
    auto boost_on = [&] { return t.active(StBoosEn); };
    auto image_on = [&] { return t.active(StImagEn); };

    // Page "Stereo": the stereo switch (never shown) and the displays of the
    // sub-pages placed once more.
    t.page(10218, 1, Labels{"Stereo"}).level(0);
    // Bound to the engine field, so the transfer passes move its value without a hook. hidden is
    // reapplied in every pass.
    t.add<BoolParam>(14, &e.StEnable, "StEnable", "Stereo", "Enabled", Labels{"Enabled|%s"}).unchanged().hidden().level(0);
    t.section(10267, "AZIMUTH", 1).when(azimuth_on).level(0);
    // Places the azimuth display, registered on the AZIMUTH page below, once more. The next three
    // aliases place the stereo boost meter and the two stereo image meters.
    t.alias(10254).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10268, "Stereo Boost", 1).when(azimuth_on).level(0);
    t.alias(10273).level(0);
    t.section(10269, "Stereo Image", 1).when(azimuth_on).level(0);
    t.alias(10274).level(0);
    t.alias(10275).level(0);

    // Page "AZIMUTH".
    t.page(10219, 2, Labels{"AZIMUTH"}).level(0);
    t.section(10145, "AZIMUTH", 1).unchanged().level(0);
    t.add<BoolParam>(225, &e.StAzimEn, "StAzimEn", "Stereo", "Stereo AZIMUTH Enabled", Labels{"Azimuth correction enabled|%s"}).unchanged().level(0);
    // A limit at or below 0 corrects nothing.
    t.add<FloatParam>(17, 0.0f, 100.0f, 1000.0f, &si.azimuth_limit, 0, 1.0f, "StAzLim", "Stereo", "AZIMUTH limit", Labels{"AZIMUTH limit|%.0f \xB5m"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when(azimuth_on).level(2);
    // The azimuth settings appear from level 2 on, while the switch and the display appear from
    // level 0.
    t.add<FloatParam>(18, 0.0f, 2.0f, 10.0f, &si.azimuth_speed, 2, 1.0f, "StAzSpd", "Stereo", "AZIMUTH change speed", Labels{"AZIMUTH change speed|%.2f \xB5m/s"}, 1.0f).when(azimuth_on).level(2);
    // Bound to the image stage's display_updated field, like the other azimuth values that live in
    // that stage.
    t.add<AzimuthDisplay>(10254, &si.display_updated).when(azimuth_on).level(0);

    // Page "Stereo Boost".
    t.page(10221, 2, Labels{"Stereo Boost", "St Boost"}).level(0);
    t.section(10147, "Stereo Boost", 1).unchanged().level(0);
    t.add<BoolParam>(227, &e.StBoosEn, "StBoosEn", "Stereo", "Stereo Boost Enabled", Labels{"Stereo Boost enabled|%s"}).unchanged().level(0);
    // This row alone binds to the stereo boost stage itself.
    t.add<BoolParam>(242, &sb.reverb_protection, "StBoRevb", "Stereo", "Stereo Boost Excessive Reverb Protection Enabled", Labels{"Protect against excessive reverb|%s"}).when(boost_on).level(1);
    t.add<BoolParam>(231, &cm.sb_never_below, "StBoAbov", "Stereo", "Stereo Boost - Never reduce below original level", Labels{"Never reduce below original level|%s"}).when(boost_on).level(2);
    // The boost's detector takes a strength of at least 0.001; a negative
    // maximum amplification caps nothing.
    t.add<FloatParam>(228, 0.0f, 20.0f, 100.0f, &cm.sb_strength, 2, 1.0f, "StBoStr", "Stereo", "Stereo Boost strength", Labels{"Stereo Boost strength|%.2f"}, 1.0f).beyond({BeyondLimits::below(0.001f, 0.001f)}).when(boost_on).level(0);
    // This beyond rule takes a text as its second argument, where the strength row's rule takes a
    // number.
    t.add<FloatParam>(229, 0.0f, 10.0f, 100.0f, &cm.sb_max_amplification, 2, 1.0f, "StBoMxIn", "Stereo", "Stereo Boost maximum amplification", Labels{"Stereo Boost maximum amplification|%.2fx", "Max ampl.|%.2fx"}, 1.0f).beyond({BeyondLimits::below(0.0f, "no maximum")}).when(boost_on).level(0);
    t.add<FloatParam>(230, 0.0f, 1.0f, 10.0f, &cm.sb_multiplier, 2, 1.0f, "StBoMxIn", "Stereo", "Stereo Boost multiplier", Labels{"Stereo multiplier|%.2fx", "Stereo mult|%.2fx"}, 1.0f).when(boost_on).level(0);
    // This is the meter that the Stereo page's second alias places again.
    t.add<MonoMeterDisplay>(10273, 0.0f, meter_ring(m.stereo_boost[0]), uint8_t{1}, uint8_t{1}, 7, 0, -1).when(boost_on).level(0);

    // Page "Stereo Image".
    t.page(10222, 2, Labels{"Stereo Image", "St Image"}).level(3);
    // Two columns, matching the section that follows.
    t.separator(0, 1, 2).level(0);
    t.section(10148, "Stereo Image", 2).unchanged().level(0);
    t.add<BoolParam>(226, &e.StImagEn, "StImagEn", "Stereo", "Stereo Image Enabled", Labels{"Stereo Image enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(15, &e.StImDiff, "StImDiff", "Stereo", "Stereo Image Difference", Labels{"Stereo Image Difference|%s"}).when(image_on).level(1);
    // Separators with all-zero options split the image settings into groups within one section.
    t.separator(0, 0, 0).level(0);
    t.add<BoolParam>(16, &si.center_bass, "StImCBas", "Stereo", "Center bass", Labels{"Center bass|%s"}).when(image_on).level(0);
    t.add<FloatParam>(23, -1.0f, 1.0f, 2.0f, &si.phase_shift, 0, 1.0f, "StImPhas", "Stereo", "Extra phase shift", Labels{"Phase shift|%+4.f deg"}, 180.0f).when(image_on).level(0);
    t.separator(0, 0, 0).level(0);
    t.add<FloatParam>(19, 0.0f, 8.0f, 25.0f, &si.phase_amount, 0, 1.0f, "StImPhas", "Stereo", "Image phase amplifier", Labels{"Image phase amplifier (partially deprecated)|%4.f%%", "Phase|%4.f%%"}, 100.0f).when(image_on).level(0);
    // This meter and the one after the width row are the two items the Stereo page's last aliases
    // place again.
    t.add<MonoMeterDisplay>(10274, 0.0f, meter_ring(m.stereo_image_levels[0]), uint8_t{1}, uint8_t{1}, 8, 0, -1).when(image_on).level(0);
    t.separator(0, 0, 0).level(0);
    t.add<FloatParam>(22, 0.0f, 8.0f, 25.0f, &si.width_amount, 0, 1.0f, "StImWidt", "Stereo", "Image width amplifier", Labels{"Image width amplifier (partially deprecated)|%4.f%%", "Width|%4.f%%"}, 100.0f).when(image_on).level(0);
    t.add<MonoMeterDisplay>(10275, 0.0f, meter_ring(m.stereo_image[0]), uint8_t{1}, uint8_t{1}, 8, 0, -1).when(image_on).level(0);
    t.separator(0, 0, 0).level(0);
    t.add<FloatParam>(21, 0.0f, 1.0f, 1.0f, &si.max_separation, 0, 1.0f, "StImMxPh", "Stereo", "Image phase amplifier maximum separation strength (new)", Labels{"Image phase amplifier maximum separation strength|%4.f%%", "Max separ|%4.f%%"}, 100.0f).when(image_on).level(0);
    t.add<FloatParam>(20, 0.0f, 1.0f, 1.0f, &si.max_angle, 0, 1.0f, "StImLim", "Stereo", "Image phase amplifier maximum angle (new)", Labels{"Image phase amplifier maximum angle|%+4.f deg", "Max angle|%4.f deg"}, 180.0f).when(image_on).level(0);
    t.separator(0, 0, 0).level(0);
    t.add<FloatParam>(24, -1.0f, 1.0f, 2.0f, &si.mono_stereo, 0, 1.0f, "StImStSt", "Stereo", "Mono or stereo only", Labels{"Mono or stereo only|%+3.f%%"}, 100.0f).when(image_on).level(0);

    // Page "Fake Stereo": the main chain's channel delay.
    t.page(10220, 2, Labels{"Fake Stereo", "Fake"}).level(4);
    t.section(10146, "Fake Stereo", 1).unchanged().level(4);
    // The switch belongs to the Channel Delay group, though it sits on a Stereo page. It is bound
    // to the engine field and keeps its own enabled flag.
    t.add<BoolParam>(543, &e.StAzFake, "StAzFake", "Channel Delay", "Fake Stereo Enabled", Labels{"Fake Stereo enabled|%s"}).unchanged().level(4);
    // Bound directly to the channel delay stage's field and enabled only while the fake stereo
    // switch is active. Its range of -0.1 to 0.1 allows either sign.
    t.add<FloatParam>(97, -0.1f, 0.1f, 10.0f, &e.channel_delay->delay_time, 3, 1.0f, "StAzChan", "Channel Delay", "Left Delay", Labels{"Channel delay (left)|%.3f msec"}, 1.0f).when([&] { return t.active(StAzFake); }).level(4);
}
