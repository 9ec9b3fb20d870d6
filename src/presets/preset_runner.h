// Runs a preset body of the data tables step by step: item steps through the
// registry's items (only inside the pull-push window, where an ItemSetter
// exists), direct steps straight into the engine values, the fixed
// computations and calls of other bodies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "presets/preset_op.h"

class Engine;
class ParameterRegistry;

namespace presets {

class ItemSetter;

// What did not go as the data says. A sound preset leaves it empty.
struct PresetReport {
    // Bodies that the data does not have yet, each named once, in order.
    std::vector<std::string> missing_bodies;
    // Steps that found nothing to write (an unregistered id, a kind that does
    // not fit the engine value, an item step outside the pull-push window).
    int rejected_steps = 0;

    void note_missing(std::string_view name);
};

class PresetRunner {
public:
    PresetRunner(ParameterRegistry& registry, Engine& engine, PresetReport& report)
        : registry_(registry), engine_(engine), report_(report) {}

    // Runs the named body. A body the data lacks writes one assertion-log
    // line naming it, is noted in the report and changes nothing: false.
    // `items` is the setter of the pull-push window, or null outside it.
    bool run(std::string_view name, ItemSetter* items);

private:
    bool run_at_depth(std::string_view name, ItemSetter* items, int depth);
    void run_op(const PresetOp& op, ItemSetter* items, int depth);
    void run_item_op(const PresetOp& op, ItemSetter* items);
    void run_direct_op(const PresetOp& op);
    void run_field_op(const PresetOp& op);
    void run_step(const PresetOp& op);
    void reject(const char* what, const PresetOp& op);

    ParameterRegistry& registry_;
    Engine& engine_;
    PresetReport& report_;
};

}  // namespace presets
