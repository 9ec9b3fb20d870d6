// Rows: the scope marker that opens the audio settings, the page "Levels"
// (pre and post amplifier, never shown) and the page "Declipper" with its
// pages "Input" and "Restoration".
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "engine/engine.h"
#include "params/table_declipper.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::DcEnable;

// Ids of switches that the when rules below test. Each equals the id its parameter is added with
// (1546, 353, 367).
constexpr int32_t DcMp3 = 1546;
constexpr int32_t DcMp3Smp = 353;
constexpr int32_t DcTiltOn = 367;

}  // namespace

// Builds one half's declipper display from up to five trace slots. A slot below 0 means no trace
// and yields nullptr. The Output display below passes slots 4, 4 and 5 and no extras.
TablePass::Row<DeclipperDisplay> declipper_display(TablePass& t, int32_t id, DeclipperHalf half, int first,
                                                   int second, int third, int fourth, int fifth,
                                                   int32_t followed_id, uint8_t first_byte, uint8_t last_byte) {
    DeclipperWrapper& w = *t.engine.declipper;
    const int h = static_cast<int>(half);
    // h selects the half's column in display_traces, so every slot is read for that one half.
    auto trace = [&](int n) -> const void* { return n >= 0 ? w.display_traces[n][h] : nullptr; };
    // Looked up once, when the display is created.
    auto* followed = t.creating() ? dynamic_cast<DeclipperDisplay*>(t.registry.display_item_at_id(followed_id)) : nullptr;
    // The first three traces go to the constructor. The fourth and fifth are attached afterwards
    // through set_extra_traces.
    return t.add<DeclipperDisplay>(id, &w.display_ready, &w.display_length, trace(first), trace(second), trace(third), 0, 0, followed, first_byte, 512, 0, last_byte)
        .then([&](DeclipperDisplay& d) { d.set_extra_traces(trace(fourth), trace(fifth)); });
}

void table_levels_declipper(TablePass& t) {
    Engine& e = t.engine;
    DeclipperLaneContainer& dc = *e.declipper_lanes;

    // Everything added after this marker belongs to the audio settings.
    t.scope_marker(10378, "---AUDIO START---");

    // Page "Levels": created, never shown.
    t.page(10193, 1, Labels{"Levels"}).hidden().level(0);
    // Every row of the page "Levels" is marked unchanged.
    t.section(10079, "Input level", 1).unchanged().level(0);
    t.add<FloatDbParam>(6, 0.0f, 40.0f, 100.0f, &e.MainPreA, 1, 1.0f, 1.0f, 100.0f, "MainPreA", "Common", "Pre amplifier", Labels{"Pre amplifier|%+.2f dB (%.1f%%)"}).unchanged().level(0);
    t.section(10080, "Output level", 1).unchanged().level(0);
    // The post amplifier and the limit are held as handles so that the rule below can read and set
    // them in the same pass.
    auto post_amplifier = t.add<FloatDbParam>(7, 0.0f, 10.0f, 100.0f, &e.MainPosA, 1, 1.0f, 1.0f, 100.0f, "MainPosA", "Common", "Post amplifier", Labels{"Post amplifier|%+.2f dB (%.1f%%)"}).unchanged().level(0);
    auto limit = t.add<BoolParam>(540, &e.MainPosL, "MainPosL", "Common", "Post amplifier - Limit at 0 dB", Labels{"Limit Post Amplifier at 0 dB|%s", "Limit at 0 dB|%s", "Limit|%s"}).unchanged().level(0);
    // A post amplifier above 0 dB switches the limit off; with the limit on
    // the post amplifier's range ends at 0 dB. The engine's switch follows in
    // the next push.
    if (post_amplifier->get_value() > 1.0f) limit->set_value(0);
    // Example: with the post amplifier at 2.0, the limit is cleared first and the max stays 10.
    // With 0.8 and the limit on, the max becomes 1.0 (0 dB).
    post_amplifier->set_max(limit->value ? 1.0f : 10.0f);

    // Page "Declipper".
    t.page(10194, 1, Labels{"Declipper"}).level(0);
    t.section(10149, "General", 1).when([&] { return t.enabled(DcEnable); }).level(0);
    t.add<BoolParam>(351, &e.DcEnable, "DcEnable", "Declipper", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    // This meter is the item that the bottom panels place again as 10262.
    t.add<StereoMeterDisplay>(10262, 0.0f, meter_ring(e.meters->declipper[0]), meter_ring(e.meters->declipper[1]), uint8_t{1}, uint8_t{1}, 5, "").when([&] { return t.active(DcEnable); }).level(0);

    // Page "Input".
    t.page(10197, 2, Labels{"Input"}).level(1);
    // Sections follow enabled(DcEnable) and the rows inside them follow active(DcEnable).
    t.section(10151, "Input Type", 1).when([&] { return t.enabled(DcEnable); }).level(1);
    t.add<BoolParam>(356, &dc.DcAnalog, "DcAnalog", "Declipper", "Analog input", Labels{"Analog input|%s"}).when([&] { return t.active(DcEnable); }).level(1);
    t.section(10152, "Input MP3", 1).when([&] { return t.enabled(DcEnable); }).level(1);
    t.add<BoolParam>(1546, &dc.DcMp3, "DcMp3", "Declipper", "MP3 input", Labels{"Compressed (MP3 etc.) input|%s"}).when([&] { return t.active(DcEnable); }).level(1);
    // The dirty area (0 to 100 samples) is a level-2 row that shows only while MP3 input is
    // active.
    t.add<IntParam>(353, 0, 100, 100, &dc.DcMp3Smp, "DcMp3Smp", "Declipper", "MP3 number of samples", Labels{"MP3 dirty area|%d samples"}).when([&] { return t.active(DcMp3); }).width(50).level(2);
    // The lanes take a margin of at least 1e-7.
    t.add<FloatDbParam>(352, 0.0f, 1.0f, 1.0f, &dc.DcMp3Mar, 0, 1.0f, 1.0f, 100.0f, "DcMp3Mar", "Declipper", "MP3 margin", Labels{"MP3 ignore samples near clipping if above|%+.2f dB (%.0f%%)"}).beyond({BeyondLimits::below(1e-7f, 1e-7f)}).when([&] { return t.active(DcMp3) && t.int_value(DcMp3Smp) > 0; }).width(50).level(2);
    t.section(10150, "Input Tilt", 1).when([&] { return t.enabled(DcEnable); }).level(1);
    t.add<BoolParam>(367, &dc.DcTiltOn, "DcTiltOn", "Declipper", "Tilt level detection enabled", Labels{"Tilt detection|%s"}).when([&] { return t.active(DcEnable); }).level(1);
    t.add<BoolParam>(363, &dc.DcChkTil, "DcChkTil", "Declipper", "Only declip if tilt can be determined", Labels{"Stop declipping if tilt not detectable|%s", "No declipping if no tilt|%s"}).when([&] { return t.active(DcTiltOn); }).level(2);
    // The trailing 180 scales the stored value for the degree label, so -0.5 to 0.5 reads as -90
    // to 90 deg.
    t.add<FloatParam>(366, -0.5f, 0.5f, 2.0f, &dc.DcTilDef, 1, 1.0f, "DcTilDef", "Declipper", "Tilt default level", Labels{"Default tilt|%.1f deg"}, 180.0f).when([&] { return t.active(DcTiltOn); }).level(2);
    t.add<FloatParam>(368, -0.5f, 0.5f, 2.0f, &dc.DcTilMin, 1, 1.0f, "DcTilMin", "Declipper", "Tilt minimum level", Labels{"Lowest tilt|%.1f deg"}, 180.0f).when([&] { return t.active(DcTiltOn); }).level(2);
    t.add<FloatParam>(369, -0.5f, 0.5f, 2.0f, &dc.DcTilMax, 1, 1.0f, "DcTilMax", "Declipper", "Tilt maximum level", Labels{"Highest tilt|%.1f deg"}, 180.0f).when([&] { return t.active(DcTiltOn); }).level(2);
    t.add<FloatParam>(375, 0.0f, 1.0f, 1.0f, &dc.DcTilMov, 1, 1.0f, "DcTilMov", "Declipper", "Tilt maximum adjustment per measurement", Labels{"Max tilt adjustment per measurement|%.1f deg"}, 180.0f).when([&] { return t.active(DcTiltOn); }).level(2);
    t.separator(0, 1, 1).level(0);
    // This section follows the tilt switch, not the declipper switch.
    t.section(10407, "Input and detilted", 1).when([&] { return t.enabled(DcTiltOn); }).level(0);
    // 10395 is also the display that the Output display below follows.
    t.alias(10395).width(100).height(275).level(0);
    t.alias(10396).width(100).height(275).level(0);

    // Page "Restoration".
    t.page(10199, 2, Labels{"Restoration"}).level(1);
    t.section(10155, "CPU usage", 1).when([&] { return t.enabled(DcEnable); }).level(1);
    // Quality runs from 1 to 40 while the declipper is active.
    t.add<FloatParam>(354, 1.0f, 40.0f, 100.0f, &dc.DcQual, 1, 1.0f, "DcQual", "Declipper", "Quality", Labels{"Quality / Precision (increases CPU load)|%3.1f", "Quality|%3.1f"}, 0.1f).when([&] { return t.active(DcEnable); }).level(1);
    // The lanes and the round count take the factors below 1, at most 0.99,
    // the first threshold at least 0.01.
    t.add<FloatParam>(355, 0.0f, 0.99f, 1.0f, &dc.DcStepRd, 0, 1.0f, "DcStepRd", "Declipper", "Reduction precision", Labels{"Step size reduction (higher = better hiss restoration; increases CPU load)|%3.f%%", "Hiss IMD restoration quality (very high CPU load near 100%%)|%3.f%%", "Hiss IMD restoration quality (greatly increases CPU load)|%3.f%%"}, 100.0f).beyond({BeyondLimits::above(0.99f, 0.99f)}).when([&] { return t.active(DcEnable); }).level(1);
    // The range is 0.01 to 0.25. Beyond it, values are held at no less than 0.01 and no more than
    // 0.99.
    t.add<FloatParam>(358, 0.01f, 0.25f, 1.0f, &dc.DcMaxDis, 2, 1.0f, "DcMaxDis", "Declipper", "Maximum expected distortion level", Labels{"Max. input distortion (increases CPU load)|%5.2f%%", "Max distortion|%5.2f%%"}, 100.0f).beyond({BeyondLimits::below(0.01f, 0.01f), BeyondLimits::above(0.99f, 0.99f)}).when([&] { return t.active(DcEnable); }).level(1);
    t.separator(0, 1, 1).level(2);
    t.section(10153, "Peak restoration", 1).when([&] { return t.enabled(DcEnable); }).level(2);
    // Forcing restored peaks higher is a level-2 row under active(DcEnable).
    t.add<BoolParam>(365, &dc.DcForHi, "DcForHi", "Declipper", "Do not allow restored peaks to be lower than clipped signal", Labels{"Force restored samples to be higher than original|%s", "Force higher|%s"}).when([&] { return t.active(DcEnable); }).level(2);
    t.add<FloatParam>(357, 1.0f, 10.0f, 25.0f, &dc.DcMaxPk, 0, 1.0f, "DcMaxPk", "Declipper", "Maximum restored peak", Labels{"Maximum restored peak level|%3.f%%", "Max peak|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).level(2);
    t.section(10154, "Output", 1).when([&] { return t.enabled(DcEnable); }).level(0);
    // The left half's output display uses traces 4, 4 and 5 and follows the input display 10395.
    declipper_display(t, 10405, DeclipperHalf::left, 4, 4, 5, -1, -1, 10395, 0, 1).when([&] { return t.active(DcEnable); }).width(100).height(300).level(0);
}
