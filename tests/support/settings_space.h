// The settings that the searches for crashing settings walk (the settings
// fuzz target, the item list of the settings sweep, the table of settings
// cases): every saved number, switch, choice and curve of the settings range,
// less the few that reach beyond the processing, and a base with every stage
// switched on.
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "params/choice_params.h"
#include "params/curve_param.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"

namespace settings_space {

// A switch that puts a stage, or a part of one, into the chain: the
// sections' "Enabled" switches and those named "... enabled", and a few
// named otherwise. The console defaults keep most of them off.
inline bool is_stage_switch(const ParamItem& item) {
    if (item.type_code != type_bool_param) return false;
    // Besides the "Enabled" ones; the side chains' curve switches put a
    // curve into the chain as a stage's switch puts the stage.
    static const std::vector<std::string> other_switches = {"HaEnab",   "OvEnab",  "FmPreOn", "FmEncSte", "FmEncRds",
                                                            "BbLowPre", "COMPOS",  "FiLiPrOn", "AgPeqOn", "PACPeqOn",
                                                            "Si2PeqOn"};
    const std::string& name = item.name_text;
    auto ends_with = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    return ends_with("Enabled") || ends_with("enabled") ||
           std::find(other_switches.begin(), other_switches.end(), item.short_key) != other_switches.end();
}

// Items left out: the web interface (a switch that opens a port, and its
// port), the settings file poller, texts (the RDS texts may name files; they
// are fuzzed on their own).
inline bool reaches_beyond_processing(const ParamItem& item) {
    return item.short_key == "WebEnab" || item.short_key == "WebPort" || item.short_key == "GlobPolE" ||
           item.type_code == type_text_param;
}

// The positions of the items walked, in registration order.
inline std::vector<int32_t> walked_positions(ParameterRegistry& r) {
    int32_t first = 0, end = 0;
    r.item_range(vxs_format_version, first, end);
    std::vector<int32_t> positions;
    for (int32_t i = first; i < end; ++i) {
        ParamItem* item = r.item_at_index(i);
        if (!item->saved || reaches_beyond_processing(*item)) continue;
        const bool value_class = dynamic_cast<BoolParam*>(item) || dynamic_cast<FloatParam*>(item) ||
                                 dynamic_cast<IntParam*>(item) || dynamic_cast<CurveParam*>(item) ||
                                 (dynamic_cast<ChoiceParam*>(item) && item->type_code == type_choice_param);
        if (value_class) positions.push_back(i);
    }
    return positions;
}

// Switches every stage on in the items (push them into the engine after).
inline void switch_every_stage_on(ParameterRegistry& r) {
    for (int32_t i : walked_positions(r))
        if (is_stage_switch(*r.item_at_index(i))) static_cast<BoolParam*>(r.item_at_index(i))->set_value(1);
}

// Switches on, in the items, every stage switch of the named sections (the
// items' settings-file sections): the stages that settings of those sections
// reach, and only those.
inline void switch_stages_on_in(ParameterRegistry& r, const std::set<std::string>& sections) {
    for (int32_t i : walked_positions(r)) {
        ParamItem* item = r.item_at_index(i);
        if (is_stage_switch(*item) && sections.count(item->section)) static_cast<BoolParam*>(item)->set_value(1);
    }
}

}  // namespace settings_space
