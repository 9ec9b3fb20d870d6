// One engine with its parameter registry for the preset tests (built once
// per test program: every preset starts with its own reset), and readers of
// what a preset leaves: the items after the front end's copy-back, and the
// engine values that no item holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "params/choice_params.h"
#include "params/curve_param.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "presets/preset_dispatch.h"

namespace preset_test {

struct EngineAndRegistry {
    Engine engine{1};
    ParameterRegistry registry{engine};
    EngineAndRegistry() { engine.composite_worker_allowed = 0; }
};

inline EngineAndRegistry& shared() {
    static EngineAndRegistry instance;
    return instance;
}

// The item's value as a number: a real, a yes/no value (0 or 1), an
// integer, or a choice's option key.
inline double item_value(ParameterRegistry& registry, int32_t id) {
    ParamItem* item = registry.item_at_id(id);
    if (auto* f = dynamic_cast<FloatParam*>(item)) return f->get_value();
    if (auto* b = dynamic_cast<BoolParam*>(item)) return b->value;
    if (auto* c = dynamic_cast<ChoiceParam*>(item)) return c->key();
    if (auto* i = dynamic_cast<IntParam*>(item)) return i->value;
    ADD_FAILURE() << "no numeric item " << id;
    return -12345.0;
}

// Applies the address as the console does: the dispatch, then the engine's
// values copied into the items.
inline presets::PresetReport apply(uint32_t category, uint32_t entry) {
    EngineAndRegistry& s = shared();
    presets::PresetReport report = presets::apply_builtin_preset(s.registry, s.engine, category, entry);
    s.registry.pull_engine_into_registry(&s.engine);
    return report;
}

// One stated value: the item of `id` holds `value` (single precision) after
// the preset.
struct Stated {
    int32_t id;
    double value;
};

inline void expect_items(const char* address, std::initializer_list<Stated> values) {
    ParameterRegistry& r = shared().registry;
    for (const Stated& v : values)
        EXPECT_EQ(static_cast<float>(item_value(r, v.id)), static_cast<float>(v.value)) << address << " #" << v.id;
}

}  // namespace preset_test
