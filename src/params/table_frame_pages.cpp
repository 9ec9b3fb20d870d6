// Rows: the frame of a graphical host around the settings pages: the button
// bar, the bottom panels (level meters, timed displays and meters of the
// processing pages placed again) and the status bar. They lie beyond the
// settings range; the console only registers them.
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::AgEnable;
using table_switch::B412On;
using table_switch::FmEnab;
using table_switch::Mb3Enab;
using table_switch::MbEnable;
using table_switch::DcEnable;
using table_switch::NoisEnab;
using table_switch::FmHiEnab;
using table_switch::BbEnable;
using table_switch::PrEnable;
using table_switch::SiEnab;

// Ids this file both adds and refers back to: the panel's band-count parameter, the input timed
// display that the other timed displays follow, and the page "Levels" that every Levels section
// opens.
constexpr int32_t panel_band_count = 10482;
constexpr int32_t leading_timed_display = 10388;
constexpr int32_t levels_page = 10193;

// The two meter sets the panels can show: up to 9 aliases of the multiband compressor (ids 10464
// to 10472) or the 10 classic band meters (ids 10024 to 10033).
constexpr int multiband_bands = 9;
constexpr int classic_bands = 10;

// Places an item again with the panel layout (bytes 1 and 1, 100 x 100).
TablePass::Row<AliasItem> panel_alias(TablePass& t, int32_t id) {
    return t.add<AliasItem>(id, uint8_t{1}, uint8_t{1}, 100, 100, 0);
}

// A section whose button opens the given page. Every linked section in this file passes the same
// 1, so only the title, the column count and the target page vary.
TablePass::Row<SectionButton> linked_section(TablePass& t, int32_t id, const char* title, int32_t columns,
                                             int32_t page) {
    return t.add<SectionButton>(id, title, 1, columns, page);
}

}  // namespace

void table_frame_pages(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    MeterHistories& m = *e.meters;
    // Widths, heights and shown states are written only in the update_shown pass. The other passes
    // add the same rows in the same order and leave their layout alone.
    const bool shown_pass = t.mode == update_shown;

    // Page "BUTTONS".
    t.page(10361, 0, Labels{"BUTTONS"}).level(0);
    // Each separator takes the same column count as the section that follows it: 5 here, then 2
    // and 1 below.
    t.separator(0, 1, 5).level(0);
    t.section(10362, nullptr, 5).level(0);
    // Each command row is bound to its own slot of the registry's command_options, slots 0 to 3 in
    // order.
    t.add<CommandButton>(10371, &r.command_options[0], 0, "Reset", Labels{"RESET|%s"}).unchanged().width(85).level(0);
    t.add<CommandButton>(10372, &r.command_options[1], 0, "Load", Labels{"LOAD|%s"}).unchanged().width(85).level(0);
    t.add<CommandButton>(10373, &r.command_options[2], 0, "Save", Labels{"SAVE|%s"}).unchanged().width(85).level(0);
    t.add<PresetSelector>(10374, &r.command_options[3], 0, "Preset", Labels{"PRESET|%s"}).unchanged().width(245).level(0);
    t.separator(0, 1, 2).level(0);
    t.section(10363, nullptr, 2).level(0);
    t.add<CommandButton>(10375, &about_button_option, 0, "About", Labels{"ABOUT|%s"}).unchanged().width(100).level(0);
    t.add<CommandButton>(10376, &help_button_option, 0, "Help", Labels{"HELP|%s", "?|%s"}).unchanged().width(100).level(0);
    // Download keeps its id and its row but is hidden.
    t.add<CommandButton>(10422, &download_button_option, 0, "Download", Labels{"Download|%s", "?|%s"}).unchanged().hidden().level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10364, nullptr, 1).level(0);
    t.alias(237).level(0);

    // Page "BOTTOM 1".
    t.page(10340, 0, Labels{"BOTTOM 1"}).level(0);

    // Page "BOTTOM 1A". Panel widths of the timed displays (tw), the MPX
    // spectrum (mw) and the BS412 power graph (bw), in twelfths.
    t.page(10343, 0, Labels{"BOTTOM 1A"}).level(0);
    // Outside the shown pass, or with neither BS412 nor FM on, only the timed displays get width
    // (150) and the spectrum and power graph get 0. With BS412 on, the widths are 90 + 90 + 30;
    // with only FM on, they are 100 + 100.
    int tw = 150, mw = 0, bw = 0;
    if (shown_pass) {
        if (t.active(B412On)) {
            tw = 90, mw = 90, bw = 30;
        } else if (t.active(FmEnab)) {
            tw = 100, mw = 100, bw = 0;
        }
    }
    const bool fm = t.active(FmEnab);
    // The panel's band count N: 0 shows the classic multiband meters, N > 0
    // the first N bands of the multiband compressor. Only a host sets it.
    auto band_count = t.add<IntParam>(panel_band_count, 0, 0, 0, 0, "", "Common", "", Labels{""}).when([] { return false; }).not_saved().level(level_never);
    // The creating pass fixes n at 0, so the first layout always shows the classic meters.
    const int n = t.creating() ? 0 : band_count->value;
    // There are n bands (or 10 when n is 0) plus six fixed aliases: the five in the loop below and
    // 10034. Integer division gives n = 0 → 1200 / 16 = 75, n = 9 → 1200 / 15 = 80 and n = 3 →
    // 1200 / 9 = 133.
    const int share = 1200 / ((n == 0 ? classic_bands : n) + 6);
    // Every meter alias of this row gets the same share, and only in the shown pass.
    auto share_width = [&](AliasItem& a) { if (shown_pass) a.set_width(share); };
    t.separator(0, 1, 14).level(0);
    linked_section(t, 10330, "Levels", 14, levels_page).level(0);
    t.add<StereoMeterDisplay>(10301, -30.0f, meter_ring(m.input_levels[0]), meter_ring(m.input_levels[1]), uint8_t{0}, uint8_t{1}, 0, "IN ").then([](StereoMeterDisplay& d) { d.set_source(1); }).height(20).meter_layout().width(1400).level(0);
    t.add<StereoMeterDisplay>(10320, -30.0f, meter_ring(m.output_levels[0]), meter_ring(m.output_levels[1]), uint8_t{0}, uint8_t{1}, 0, "OUT").then([](StereoMeterDisplay& d) { d.set_source(2); }).height(20).meter_layout().width(1400).level(0);
    t.separator(0, 0, 0).level(0);
    for (int32_t id : {10262, 10035, 10036, 10037, 10273}) panel_alias(t, id).height(60).then(share_width).level(0);
    // Classic band aliases 10024 to 10033 show only while n is 0.
    for (int i = 1; i <= classic_bands; ++i) panel_alias(t, 10023 + i).height(60).shown(n == 0).then(share_width).level(0);
    // Only the first n multiband aliases show. An n above 9 still shows at most these nine.
    for (int i = 0; i < multiband_bands; ++i) panel_alias(t, 10464 + i).height(60).shown(n > 0 && i < n).then(share_width).level(0);
    // The clipper meter 10034, added on the page "Advanced Clipper", closes the row.
    panel_alias(t, 10034).height(60).then(share_width).level(0);
    t.add<PanelLayoutItem>(10350).width(200).height(60).level(0);

    // The timed-display aliases of a panel: widths in the shown pass (the
    // factor times the panel's width), shown while their content exists.
    auto timed_aliases = [&](int factor, int alias_height) {
        // shown_rule -1 leaves the alias's shown state alone. 0 hides the alias and 1 shows it,
        // which is why the bool arguments below turn into 0 or 1.
        auto sized = [&](int32_t id, int width, int shown_rule) {
            t.alias(id).then([&](AliasItem& a) {
                if (!shown_pass) return;
                a.set_width(factor * width);
                a.set_height(alias_height);
                if (shown_rule >= 0) a.set_shown(shown_rule != 0);
            }).level(0);
        };
        // The leading input display is sized but never hidden by this helper.
        sized(leading_timed_display, tw, -1);
        // Exactly one of the composite display and the MPX display shows, chosen by FM.
        sized(10327, tw, !fm);
        sized(10252, tw, fm);
        // mw and bw stay 0 unless the shown pass found BS412 or FM on, so outside those cases the
        // spectrum and power graph aliases are hidden.
        sized(10251, mw, mw > 0);
        sized(10256, bw, bw > 0);
    };

    // Page "BOTTOM 1B": the three timed displays refresh together, led by
    // the input display.
    t.page(10344, 0, Labels{"BOTTOM 1B"}).level(0);
    t.separator(0, 1, 36).level(0);
    t.section(10324, "Input & Output", 36).level(0);
    // The leader gets both raw input traces and no leader of its own. It has to be added before
    // the lookup below, or the followers receive no leader.
    t.add<TimedDisplay>(leading_timed_display, history_ref(*e.input_trace_raw[0]), e.input_trace_raw[1], nullptr, uint8_t{1}, 0.025f).level(0);
    // dynamic_cast gives null if the item at that id is not a TimedDisplay, and the two followers
    // are then built with a null leader.
    auto* leader = dynamic_cast<TimedDisplay*>(r.item_at_id(leading_timed_display));
    t.add<TimedDisplay>(10327, history_ref(*e.composite_trace_a), nullptr, leader, uint8_t{0}, 0.025f).level(0);
    // The MPX display exists for every pass but its when holds only with FM on.
    t.add<TimedDisplay>(10252, history_ref(*e.mpx_trace), nullptr, leader, uint8_t{0}, 0.025f).when([&] { return t.active(FmEnab); }).level(0);
    // In twelfths: with BS412 on, 12 × 90 = 1080 for the spectrum and 12 × 30 = 360 for the power
    // graph.
    t.alias(10251).then([&](AliasItem& a) {
        if (shown_pass) a.set_width(12 * mw).set_height(100).set_shown(mw > 0);
    }).level(0);
    t.alias(10256).then([&](AliasItem& a) {
        if (shown_pass) a.set_width(12 * bw).set_height(100).set_shown(bw > 0);
    }).level(0);
    if (shown_pass) {
        // The real displays are sized after all three exist, for example 12 × 150 = 1800 each with
        // neither BS412 nor FM. An id that finds no item is skipped.
        for (int32_t id : {leading_timed_display, 10327, 10252})
            if (ParamItem* d = r.item_at_id(id)) d->set_width(12 * tw).set_height(100);
        if (ParamItem* d = r.item_at_id(10327)) d->set_shown(!fm);
        if (ParamItem* d = r.item_at_id(10252)) d->set_shown(fm);
    }

    // Page "BOTTOM 1BHOR".
    t.page(10345, 0, Labels{"BOTTOM 1BHOR"}).level(0);
    t.separator(0, 1, 36).level(0);
    linked_section(t, 10332, "Levels", 36, levels_page).level(0);
    // The same two stereo meters as on BOTTOM 1A, placed again at width 3600 instead of 1400.
    t.alias(10301).meter_layout().width(3600).level(0);
    t.alias(10320).meter_layout().width(3600).level(0);
    t.section(10325, "Input & Output", 36).level(0);
    // Factor 12 and height 100 match the sizes BOTTOM 1B gives its own displays.
    timed_aliases(12, 100);

    // Page "BOTTOM 1BVER".
    t.page(10346, 0, Labels{"BOTTOM 1BVER"}).level(0);
    t.separator(0, 1, 4).level(0);
    linked_section(t, 10331, "Levels", 4, levels_page).level(0);
    // The vertical layout places the meters with bytes 1 and 0 instead of panel_alias's 1 and 1,
    // at 200 × 100.
    t.add<AliasItem>(10301, uint8_t{1}, uint8_t{0}, 100, 100, 0).height(100).width(200).level(0);
    t.add<AliasItem>(10320, uint8_t{1}, uint8_t{0}, 100, 100, 0).height(100).width(200).level(0);
    t.separator(0, 1, 36).level(0);
    t.section(10326, "Input & Output", 36).level(0);
    timed_aliases(12, 100);

    // Page "BOTTOM 2".
    t.page(10341, 0, Labels{"BOTTOM 2"}).level(0);

    // Page "BOTTOM 2A".
    t.page(10347, 0, Labels{"BOTTOM 2A"}).level(0);
    t.separator(0, 1, 14).level(0);
    // The section is titled "Input & Output" but opens the page "Levels".
    linked_section(t, 10329, "Input & Output", 14, levels_page).level(0);
    t.add<StereoMeterDisplay>(10300, -30.0f, meter_ring(m.input_levels[0]), meter_ring(m.input_levels[1]), uint8_t{0}, uint8_t{1}, 0, "IN ").then([](StereoMeterDisplay& d) { d.set_source(1); }).meter_layout().width(1400).level(0);
    t.add<StereoMeterDisplay>(10319, -30.0f, meter_ring(m.output_levels[0]), meter_ring(m.output_levels[1]), uint8_t{0}, uint8_t{1}, 0, "OUT").then([](StereoMeterDisplay& d) { d.set_source(2); }).meter_layout().width(1400).level(0);
    t.separator(0, 0, 0).level(0);
    // Factor 4 at height 60: for example tw 150 → 600 and mw 100 → 400.
    timed_aliases(4, 60);
    t.add<PanelLayoutItem>(10349).width(200).height(60).level(0);

    // Page "BOTTOM 2B": one group per stage, each opening its page.
    t.page(10348, 0, Labels{"BOTTOM 2B"}).level(0);
    // Each stage group opens that stage's page. Here the group opens the Declipper page and shows
    // its meter 10262.
    linked_section(t, 10358, "DC", 1, 10194).when([&] { return t.enabled(DcEnable); }).level(0);
    panel_alias(t, 10262).level(0);
    t.separator(0, 1, 7).level(0);
    linked_section(t, 10328, "Noise gate", 7, 10206).when([&] { return t.active(NoisEnab); }).level(0);
    // Aliases 10333 to 10339 give the noise gate seven columns.
    for (int i = 1; i <= 7; ++i) panel_alias(t, 10332 + i).height(85).level(0);
    // It reads slot 5 of the FM hiss reducer history and shows only while FmHiEnab holds.
    t.add<MonoMeterDisplay>(10323, 12.0f, meter_ring(m.fm_hiss_reducer[5]), uint8_t{0}, uint8_t{0}, 6).when([&] { return t.active(FmHiEnab); }).width(700).height(15).then([](MonoMeterDisplay& d) { d.set_option(); }).level(0);
    t.separator(0, 1, 3).level(0);
    linked_section(t, 10356, "AGC", 3, 10212).when([&] { return t.active(AgEnable); }).level(0);
    for (int32_t id : {10035, 10036, 10037}) panel_alias(t, id).height(85).level(0);
    t.add<AliasItem>(10038, uint8_t{0}, uint8_t{1}, -1, -1, -1).width(300).height(15).level(0);
    t.separator(0, 1, 3).level(0);
    linked_section(t, 10360, "Stereo", 3, 10218).when([&] { return t.active(AgEnable); }).level(0);
    t.add<AliasItem>(10254, uint8_t{1}, uint8_t{0}, 100, 100, 0).width(300).height(35).level(0);
    t.separator(0, 0, 0).level(0);
    for (int32_t id : {10273, 10274, 10275}) panel_alias(t, id).height(65).level(0);
    // For n of 0 or above, exactly one multiband group appears. The classic group needs n == 0 and
    // has 10 columns. The multiband compressor group needs n > 0 and has n columns.
    t.separator(0, 1, 10).shown(n == 0).level(0);
    linked_section(t, 10359, "Multiband", 10, 10223).when([&] { return t.active(MbEnable); }).shown(n == 0).level(0);
    for (int i = 1; i <= classic_bands; ++i) panel_alias(t, 10023 + i).shown(n == 0).level(0);
    t.separator(0, 1, n).shown(n > 0).level(0);
    linked_section(t, 10478, "Multiband", n, 10461).when([&] { return t.active(Mb3Enab); }).shown(n > 0).level(0);
    for (int i = 0; i < multiband_bands; ++i) panel_alias(t, 10464 + i).shown(n > 0 && i < n).level(0);
    t.separator(0, 1, 1).level(0);
    linked_section(t, 10357, "BB", 1, 10229).when([&] { return t.active(BbEnable); }).level(0);
    panel_alias(t, 10261).level(0);
    t.separator(0, 1, 2).level(0);
    linked_section(t, 10351, "PhR", 2, 10231).when([&] { return t.active(PrEnable); }).level(0);
    t.add<AliasItem>(10253, uint8_t{1}, uint8_t{0}, 100, 100, 0).width(200).level(0);
    t.separator(0, 1, 1).level(0);
    // The classic singleband group while that compressor is on, else the
    // group of singleband compressor 2.
    const bool classic_singleband = t.active(SiEnab);
    linked_section(t, 10352, "SB", 1, 10233).when([&] { return t.active(SiEnab); }).shown(classic_singleband).level(0);
    panel_alias(t, 10279).shown(classic_singleband).level(0);
    linked_section(t, 10451, "SB", 1, 10442).when([&] { return t.active(SiEnab); }).shown(!classic_singleband).level(0);
    panel_alias(t, 10446).shown(!classic_singleband).level(0);
    t.separator(0, 1, 3).level(0);
    // The clip group opens the page "Advanced Clipper" and holds the clipper meter (120) and the
    // meters 10277 and 10276 (90 each).
    linked_section(t, 10353, "Clip", 3, 10236).level(0);
    panel_alias(t, 10034).width(120).level(0);
    panel_alias(t, 10277).width(90).level(0);
    panel_alias(t, 10276).width(90).level(0);

    // Page "STATUS BAR".
    t.page(10408, 0, Labels{"STATUS BAR"}).level(0);
    t.separator(0, 1, 5).level(0);
    // The section covers two columns of the five that the separator declares.
    t.section(10417, nullptr, 2).level(0);
    t.add<NumberLabelItem>(10421, Labels{"%d"}).width(30).level(0);
    t.add<RangeLabelItem>(10419, Labels{"%d-%d Hz"}).width(35).level(0);
    t.add<TextLabelItem>(10420, Labels{"%s"}).width(35).level(0);
    t.add<IndicatorItem>(10424, Labels{"NO"}).width(30).level(0);
    t.add<IndicatorItem>(10423, Labels{"FM"}).width(30).level(0);
    // The status text item is created hidden.
    t.add<StatusTextItem>(10418, Labels{"%s|"}, uint8_t{0}).hidden().level(0);
}
