// Values for the whole parameter table: the saved items of the settings
// range, and random values within every item's limits on a grid that every
// conversion between items, settings files and engine fields keeps exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "params/curve_param.h"
#include "params/table_pass.h"

namespace table_values {

// Positions of the saved items of the settings range.
inline std::vector<int32_t> saved_positions(ParameterRegistry& r) {
    int32_t first = 0, end = 0;
    r.item_range(vxs_format_version, first, end);
    std::vector<int32_t> positions;
    for (int32_t i = first; i < end; ++i)
        if (r.item_at_index(i)->saved) positions.push_back(i);
    return positions;
}

// Ids whose values the randomizer leaves alone: the stereo switch (every
// written file switches it on) and the linked-speed switches (they copy band
// speeds in every pass).
inline const std::set<int32_t> kept_ids = {14, 88, 89};

// A value on a grid that every conversion keeps exactly.
inline float grid_value(std::mt19937& random, float minimum, float maximum) {
    const float span = maximum - minimum;
    const float step = std::exp2(std::floor(std::log2(std::max(span, 1e-6f) / 1000.0f)));
    const int steps = static_cast<int>(span / step);
    return minimum + step * static_cast<float>(random() % (steps + 1));
}

// Sets every saved item from position `from` on to a random value within its limits.
inline void randomize(ParameterRegistry& r, int32_t from, std::mt19937& random) {
    for (int32_t i : saved_positions(r)) {
        if (i < from) continue;
        ParamItem* item = r.item_at_index(i);
        if (kept_ids.count(item->id)) continue;
        if (auto* b = dynamic_cast<BoolParam*>(item)) {
            b->set_value(random() % 2);
        } else if (auto* f = dynamic_cast<FloatParam*>(item)) {
            f->set_value(grid_value(random, f->minimum, f->maximum));
        } else if (auto* n = dynamic_cast<IntParam*>(item)) {
            n->set_value(n->minimum + static_cast<int32_t>(random() % (n->maximum - n->minimum + 1)));
        } else if (auto* c = dynamic_cast<ChoiceParam*>(item); c && c->option_count > 0) {
            c->set_key(c->options[random() % c->option_count].key);
        } else if (auto* curve = dynamic_cast<CurveParam*>(item)) {
            CurveRecord record = *curve->points();
            for (float& p : record.values) p = 0.5f * static_cast<float>(static_cast<int>(random() % 49) - 24);
            curve->set_points(record);
        }
    }
}

}  // namespace table_values
