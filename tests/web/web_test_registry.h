// Registries for the web server tests: the program's full table over an
// engine, or a small hand-made one with one item of each class the setting
// requests tell apart.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"
#include "params/choice_params.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "params/text_param.h"
#include "web/web_server.h"

namespace web_test {

// The engine with the full table and the console defaults, as the program has them.
struct FullTable {
    FullTable() : engine(std::make_unique<Engine>(1)) {
        engine->composite_worker_allowed = 0;
        registry = std::make_unique<ParameterRegistry>(*engine);
        engine->apply_console_defaults();
        registry->pull_engine_into_registry(engine.get());
    }
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ParameterRegistry> registry;
};

inline constexpr ChoiceOption three_options[3] = {
    {10, "a", "Alpha", 0}, {20, "b", "Beta", 0}, {30, "c", "Gamma", 0}};

// Ids of the hand-made registry's items.
enum SmallId : int32_t {
    id_switch = 2,
    id_linear_real = 3,
    id_curved_real = 4,
    id_integer = 6,
    id_hex = 7,
    id_decimal = 8,
    id_choice = 9,
    id_text = 15,
    id_page = 13,
    id_second_linear = 30,
};

// Without the table: the follow-up passes run nothing, so each test sees
// exactly what its request set.
struct SmallTable {
    SmallTable() {
        ParameterRegistry& r = registry;
        r.create<BoolParam>(id_switch, uint8_t{0}, "Sw", "S", "Switch", Labels{"Switch|%s"});
        r.create<FloatParam>(id_linear_real, 0.0f, 10.0f, 1.0f, 2.0f, 1, 1.0f, "Lin", "S", "Linear",
                             Labels{"Linear|%.1f"}, 1.0f);
        r.create<FloatParam>(id_curved_real, 0.0f, 100.0f, 1.0f, 1.0f, 2, 2.0f, "Cur", "S", "Curved",
                             Labels{"Curved|%.2f"}, 1.0f);
        r.create<IntParam>(id_integer, 0, 100, 100, 50, "Int", "S", "Integer", Labels{"Integer|%d"});
        r.create<HexIntParam>(id_hex, 4, 0x1234, "Hex", "S", "Hex", Labels{"Hex|%X"});
        r.create<IntTextParam>(id_decimal, 5, 8080, "Dec", "S", "Decimal", Labels{"Decimal|%d"});
        r.create<ChoiceParam>(id_choice, three_options, 0, 3, 3, 10, "Cho", "S", "Choice", Labels{"Choice|%s"});
        r.create<TextParam>(id_text, 64, "start", "Txt", "S", "Text", Labels{"Text|%s"});
        r.create<PageItem>(id_page, 0, Labels{"Page"});
        r.create<FloatParam>(id_second_linear, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, "Lin2", "S", "Second",
                             Labels{"Second|%.2f"}, 1.0f);
        for (int k = 0; k < r.item_count(); ++k) clear_flags(*r.item_at_index(k));
    }
    static void clear_flags(ParamItem& item) {
        for (int o = 0; o < observer_count; ++o) item.value_changed[o] = item.enabled_changed[o] = item.alert[o] = 0;
    }
    template <class T>
    T& item(int32_t id) { return dynamic_cast<T&>(*registry.item_by_id(id)); }
    ParameterRegistry registry;
};

}  // namespace web_test
