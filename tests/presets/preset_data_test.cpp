// The preset data against the program's parameters: every step names a
// registered parameter of the kind it writes, every choice text is one of the
// item's options, every real survives the settings text form, and the bodies
// that the dispatch table names are there, except the ones still awaiting
// their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "preset_fixture.h"
#include "presets/direct_target.h"
#include "presets/preset_dispatch_table.h"
#include "presets/preset_programs.h"

namespace {

using namespace presets;
using preset_test::shared;

// Bodies whose values are not part of the data yet: their entries apply the
// reset and their category's fixed adjustments only. Every other body that
// the dispatch table names (or a body calls) is defined.
const std::set<std::string> bodies_awaiting_data = {
    "preset_body_user_0_05",   "preset_body_user_0_06",     "preset_body_user_0_07",   "preset_body_user_0_08",
    "preset_body_user_0_09",   "preset_body_user_0_10",     "preset_body_user_0_11",   "preset_body_user_0_12",
    "preset_body_user_0_13",   "preset_body_user_0_14",     "preset_body_user_0_15",   "preset_body_user_0_16",
    "preset_body_user_0_17",   "preset_body_user_0_18",     "preset_body_user_0_19",   "preset_body_user_0_20",
    "preset_body_user_0_21",   "preset_body_user_0_22",     "preset_body_user_0_23",   "preset_body_user_0_24",
    "preset_body_user_0_28",   "preset_body_user_2_10",     "preset_body_user_2_11",   "preset_body_user_2_12",
    "preset_body_user_2_19",   "preset_direct_lowlat_0_49", "preset_direct_user_0_26", "preset_direct_user_0_27",
    "preset_direct_user_0_29", "preset_direct_user_0_34",   "preset_direct_user_0_35", "preset_direct_user_0_37",
    "preset_direct_user_0_38", "preset_direct_user_0_39",   "preset_direct_user_0_40", "preset_direct_user_0_41",
    "preset_direct_user_0_42", "preset_direct_user_0_43",   "preset_direct_user_0_44", "preset_direct_user_0_45",
};

std::string where(const PresetProgram& p, std::size_t i) { return std::string(p.name) + " step " + std::to_string(i); }

// "%.9f" and back: the value an item reads from the text a preset sends it.
bool survives_text_form(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(v));
    return static_cast<float>(std::strtod(text, nullptr)) == v;
}

void check_item_step(ParameterRegistry& registry, const PresetProgram& p, std::size_t i) {
    const PresetOp& op = p.ops[i];
    ParamItem* item = registry.item_at_id(op.id);
    ASSERT_NE(item, nullptr) << where(p, i) << ": parameter " << op.id << " is not registered";
    switch (op.kind) {
        case PresetOpKind::real:
            EXPECT_TRUE(dynamic_cast<FloatParam*>(item) || dynamic_cast<IntParam*>(item))
                << where(p, i) << ": #" << op.id << " takes no real";
            EXPECT_TRUE(survives_text_form(op.real)) << where(p, i) << ": " << op.real;
            if (dynamic_cast<IntParam*>(item)) {
                EXPECT_EQ(op.real, std::trunc(op.real)) << where(p, i);
            }
            break;
        case PresetOpKind::boolean:
            EXPECT_NE(dynamic_cast<BoolParam*>(item), nullptr) << where(p, i) << ": #" << op.id << " is no yes/no";
            break;
        case PresetOpKind::text: {
            auto* choice = dynamic_cast<ChoiceParam*>(item);
            ASSERT_NE(choice, nullptr) << where(p, i) << ": #" << op.id << " is no choice";
            bool found = false;
            for (int k = 0; k < choice->option_count; ++k)
                found = found || std::strcmp(choice->options[k].file_text, op.text) == 0;
            EXPECT_TRUE(found) << where(p, i) << ": \"" << op.text << "\" is no option of #" << op.id;
            break;
        }
        case PresetOpKind::point:
            EXPECT_NE(dynamic_cast<CurveParam*>(item), nullptr) << where(p, i) << ": #" << op.id << " is no curve";
            EXPECT_TRUE(op.element >= 0 && op.element < curve_point_count) << where(p, i);
            EXPECT_TRUE(survives_text_form(op.real)) << where(p, i) << ": " << op.real;
            break;
        default:
            break;
    }
}

void check_direct_step(ParameterRegistry& registry, Engine& engine, const PresetProgram& p, std::size_t i) {
    using Type = DirectTarget::Type;
    const PresetOp& op = p.ops[i];
    const Type type = parameter_target(registry, engine, op.id).type;
    Type wanted = Type::real;
    if (op.kind == PresetOpKind::direct_bool) wanted = Type::byte;
    if (op.kind == PresetOpKind::direct_int) wanted = Type::integer;
    if (op.kind == PresetOpKind::direct_key) wanted = Type::option_key;
    EXPECT_EQ(type, wanted) << where(p, i) << ": the engine value of #" << op.id << " is not of the step's kind";
    EXPECT_TRUE(std::isfinite(op.real)) << where(p, i);
    if (op.kind == PresetOpKind::direct_bool) {
        EXPECT_TRUE(op.integer == 0 || op.integer == 1) << where(p, i);
    }
    if (op.kind == PresetOpKind::direct_key) {
        auto* choice = dynamic_cast<ChoiceParam*>(registry.item_at_id(op.id));
        ASSERT_NE(choice, nullptr) << where(p, i);
        bool found = false;
        for (int k = 0; k < choice->option_count; ++k) found = found || choice->options[k].key == op.integer;
        EXPECT_TRUE(found) << where(p, i) << ": no option of #" << op.id << " has the key " << op.integer;
    }
}

TEST(PresetData, EveryStepFitsWhatItWrites) {
    ParameterRegistry& registry = shared().registry;
    Engine& engine = shared().engine;
    ASSERT_FALSE(preset_programs().empty());
    for (const PresetProgram& p : preset_programs()) {
        ASSERT_GT(p.count, 0u) << p.name;
        bool has_item = false, has_direct = false;
        for (std::size_t i = 0; i < p.count; ++i) {
            const PresetOp& op = p.ops[i];
            if (is_item_kind(op.kind)) {
                has_item = true;
                check_item_step(registry, p, i);
            } else if (op.kind == PresetOpKind::field) {
                has_direct = true;
                EXPECT_NE(field_target(engine, static_cast<PresetField>(op.id)).type, DirectTarget::Type::none)
                    << where(p, i);
            } else if (op.kind == PresetOpKind::call) {
                EXPECT_TRUE(find_preset_program(op.text) || bodies_awaiting_data.count(op.text))
                    << where(p, i) << ": calls unknown body " << op.text;
            } else if (op.kind != PresetOpKind::step) {
                has_direct = true;
                check_direct_step(registry, engine, p, i);
            }
        }
        // A body is either a parameter list (run between the registry's pull
        // and push) or direct writes, never both.
        EXPECT_FALSE(has_item && has_direct) << p.name;
    }
}

TEST(PresetData, DispatchTableNamesDefinedBodiesOrBodiesAwaitingData) {
    for (const DispatchRow& row : dispatch_rows()) {
        const std::string address = std::to_string(row.category) + "/" + std::to_string(row.entry);
        if (row.kind == PresetKind::none) {
            EXPECT_EQ(row.body, nullptr) << address;
            EXPECT_EQ(row.tail, nullptr) << address;
            continue;
        }
        ASSERT_NE(row.body, nullptr) << address;
        const PresetProgram* body = find_preset_program(row.body);
        EXPECT_TRUE(body || bodies_awaiting_data.count(row.body)) << address << ": " << row.body;
        if (row.tail) {
            EXPECT_NE(find_preset_program(row.tail), nullptr) << address << ": tail " << row.tail;
        }
        // Inline presets and runs are the program's own and always complete.
        if (row.kind == PresetKind::inline_direct || row.kind == PresetKind::inline_run) {
            EXPECT_NE(body, nullptr) << address;
        }
        // What runs between pull and push holds item steps only, and the
        // rest direct writes only.
        const bool parameter_list = row.kind == PresetKind::parameter_body || row.kind == PresetKind::inline_run;
        if (body)
            for (std::size_t i = 0; i < body->count; ++i)
                if (body->ops[i].kind != PresetOpKind::call) {
                    EXPECT_EQ(is_item_kind(body->ops[i].kind), parameter_list) << where(*body, i);
                }
        if (const PresetProgram* tail = row.tail ? find_preset_program(row.tail) : nullptr)
            for (std::size_t i = 0; i < tail->count; ++i) {
                EXPECT_FALSE(is_item_kind(tail->ops[i].kind)) << where(*tail, i);
            }
    }
    // The list of bodies awaiting data holds only bodies the data lacks.
    for (const std::string& name : bodies_awaiting_data) {
        EXPECT_EQ(find_preset_program(name), nullptr) << name << " is defined now: take it off the list";
    }
}

TEST(PresetData, BodiesAreSortedAndUniqueByName) {
    const auto all = preset_programs();
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_LT(std::strcmp(all[i - 1].name, all[i].name), 0);
    }
    for (const PresetProgram& p : all) {
        EXPECT_EQ(find_preset_program(p.name), &p);
    }
    EXPECT_EQ(find_preset_program("no_such_body"), nullptr);
    EXPECT_EQ(find_preset_program(""), nullptr);
}

// Stated values of family bodies, which the data gives as changes to a base.
TEST(PresetData, FamilyBodiesExpandToTheirBaseWithTheirChanges) {
    const PresetProgram* base = find_preset_program("factory_2_2");
    const PresetProgram* reduced = find_preset_program("factory_2_7");
    ASSERT_TRUE(base && reduced);
    // Three writes dropped (drive, advanced clipper, RMS style), one added.
    EXPECT_EQ(reduced->count, base->count - 3 + 1);
    const PresetOp& last = reduced->ops[reduced->count - 1];
    EXPECT_EQ(last.kind, PresetOpKind::direct_scale);
    EXPECT_EQ(last.id, 107);
    EXPECT_EQ(last.real, 1.2f);
    const PresetProgram* more_bass = find_preset_program("factory_4_1");
    ASSERT_NE(more_bass, nullptr);
    EXPECT_EQ(more_bass->ops[0].kind, PresetOpKind::direct_bool);
    EXPECT_EQ(more_bass->ops[0].id, 244);
    EXPECT_EQ(more_bass->count, find_preset_program("factory_4_0")->count + 1);
    // The drive given as shown is stored as drive - 1, once.
    const PresetProgram* direct = find_preset_program("preset_direct_user_2_30");
    ASSERT_NE(direct, nullptr);
    const PresetOp* drive =
        std::find_if(direct->ops, direct->ops + direct->count, [](const PresetOp& op) { return op.id == 8; });
    ASSERT_NE(drive, direct->ops + direct->count);
    EXPECT_EQ(drive->kind, PresetOpKind::direct_real);
    EXPECT_EQ(drive->real, 1.45f);
}

}  // namespace
