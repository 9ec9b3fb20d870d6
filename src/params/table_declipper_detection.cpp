// Rows: the declipper's pages "Detection" and "Veil" and its three display
// pages with the traces of its latest block.
#include "clipper/declipper_lane_container.h"
#include "engine/engine.h"
#include "params/table_declipper.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::DcEnable;

// Id of the "Declip if" choice row registered further down under 371. The long-term margin row
// reads that row's chosen key through this id.
constexpr int32_t DcIfType = 371;

// Keys 1 to 4, one per option. Only key 4 ("Both") makes the long-term margin row appear. The
// option count of 4 is passed again when the choice row is added.
const ChoiceOption declip_if_options[] = {
    {1, "1", "Short term", 0},
    {2, "2", "Long term", 0},
    {3, "3", "Either", 0},
    {4, "4", "Both", 0},
};

}  // namespace

// Rows are registered in the order written, and that order matters for the displays. A display's
// followed_id is found only if that display was registered earlier. The Veil page's display 10404
// follows 10392, which is registered later on the horizontal left page. So 10404 does not find it
// and reads the snapshot's ready flag itself, while 10393 and 10394 do find 10392.
void table_declipper_detection(TablePass& t) {
    // Dereferenced without a check, so the engine's lane container must exist before this pass
    // runs. Every float and bool row below is bound to a field of it.
    DeclipperLaneContainer& dc = *t.engine.declipper_lanes;
    // Page "Detection".
    t.page(10200, 2, Labels{"Detection"}).level(2);
    t.separator(0, 1, 2).level(0);
    // The section header tests enabled(DcEnable), while the rows beneath it test active(DcEnable).
    t.section(10156, "Clipping detection", 2).when([&] { return t.enabled(DcEnable); }).level(0);
    // The two increase thresholds range from 0 to 3 and 0 to 2. Their labels print with %%, and
    // the last argument is 100, so a stored 1.5 is presented as 150%.
    t.add<FloatParam>(386, 0.0f, 3.0f, 32.0f, &dc.DcIncStr, 0, 1.0f, "DcIncStr", "Declipper", "Do not reconstruct if reconstructed signal resembles original - threshold", Labels{"Stop declipping if peaks did not increase above|%3.f%%", "Peaks must increase above|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(387, 0.0f, 2.0f, 32.0f, &dc.DcIncTxt, 0, 1.0f, "DcIncTxt", "Declipper", "Do not reconstruct if reconstructed signal resembles original - texture threshold", Labels{"Stop declipping if texture did not increase above|%3.f%%", "Texture must increase above|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.separator(1, 0, 0).level(0);
    // The detection margins share a 0..1 range and are labelled as percentages, like the increase
    // thresholds.
    t.add<FloatParam>(359, 0.0f, 1.0f, 1.0f, &dc.DcMarDef, 0, 1.0f, "DcMarDef", "Declipper", "Definitely clipped if below (relative)", Labels{"Sample definitely clipped if above|%3.f%%", "Definitely clipped|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).width(120).level(0);
    t.separator(1, 0, 0).level(0);
    t.add<FloatParam>(360, 0.0f, 1.0f, 1.0f, &dc.DcMarLik, 0, 1.0f, "DcMarLik", "Declipper", "Probably clipped if below (relative)", Labels{"Sample probably clipped if above|%3.f%%", "Probably clipped above|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).width(120).level(0);
    t.add<BoolParam>(376, &dc.DcDynLik, "DcDynLik", "Declipper", "Dynamically increase probably clipped level", Labels{"Dynamically increase probably clipped level|%s"}).when([&] { return t.active(DcEnable); }).width(80).level(0);
    t.separator(1, 0, 0).level(0);
    t.add<FloatParam>(361, 0.0f, 1.0f, 1.0f, &dc.DcMarMay, 0, 1.0f, "DcMarMay", "Declipper", "Maybe clipped if below (relative)", Labels{"Sample possibly clipped if above|%3.f%%", "Possibly clipped above|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).width(120).level(0);
    t.add<BoolParam>(377, &dc.DcDynMay, "DcDynMay", "Declipper", "Dynamically increase maybe clipped level", Labels{"Dynamically increase possibly clipped level|%s"}).when([&] { return t.active(DcEnable); }).width(80).level(0);
    t.separator(1, 0, 0).level(0);
    // The only absolute threshold on this page: 0..32768 in sample units, printed with %.0f and a
    // factor of 1.
    t.add<FloatParam>(362, 0.0f, 32768.0f, 32768.0f, &dc.DcNotBel, 0, 1.0f, "DcNotBel", "Declipper", "Not clipped if below (absolute)", Labels{"Sample not clipped if below|%.0f", "Never clipped below|%.0f"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(364, 0.0f, 1.0f, 1.0f, &dc.DcStrMar, 0, 1.0f, "DcStrMar", "Declipper", "Clipping straight line margin", Labels{"Maximum deviation from straight line|%3.f%%", "Straight line|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.separator(1, 0, 0).level(0);
    t.add<BoolParam>(381, &dc.DcShoMOn, "DcShoMOn", "Declipper", "Clipped if below short term margin Enabled", Labels{"Sample not clipped if surrounding higher peaks|%s", "No higher peaks|%s"}).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(380, 0.0f, 1.0f, 1.0f, &dc.DcShoMar, 0, 1.0f, "DcShoMar", "Declipper", "Clipped if below short term margin", Labels{"Maximum surrounding higher peaks size|%3.f%%", "Higher peaks margin|%3.f%%"}, 100.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.separator(1, 0, 0).level(0);
    // The ignore-loudest shares keep two decimals and a factor of 1, so a stored 0.25 is printed
    // as 0.25% rather than scaled.
    t.add<FloatParam>(373, 0.0f, 1.0f, 1.0f, &dc.DcLMIgnL, 2, 1.0f, "DcLMIgnL", "Declipper", "Amount of peak samples to remove - long term", Labels{"Peak level measurement: Long term: Ignore loudest|%4.2f%%", "Ignore loudest (long)|%4.2f%%"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(374, 0.0f, 1.0f, 1.0f, &dc.DcLMIgnS, 2, 1.0f, "DcLMIgnS", "Declipper", "Amount of peak samples to remove - short term", Labels{"Peak level measurement: Short term: Ignore loudest|%4.2f%%", "Ignore loudest (short)|%4.2f%%"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.separator(1, 0, 0).level(0);
    // The 4 passed here matches the four options in declip_if_options.
    t.add<ChoiceParam>(371, declip_if_options, 0, 4, 10, &dc.DcIfType, "DcIfType", "Declipper", "Declip if (type)", Labels{"Declip if|%s"}).when([&] { return t.active(DcEnable); }).level(0);
    // Shown only while the declipper is active and the "Declip if" row's key is 4. The other keys
    // hide this margin.
    t.add<FloatDbParam>(372, 0.0f, 1.0f, 1.0f, &dc.DcIfMar, 0, 1.0f, 1.0f, 100.0f, "DcIfMar", "Declipper", "Declip if type 4 long term margin", Labels{"Long term vs short term margin|%+.2f dB (%.0f%%)"}).when([&] { return t.active(DcEnable) && t.choice_key(DcIfType) == 4; }).level(0);
    t.separator(1, 0, 0).level(0);
    t.add<BoolParam>(370, &dc.DcChkSym, "DcChkSym", "Declipper", "Only declip if clipping histogram spike is symmetrical", Labels{"Only detect clipping if noise above and below line is symmetrical|%s", "Only detect symmetrical histogram clipping|%s"}).when([&] { return t.active(DcEnable); }).level(0);

    // Page "Veil".
    t.page(10201, 2, Labels{"Veil"}).level(2);
    t.section(10157, "Veil", 1).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(382, 0.0f, 20.0f, 64.0f, &dc.DcVeiNDw, 2, 1.0f, "DcVeiNDw", "Declipper", "Veil normal down speed (dB/ms)", Labels{"Veil base elasticity|%.2f (dB/ms)"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(383, 0.0f, 20.0f, 64.0f, &dc.DcVeiSDw, 2, 1.0f, "DcVeiSDw", "Declipper", "Veil after spike down speed (dB/ms)", Labels{"Veil spike elasticity|%.2f (dB/ms)"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatParam>(384, 0.0f, 10.0f, 64.0f, &dc.DcVeiS2N, 2, 1.0f, "DcVeiS2N", "Declipper", "Veil speed drop time reduction time after spike (ms)", Labels{"Veil spike to normal time|%.2f ms"}, 1.0f).when([&] { return t.active(DcEnable); }).level(0);
    t.add<FloatDbParam>(385, 0.0f, 1.0f, 1.0f, &dc.DcVeiMar, 0, 1.0f, 1.0f, 100.0f, "DcVeiMar", "Declipper", "Veil margin", Labels{"Clipped if distance to veil is below|%+.2f dB (%.0f%%)"}).when([&] { return t.active(DcEnable); }).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10163, "Display (Left)", 1).when([&] { return t.active(DcEnable); }).level(0);
    // Five traces (4, 1, 5, 2, 3) on the left half. Because 10392 is registered only later, this
    // display falls back to the ready flag.
    declipper_display(t, 10404, DeclipperHalf::left, 4, 1, 5, 2, 3, 10392, 1, 0).when([&] { return t.active(DcEnable); }).width(100).height(450).level(0);

    // Page "Display (L, hor)".
    t.page(10202, 2, Labels{"Display (L, hor)"}).level(0);
    t.separator(0, 1, 9).level(0);
    t.section(10159, "Display (Left)", 9).when([&] { return t.active(DcEnable); }).level(0);
    // Leads the horizontal left page. followed_id is -1 and fourth and fifth are -1, so it shows
    // three traces and reads the ready flag itself. The next two displays follow it.
    declipper_display(t, 10392, DeclipperHalf::left, 4, 0, 5, -1, -1, -1, 0, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);
    // Follows 10392, registered just above, so both update from the same reading.
    declipper_display(t, 10393, DeclipperHalf::left, 4, 1, 5, 2, 3, 10392, 1, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);
    declipper_display(t, 10394, DeclipperHalf::left, 4, 4, 5, -1, -1, 10392, 0, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);

    // Page "Display (R, hor)".
    t.page(10204, 3, Labels{"Display (R, hor)"}).level(0);
    t.separator(0, 1, 9).level(0);
    t.section(10161, "Display (Right)", 9).when([&] { return t.active(DcEnable); }).level(0);
    // Same arrangement as the left page, but for the right half, led by 10398.
    declipper_display(t, 10398, DeclipperHalf::right, 4, 0, 5, -1, -1, -1, 0, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);
    declipper_display(t, 10399, DeclipperHalf::right, 4, 1, 5, 2, 3, 10398, 1, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);
    declipper_display(t, 10400, DeclipperHalf::right, 4, 4, 5, -1, -1, 10398, 0, 1).when([&] { return t.active(DcEnable); }).width(300).height(1200).level(0);

    // Page "Display (L+R)".
    t.page(10203, 3, Labels{"Display (L+R)"}).level(0);
    t.separator(0, 1, 9).level(0);
    t.section(10160, "Display (Left)", 9).when([&] { return t.active(DcEnable); }).level(0);
    // Leads the L+R page. The right-half displays further down also follow 10395, so both halves
    // read the snapshot together.
    declipper_display(t, 10395, DeclipperHalf::left, 4, 0, 5, -1, -1, -1, 0, 0).when([&] { return t.active(DcEnable); }).width(900).height(648).level(0);
    declipper_display(t, 10396, DeclipperHalf::left, 4, 1, 5, 2, 3, 10395, 1, 0).when([&] { return t.active(DcEnable); }).width(900).height(648).level(0);
    // The third display of each half is taller (1200) than the first two (648) and passes
    // last_byte 1 where they pass 0.
    declipper_display(t, 10397, DeclipperHalf::left, 4, 4, 5, -1, -1, 10395, 0, 1).when([&] { return t.active(DcEnable); }).width(900).height(1200).level(0);
    t.separator(0, 1, 9).level(0);
    t.section(10162, "Display (Right)", 9).when([&] { return t.active(DcEnable); }).level(0);
    // Follows the left half's leader 10395, not a right-half display, unlike the horizontal right
    // page.
    declipper_display(t, 10401, DeclipperHalf::right, 4, 0, 5, -1, -1, 10395, 0, 0).when([&] { return t.active(DcEnable); }).width(900).height(648).level(0);
    declipper_display(t, 10402, DeclipperHalf::right, 4, 1, 5, 2, 3, 10395, 1, 0).when([&] { return t.active(DcEnable); }).width(900).height(648).level(0);
    declipper_display(t, 10403, DeclipperHalf::right, 4, 4, 5, -1, -1, 10395, 0, 1).when([&] { return t.active(DcEnable); }).width(900).height(1200).level(0);
}
