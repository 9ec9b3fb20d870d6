// Checks shared by the tests of the presets' parameter lists: what a list
// holds (counts, kinds, order), the values and curve facts it states after
// an address, and the settings an address adjusts after its list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "preset_fixture.h"
#include "presets/preset_dispatch_table.h"
#include "presets/preset_programs.h"

namespace preset_test {

// What a list holds, as its preset states it (-1: not stated).
struct ListCounts {
    const char* body;
    int reals, switches, texts, points, distinct_ids;
    int on, off;                           // yes/no settings switched on and off
    int float_items, db_items, int_items;  // the items the reals go to
    int kept;                              // reals whose value is left open
    // -1: the list runs in the registry's order; otherwise it runs these
    // many steps first, then the steps of the order list in their own order.
    int order_b_after = -1;
};

// The values a list states, and the address that shows them: "id=value" for
// reals and yes/no settings, "id:text" for choices.
struct ListValues {
    const char* body;
    uint32_t category, entry;
    const char* values;
};

// A stated fact of a curve: points first..last hold `low` or lie within
// [low, high]; the curve's minimum or maximum is `low`; or every point
// between the knots first and last lies within `low` of the straight line
// (in point index) that joins them.
enum class Fact { at, within, minimum, maximum, near_line };
struct CurveFact {
    const char* body;
    int32_t curve;
    Fact what;
    int first, last;
    float low, high;
};

inline const presets::PresetProgram& program(const char* name) {
    const presets::PresetProgram* p = presets::find_preset_program(name);
    if (!p) ADD_FAILURE() << name << " is not in the preset data";
    static const presets::PresetProgram none{"", nullptr, 0};
    return p ? *p : none;
}

// Counts the list's steps by kind and checks their order: a curve is one
// run of its 256 points; other settings follow the registry's order, or
// `order_b` from step `want.order_b_after` on.
inline void check_list_counts(const ListCounts& want, const presets::PresetProgram* order_b = nullptr) {
    using presets::PresetOp;
    using presets::PresetOpKind;
    ParameterRegistry& r = shared().registry;
    const presets::PresetProgram& p = program(want.body);
    int reals = 0, switches = 0, texts = 0, points = 0, on = 0, off = 0, kept = 0;
    int float_items = 0, db_items = 0, int_items = 0;
    std::set<int32_t> ids;
    for (std::size_t i = 0; i < p.count; ++i) {
        const PresetOp& op = p.ops[i];
        ids.insert(op.id);
        ParamItem* item = r.item_at_id(op.id);
        ASSERT_NE(item, nullptr) << want.body << " #" << op.id;
        switch (presets::named_kind(op)) {
            case PresetOpKind::real:
                ++reals;
                kept += op.kind == PresetOpKind::kept;
                float_items += dynamic_cast<FloatParam*>(item) && !dynamic_cast<FloatDbParam*>(item);
                db_items += dynamic_cast<FloatDbParam*>(item) != nullptr;
                int_items += dynamic_cast<IntParam*>(item) != nullptr;
                break;
            case PresetOpKind::boolean:
                ++switches;
                on += op.integer == 1;
                off += op.integer == 0;
                break;
            case PresetOpKind::text:
                ++texts;
                break;
            case PresetOpKind::point:
                ++points;
                break;
            default:
                ADD_FAILURE() << want.body << " step " << i << " is no parameter-list step";
        }
        if (i > 0 && p.ops[i - 1].id == op.id) {
            EXPECT_TRUE(op.kind == PresetOpKind::point && op.element == p.ops[i - 1].element + 1)
                << want.body << " step " << i;
        } else {
            EXPECT_EQ(op.element, 0) << want.body << " step " << i;
        }
        if (want.order_b_after < 0) {
            if (i > 0 && p.ops[i - 1].id != op.id) {
                EXPECT_LT(r.index_of(p.ops[i - 1].id), r.index_of(op.id)) << want.body << " step " << i;
            }
        } else if (static_cast<int>(i) >= want.order_b_after) {
            ASSERT_NE(order_b, nullptr) << want.body;
            const std::size_t k = i - want.order_b_after;
            ASSERT_LT(k, order_b->count) << want.body;
            EXPECT_EQ(op.id, order_b->ops[k].id) << want.body << " step " << i;
            EXPECT_EQ(op.element, order_b->ops[k].element) << want.body << " step " << i;
        }
    }
    EXPECT_EQ(reals, want.reals) << want.body;
    EXPECT_EQ(switches, want.switches) << want.body;
    EXPECT_EQ(texts, want.texts) << want.body;
    EXPECT_EQ(points, want.points) << want.body;
    EXPECT_EQ(static_cast<int>(p.count), want.reals + want.switches + want.texts + want.points) << want.body;
    EXPECT_EQ(static_cast<int>(ids.size()), want.distinct_ids) << want.body;
    if (want.on >= 0) {
        EXPECT_EQ(on, want.on) << want.body;
        EXPECT_EQ(off, want.off) << want.body;
    }
    if (want.float_items >= 0) {
        EXPECT_EQ(float_items, want.float_items) << want.body;
        EXPECT_EQ(db_items, want.db_items) << want.body;
        EXPECT_EQ(int_items, want.int_items) << want.body;
    }
    if (want.kept >= 0) {
        EXPECT_EQ(kept, want.kept) << want.body;
    }
}

// The settings that the address's adjustments write after (or instead of)
// the list: the tail's direct writes, the post amplifier, the FM-US changes,
// the clipping delay.
inline std::set<int32_t> adjusted_ids(const presets::DispatchRow& row) {
    using presets::PresetOpKind;
    std::set<int32_t> ids;
    if (row.tail)
        if (const presets::PresetProgram* tail = presets::find_preset_program(row.tail))
            for (std::size_t i = 0; i < tail->count; ++i)
                if (tail->ops[i].kind != PresetOpKind::step && tail->ops[i].kind != PresetOpKind::field)
                    ids.insert(tail->ops[i].id);
    if (row.post_amplifier != 0.0f) ids.insert(7);
    if (row.us_params || row.us_fields_factor != 0.0f) ids.insert({8, 443});
    if (row.delay_clipping) ids.insert(546);
    return ids;
}

inline const char* selected_text(int32_t id) {
    auto* choice = dynamic_cast<ChoiceParam*>(shared().registry.item_at_id(id));
    if (!choice || choice->index < 0 || choice->index >= choice->option_count) return "";
    return choice->options[choice->index].file_text;
}

inline const float* curve_points(int32_t id) {
    auto* curve = dynamic_cast<CurveParam*>(shared().registry.item_at_id(id));
    return curve ? curve->curve.values : nullptr;
}

inline void check_curve_fact(const CurveFact& f) {
    const float* v = curve_points(f.curve);
    ASSERT_NE(v, nullptr) << f.curve;
    const std::string where = std::string(f.body) + " #" + std::to_string(f.curve);
    switch (f.what) {
        case Fact::at:
            for (int i = f.first; i <= f.last; ++i) EXPECT_EQ(v[i], f.low) << where << " point " << i;
            break;
        case Fact::within:
            for (int i = f.first; i <= f.last; ++i) {
                EXPECT_GE(v[i], f.low) << where << " point " << i;
                EXPECT_LE(v[i], f.high) << where << " point " << i;
            }
            break;
        case Fact::minimum:
            EXPECT_EQ(*std::min_element(v, v + curve_point_count), f.low) << where << " minimum";
            break;
        case Fact::maximum:
            EXPECT_EQ(*std::max_element(v, v + curve_point_count), f.low) << where << " maximum";
            break;
        case Fact::near_line:
            for (int i = f.first + 1; i < f.last; ++i) {
                const double t = static_cast<double>(i - f.first) / (f.last - f.first);
                const double line = v[f.first] + (static_cast<double>(v[f.last]) - v[f.first]) * t;
                EXPECT_NEAR(v[i], line, f.low) << where << " point " << i;
            }
            break;
    }
}

// Applies each row's address and checks every value and curve fact its list
// states, but for the settings the address adjusts after the list. Returns
// how many were checked.
inline int check_stated_values(std::span<const ListValues> rows, std::span<const CurveFact> facts) {
    int checked = 0;
    for (const ListValues& row : rows) {
        const std::string address = std::to_string(row.category) + "/" + std::to_string(row.entry);
        const presets::DispatchRow* dispatch = presets::find_dispatch_row(row.category, row.entry);
        EXPECT_NE(dispatch, nullptr) << address;
        if (!dispatch) continue;
        EXPECT_STREQ(dispatch->body, row.body) << address;
        const presets::PresetReport report = apply(row.category, row.entry);
        EXPECT_TRUE(report.missing_bodies.empty()) << address;
        EXPECT_EQ(report.rejected_steps, 0) << address;
        const std::set<int32_t> adjusted = adjusted_ids(*dispatch);
        std::istringstream values(row.values);
        std::string pair;
        while (values >> pair) {
            const std::size_t sep = pair.find_first_of("=:");
            const int32_t id = std::stoi(pair.substr(0, sep));
            if (adjusted.count(id)) continue;
            if (pair[sep] == ':') {
                EXPECT_STREQ(selected_text(id), pair.c_str() + sep + 1) << address << " #" << id;
            } else {
                const float want = std::strtof(pair.c_str() + sep + 1, nullptr);
                EXPECT_EQ(static_cast<float>(item_value(shared().registry, id)), want) << address << " #" << id;
            }
            ++checked;
        }
        if (dispatch->post_amplifier != 0.0f) {
            EXPECT_EQ(static_cast<float>(item_value(shared().registry, 7)), dispatch->post_amplifier) << address;
        }
        for (const CurveFact& f : facts)
            if (std::strcmp(f.body, row.body) == 0) {
                check_curve_fact(f);
                ++checked;
            }
    }
    return checked;
}

}  // namespace preset_test
