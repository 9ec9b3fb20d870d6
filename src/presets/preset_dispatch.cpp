#include "presets/preset_dispatch.h"

#include "engine/engine.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "presets/item_setter.h"
#include "presets/preset_adjustments.h"
#include "presets/preset_dispatch_table.h"
#include "presets/preset_programs.h"
#include "presets/stage_reset.h"

namespace presets {

namespace {

constexpr int post_amplifier_id = 7;  // "MainPosA"

void run_direct_case(const DispatchRow& row, PresetRunner& runner, Engine& engine) {
    // The FM-US adjustment follows the body's writes; without the body it
    // would only lower the reset drive, so it waits for the body too.
    if (runner.run(row.body, nullptr) && row.us_fields_factor > 0.0f) us_fm_adjust_fields(engine, row.us_fields_factor);
}

// Registry pull, the body's settings through the items, the item steps,
// push. A missing body leaves the registry and the engine as the reset left
// them.
void run_parameter_case(const DispatchRow& row, PresetRunner& runner, ParameterRegistry& registry, Engine& engine) {
    if (!find_preset_program(row.body)) {
        runner.run(row.body, nullptr);  // logs and notes the missing body
        return;
    }
    // The setter exists for the window in which the items may be written.
    ItemSetter items(registry);
    registry.pull_engine_into_registry(&engine);
    runner.run(row.body, &items);
    if (row.us_params) us_fm_adjust_params(registry);
    if (row.post_amplifier > 0.0f) post_amplifier_step(registry, row.post_amplifier);
    if (row.delay_clipping) delay_clipping_step(registry);
    registry.push_registry_into_engine(&engine);
}

void run_case(const DispatchRow& row, ParameterRegistry& registry, Engine& engine, PresetReport& report) {
    reset_stages_to_defaults(engine);
    PresetRunner runner(registry, engine, report);
    switch (row.kind) {
        case PresetKind::inline_direct:
        case PresetKind::direct_body:
            run_direct_case(row, runner, engine);
            break;
        case PresetKind::parameter_body:
        case PresetKind::inline_run:
            run_parameter_case(row, runner, registry, engine);
            break;
        case PresetKind::none:
            return;
    }
    if (row.tail) runner.run(row.tail, nullptr);
}

}  // namespace

void post_amplifier_step(ParameterRegistry& registry, float value) {
    if (FloatParam* item = registry.float_item_at_id(post_amplifier_id)) item->set_value(value);
}

void delay_clipping_step(ParameterRegistry& registry) {
    FloatParam* target = registry.float_item_at_id(param_fallback_clipping_level);
    const FloatParam* source = registry.float_item_at_id(param_strict_clipping_level);
    if (target && source) target->set_value((source->get_value() + 1.0f) * 0.5f);
}

PresetReport apply_builtin_preset(ParameterRegistry& registry, Engine& engine, uint32_t category, uint32_t entry) {
    PresetReport report;
    reset_stages_to_defaults(engine);
    if (const DispatchRow* row = find_dispatch_row(category, entry)) run_case(*row, registry, engine, report);
    engine.update_agc_start_gain();
    engine.settings_changed = 1;
    return report;
}

}  // namespace presets
