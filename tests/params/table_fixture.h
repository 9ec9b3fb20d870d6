// The program's parameter table around a fresh engine: the table as it is
// built (typed lookups of its items by id, its passes), and the program's
// start with the console defaults and its settings files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/curve_param.h"
#include "params/table_pass.h"

namespace table_fixture {

// Clears every observer's change and alert flags, so a case sees only its
// own changes.
inline void forget_changes(ParameterRegistry& r) {
    for (int32_t i = 0; i < r.item_count(); ++i) {
        ParamItem* p = r.item_at_index(i);
        for (int o = 0; o < observer_count; ++o) {
            p->take_changed(o, 0.0f);
            p->take_alert(o);
        }
    }
}

// Every item's enabled flag, in registration order.
inline std::vector<uint8_t> enabled_flags(ParameterRegistry& r) {
    std::vector<uint8_t> flags;
    for (int32_t i = 0; i < r.item_count(); ++i) flags.push_back(r.item_at_index(i)->enabled);
    return flags;
}

// The table as the engine's defaults build it.
struct Table {
    Engine engine{1};
    ParameterRegistry registry{engine};

    ParamItem& item(int32_t id) {
        ParamItem* i = registry.item_at_id(id);
        EXPECT_NE(i, nullptr) << id;
        return *i;
    }
    BoolParam& switch_item(int32_t id) { return dynamic_cast<BoolParam&>(item(id)); }
    FloatParam& real(int32_t id) { return dynamic_cast<FloatParam&>(item(id)); }
    IntParam& integer(int32_t id) { return dynamic_cast<IntParam&>(item(id)); }
    ChoiceParam& choice(int32_t id) { return dynamic_cast<ChoiceParam&>(item(id)); }
    TextParam& text(int32_t id) { return dynamic_cast<TextParam&>(item(id)); }
    CurveParam& curve(int32_t id) { return dynamic_cast<CurveParam&>(item(id)); }
    void pass(TablePassMode mode) { registry.table_pass(engine, mode); }
    void push() { pass(items_to_engine); }
    void pull() { pass(engine_to_items); }
    void refresh() { registry.refresh_parameters(&engine); }
    // Reads a settings file's value as the reader does.
    void from_file(int32_t id, const char* text) { item(id).set_from_file_text(0, text); }
    void forget_changes() { table_fixture::forget_changes(registry); }
    bool enabled(int32_t id) { return item(id).enabled != 0; }
};

// The program's start: engine, registry, console defaults, then the engine's
// values into the items.
struct Program {
    Engine engine{1};
    ParameterRegistry registry{engine};
    Program() {
        engine.apply_console_defaults();
        registry.pull_engine_into_registry(&engine);
    }
    void load(const std::string& path) {
        VxsLoadRequest request;
        request.load(&engine, registry, path.c_str());
        registry.pull_engine_into_registry(&engine);
    }
    void save(const std::string& path) {
        ASSERT_TRUE(registry.save_vxs_file(path.c_str(), vxs_format_version, true));
    }
};

}  // namespace table_fixture
