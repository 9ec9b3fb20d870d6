// A text dump of a registry built by the parameter table: one line per item
// with its position, id, class, section, name, short key, labels, limits and
// form, default, minimum user-interface level and flags. Engine objects the
// display items follow are named, not printed as addresses.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "clipper/declipper_wrapper.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/table_pass.h"

namespace table_dump {

// Maps each type code to a readable class name. An unlisted code prints "?", which makes the dump
// differ from the reference.
inline const char* class_name(int32_t code) {
    switch (code) {
        case type_group_item: return "GroupItem";
        case type_bool_param: return "BoolParam";
        case type_float_param: return "FloatParam";
        case type_float_db_param: return "FloatDbParam";
        case type_int_param: return "IntParam";
        case type_hex_int_param: return "HexIntParam";
        case type_int_text_param: return "IntTextParam";
        case type_choice_param: return "ChoiceParam";
        case type_page_item: return "PageItem";
        case type_text_param: return "TextParam";
        case type_curve_param: return "CurveParam";
        case type_mono_meter_display: return "MonoMeterDisplay";
        case type_stereo_meter_display: return "StereoMeterDisplay";
        case type_timed_display: return "TimedDisplay";
        case type_declipper_display: return "DeclipperDisplay";
        case type_mpx_spectrum_display: return "MpxSpectrumDisplay";
        case type_bs412_graph_display: return "Bs412GraphDisplay";
        case type_rds_status_display: return "RdsStatusDisplay";
        case type_confirm_button_item: return "ConfirmButtonItem";
        case type_fm_hiss_display: return "FmHissDisplay";
        case type_warning_item: return "WarningItem";
        case type_section_button: return "SectionButton";
        case type_separator_item: return "SeparatorItem";
        case type_scope_marker: return "ScopeMarker";
        case type_alias_item: return "AliasItem";
        case type_rf_spectrum_display: return "RfSpectrumDisplay";
        case type_command_button: return "CommandButton";
        case type_preset_selector: return "PresetSelector";
        case type_phase_rotation_display: return "PhaseRotationDisplay";
        case type_azimuth_display: return "AzimuthDisplay";
        case type_multiband_graph_display: return "MultibandGraphDisplay";
        case type_status_text_item: return "StatusTextItem";
        case type_range_label_item: return "RangeLabelItem";
        case type_text_label_item: return "TextLabelItem";
        case type_number_label_item: return "NumberLabelItem";
        case type_indicator_item: return "IndicatorItem";
        case type_panel_layout_item: return "PanelLayoutItem";
        default: return "?";
    }
}

// %.9g gives nine significant digits, enough to reproduce any float exactly, and drops trailing
// zeros. For example, 4.0 prints as "4", 1378.125 as "1378.125" and 0.1f as "0.100000001".
inline std::string number(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// The name of the meter ring whose rows start at `values`.
inline std::string ring_name(const Engine& e, const float* values) {
    // Each entry pairs a meter array of the engine with the number of rings it holds.
    struct Group { const char* name; const MeterHistory* rings; int count; };
    const MeterHistories& m = *e.meters;
    const Group groups[] = {
        {"composite_limiter", m.composite_limiter, 1},
        {"declipper", m.declipper, 2},
        {"noise_gate", m.noise_gate, 14},
        {"classic_multiband", m.classic_multiband, 20},
        {"agc_bands", m.agc_bands, 6},
        {"gain_reduction", m.gain_reduction, 1},
        {"agc_bass_band", m.agc_bass_band, 2},
        {"post_agc_compressor", m.post_agc_compressor, 2},
        {"clipper", m.clipper, 2},
        {"stereo_boost", m.stereo_boost, 1},
        {"stereo_image_levels", m.stereo_image_levels, 1},
        {"stereo_image", m.stereo_image, 1},
        {"clipper_second", m.clipper_second, 2},
        {"highs_deesser", m.highs_deesser, 1},
        {"bass_boost", m.bass_boost, 2},
        {"singleband_compressor", m.singleband_compressor, 2},
        {"fm_hiss_reducer", m.fm_hiss_reducer, 6},
        {"input_levels", m.input_levels, 2},
        {"output_levels", m.output_levels, 2},
        {"singleband_compressor_2", m.singleband_compressor_2, 2},
        {"fft_multiband", m.fft_multiband, 18},
    };
    // A ring is identified by comparing the address of its first value with the given pointer. A
    // match prints as, for example, "declipper[1]", so no address enters the dump and the text
    // stays equal between runs.
    for (const Group& g : groups)
        for (int i = 0; i < g.count; ++i)
            if (&g.rings[i].values[0][0] == values) return std::string(g.name) + "[" + std::to_string(i) + "]";
    // A null pointer prints "none", and a pointer matching no ring prints "?".
    return values ? "?" : "none";
}

// "4L" for the left half of trace 4 of the declipper's snapshot.
inline std::string trace_name(const Engine& e, const void* p) {
    if (!p) return "-";
    const DeclipperWrapper& w = *e.declipper;
    // Searches the six display traces of the declipper, each with two halves, where half 0 prints
    // "L" and half 1 prints "R".
    for (int t = 0; t < 6; ++t)
        for (int h = 0; h < 2; ++h)
            if (p == w.display_traces[t][h]) return std::to_string(t) + (h ? "R" : "L");
    return "?";
}

// The first class whose dynamic_cast succeeds decides the text, and items of any other class get
// an empty field.
inline std::string limits(const Engine& e, ParamItem* item) {
    std::ostringstream s;
    if (auto* f = dynamic_cast<FloatParam*>(item)) {
        s << number(f->minimum) << ".." << number(f->maximum) << " scale " << number(f->automation_scale) << " dec "
          << f->decimals << " exp " << number(f->curve_exponent);
        // A FloatDbParam is also a FloatParam, so it takes the float text and adds its dB
        // reference inside that branch.
        if (auto* d = dynamic_cast<FloatDbParam*>(item)) s << " ref " << number(d->db_reference);
        s << " x" << number(f->display_multiplier);
    } else if (auto* i = dynamic_cast<IntParam*>(item)) {
        s << i->minimum << ".." << i->maximum << " div " << i->automation_divisor;
    } else if (auto* c = dynamic_cast<ChoiceParam*>(item)) {
        s << "div " << c->automation_divisor << " options";
        // Each option prints as key="file text"/"display label", in table order.
        for (int k = 0; k < c->option_count; ++k)
            s << " " << c->options[k].key << "=\"" << c->options[k].file_text << "\"/\"" << c->options[k].display_label
              << "\"";
    } else if (auto* t = dynamic_cast<TextParam*>(item)) {
        s << "max " << t->maximum_length;
    } else if (auto* p = dynamic_cast<PageItem*>(item)) {
        s << "depth " << p->depth;
    } else if (auto* b = dynamic_cast<SectionButton*>(item)) {
        s << "columns " << b->column_count << " linked " << b->linked_page;
    } else if (auto* sep = dynamic_cast<SeparatorItem*>(item)) {
        s << "options " << int(sep->option_1) << "," << int(sep->option_2) << " columns " << sep->column_count;
    } else if (auto* mono = dynamic_cast<MonoMeterDisplay*>(item)) {
        s << "scale " << number(mono->scale) << " ring " << ring_name(e, mono->ring.values) << " peak "
          << int(mono->peak_mode) << " style " << mono->style;
    } else if (auto* st = dynamic_cast<StereoMeterDisplay*>(item)) {
        s << "scale " << number(st->scale) << " rings " << ring_name(e, st->ring_a.values) << ","
          << ring_name(e, st->ring_b.values) << " peak " << int(st->peak_mode) << " number " << st->number
          << " label \"" << st->label << "\"";
    } else if (auto* mpx = dynamic_cast<MpxSpectrumDisplay*>(item)) {
        s << "range " << number(mpx->range) << " flag " << int(mpx->flag) << " interval " << number(mpx->interval);
    } else if (auto* timed = dynamic_cast<TimedDisplay*>(item)) {
        // follows prints the followed item's id, or -1 when there is none.
        s << "interval " << number(timed->interval) << " leader " << int(timed->leader_flag) << " follows "
          << (timed->followed ? timed->followed->id : -1);
    } else if (auto* dd = dynamic_cast<DeclipperDisplay*>(item)) {
        s << "traces " << trace_name(e, dd->data[1]) << "," << trace_name(e, dd->data[2]) << ","
          << trace_name(e, dd->data[3]) << "," << trace_name(e, dd->extra_data[0]) << ","
          << trace_name(e, dd->extra_data[1]) << " follows " << (dd->followed ? dd->followed->id : -1) << " bytes "
          << int(dd->byte1) << "," << int(dd->byte2);
    } else if (auto* g = dynamic_cast<Bs412GraphDisplay*>(item)) {
        s << "byte " << int(g->byte) << " which " << int(g->which) << " length " << g->length << " scale "
          << number(g->scale);
    } else if (auto* w = dynamic_cast<WarningItem*>(item)) {
        s << w->dialog_width << "x" << w->dialog_height << " option_b " << int(w->option_b) << " option_a "
          << int(w->option_a) << " title \"" << w->title << "\" message " << std::string(w->message).size()
          << " chars";
    }
    return s.str();
}

// Prints the default in each class's own form: a choice's default key, a quoted text, or a
// warning's initial suppressed flag. Items of other classes print "-".
inline std::string default_text(ParamItem* item) {
    if (auto* b = dynamic_cast<BoolParam*>(item)) return std::to_string(b->default_value);
    if (auto* f = dynamic_cast<FloatParam*>(item)) return number(f->default_value);
    if (auto* i = dynamic_cast<IntParam*>(item)) return std::to_string(i->default_value);
    if (auto* c = dynamic_cast<ChoiceParam*>(item)) return std::to_string(c->default_key);
    if (auto* t = dynamic_cast<TextParam*>(item)) return "\"" + t->default_text + "\"";
    if (auto* w = dynamic_cast<WarningItem*>(item)) return std::to_string(w->initial_suppressed);
    return "-";
}

// The minimum level of every item, measured by apply_ui_level passes: "-"
// for items that have no level step (visible at level -1).
inline std::vector<std::string> measured_levels(ParameterRegistry& r, Engine& e) {
    // An empty entry means the item has not yet been seen visible.
    std::vector<std::string> levels(r.item_count(), "");
    const int32_t saved_level = r.ui_level;
    // Levels are tried in rising order, so each item records the lowest level at which it is
    // visible. Visible already at -1 prints "-", and still hidden at 100 prints "never".
    for (int level : {-1, 0, 1, 2, 3, 4, 100}) {
        r.ui_level = level;
        r.table_pass(e, apply_ui_level_pass);
        for (int32_t i = 0; i < r.item_count(); ++i)
            if (levels[i].empty() && r.item_at_index(i)->visible) levels[i] = level == -1 ? "-" : std::to_string(level);
    }
    // Reapplying the saved level resets the visible flags to that level before the dump continues.
    r.ui_level = saved_level;
    r.table_pass(e, apply_ui_level_pass);
    for (auto& l : levels)
        if (l.empty()) l = "never";
    return levels;
}

inline std::string dump(ParameterRegistry& r, Engine& e) {
    // Levels are measured first, because the measurement itself reruns the level pass.
    std::vector<std::string> levels = measured_levels(r, e);
    std::ostringstream out;
    for (int32_t i = 0; i < r.item_count(); ++i) {
        ParamItem* item = r.item_at_index(i);
        // Fields are separated by " | ", and the section and name are joined by " / ".
        out << i << " | " << item->id << " | " << class_name(item->type_code) << " | " << item->section << " / "
            << item->name_text << " | " << item->short_key << " | ";
        // Labels are joined by " ~ ".
        for (int l = 0; l < item->labels.count; ++l) out << (l ? " ~ " : "") << item->labels.texts[l];
        // shown/hidden and enabled/disabled always print. "unsaved", "not-resettable" and
        // "configuration" appear only when the item differs from the usual case, and the width and
        // height close the line.
        out << " | " << limits(e, item) << " | " << default_text(item) << " | " << levels[i] << " | "
            << (item->shown ? "shown" : "hidden") << (item->saved ? "" : " unsaved")
            << (item->resettable ? "" : " not-resettable") << (item->configuration ? " configuration" : "")
            << (item->enabled ? " enabled" : " disabled") << " w" << item->width << " h" << item->height << "\n";
    }
    // The last line records the settings count, so a change in the saved range also shows as a
    // difference.
    out << "settings count " << r.settings_count << "\n";
    return out.str();
}

}  // namespace table_dump
