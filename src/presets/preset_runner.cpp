/*
 * Runs a named body's PresetOps in order against the registry and engine the runner holds. Each op
 * goes by kind to the item setter, the engine value behind a parameter, an engine field, a fixed
 * step or another body. Item ops need an ItemSetter, which a caller passes only while the registry
 * window is open; without it they are rejected. Each op that finds no matching target is logged
 * through assert_log and counted in rejected_steps, while a missing body is logged and named once
 * in missing_bodies. Every direct, field or step write that lands raises engine.settings_changed.
 */
#include "presets/preset_runner.h"

#include <algorithm>
#include <cstdio>

#include "clipper/clip.h"
#include "dynamics/noise_gate.h"
#include "engine/engine.h"
#include "presets/direct_target.h"
#include "presets/item_setter.h"
#include "presets/preset_adjustments.h"
#include "presets/preset_programs.h"
#include "presets/stage_reset.h"
#include "stage/assert_log.h"

namespace presets {

namespace {

// Bodies call bodies only one level deep (a body and its base); the bound
// keeps a data file that calls in a circle from recursing without end.
constexpr int max_call_depth = 4;
// One slot past the gate's band count; both threshold steps index noise_threshold only from 0 to
// NoiseGate::bands.
constexpr int noise_threshold_slots = NoiseGate::bands + 1;

using Type = DirectTarget::Type;

}  // namespace

void PresetReport::note_missing(std::string_view name) {
    // Keeps each missing name once, however many entries or calls ask for the same body.
    if (std::find(missing_bodies.begin(), missing_bodies.end(), name) == missing_bodies.end())
        missing_bodies.emplace_back(name);
}

bool PresetRunner::run(std::string_view name, ItemSetter* items) { return run_at_depth(name, items, 0); }

bool PresetRunner::run_at_depth(std::string_view name, ItemSetter* items, int depth) {
    const PresetProgram* program = find_preset_program(name);
    // The false result lets a caller skip work that belongs after the body, such as the FM-US
    // field adjustment in the dispatch.
    if (!program) {
        const std::string message = "factory preset body " + std::string(name) + " is not available";
        assert_log(false, message.c_str());
        report_.note_missing(name);
        return false;
    }
    // Ops run in table order, so a later op can overwrite an earlier one; a failing op is only
    // counted, and the rest still run.
    for (std::size_t i = 0; i < program->count; ++i) run_op(program->ops[i], items, depth);
    return true;
}

void PresetRunner::reject(const char* what, const PresetOp& op) {
    ++report_.rejected_steps;
    char message[128];
    std::snprintf(message, sizeof message, "factory preset step (%s) for %d element %d found nothing to write", what,
                  static_cast<int>(op.id), static_cast<int>(op.element));
    assert_log(false, message);
}

void PresetRunner::run_op(const PresetOp& op, ItemSetter* items, int depth) {
    switch (op.kind) {
        case PresetOpKind::real:
        case PresetOpKind::boolean:
        case PresetOpKind::text:
        case PresetOpKind::point:
            run_item_op(op, items);
            return;
        case PresetOpKind::direct_real:
        case PresetOpKind::direct_bool:
        case PresetOpKind::direct_int:
        case PresetOpKind::direct_key:
        case PresetOpKind::direct_scale:
            run_direct_op(op);
            return;
        case PresetOpKind::field:
            run_field_op(op);
            return;
        case PresetOpKind::step:
            run_step(op);
            return;
        case PresetOpKind::call:
            // run starts at depth 0, so bodies nest at most five deep: a call inside a body
            // running at depth 4 is rejected. A call to a body that does not exist is not counted
            // here; run_at_depth logs and notes it instead.
            if (depth >= max_call_depth || !op.text) {
                reject("call", op);
                return;
            }
            // The same items pointer goes down, so a called body may write items only when its
            // caller could.
            run_at_depth(op.text, items, depth + 1);
            return;
    }
}

void PresetRunner::run_item_op(const PresetOp& op, ItemSetter* items) {
    if (!items) {
        reject("item outside the registry window", op);
        return;
    }
    // rejected_steps grows by the number of unknown ids the setter recorded during this one op.
    const int unknown_before = items->unknown_ids();
    switch (op.kind) {
        case PresetOpKind::real:
            items->set_float(op.id, op.real);
            break;
        case PresetOpKind::boolean:
            items->set_bool(op.id, static_cast<uint8_t>(op.integer));
            break;
        case PresetOpKind::text:
            items->set_text(op.id, op.text ? op.text : "");
            break;
        case PresetOpKind::point:
            items->set_float_element(op.id, op.element, op.real);
            break;
        default:
            break;
    }
    report_.rejected_steps += items->unknown_ids() - unknown_before;
}

void PresetRunner::run_direct_op(const PresetOp& op) {
    const DirectTarget t = parameter_target(registry_, engine_, op.id);
    switch (op.kind) {
        case PresetOpKind::direct_real:
            // Each kind must meet a target of its own type; a mismatch or an unknown id writes
            // nothing and is rejected.
            if (t.type != Type::real) return reject("real", op);
            *t.real = op.real;
            break;
        case PresetOpKind::direct_scale:
            if (t.type != Type::real) return reject("scale", op);
            *t.real = *t.real * op.real;
            break;
        case PresetOpKind::direct_bool:
            if (t.type != Type::byte) return reject("yes/no", op);
            *t.byte = static_cast<uint8_t>(op.integer);
            break;
        case PresetOpKind::direct_int:
            if (t.type != Type::integer) return reject("integer", op);
            *t.integer = op.integer;
            break;
        case PresetOpKind::direct_key:
            if (t.type != Type::option_key) return reject("option key", op);
            *t.integer = op.integer;
            break;
        default:
            return;
    }
    engine_.settings_changed = 1;
}

void PresetRunner::run_field_op(const PresetOp& op) {
    const DirectTarget t = field_target(engine_, static_cast<PresetField>(op.id));
    // Real fields take op.real; option-key and integer fields both take op.integer.
    if (t.type == Type::real) {
        *t.real = op.real;
    } else if (t.type == Type::option_key || t.type == Type::integer) {
        *t.integer = op.integer;
    } else {
        return reject("field", op);
    }
    engine_.settings_changed = 1;
}

void PresetRunner::run_step(const PresetOp& op) {
    switch (static_cast<PresetStep>(op.id)) {
        case PresetStep::noise_thresholds:
            for (int slot = 0; slot < noise_threshold_slots; ++slot)
                engine_.noise_gate->noise_threshold[slot] = noise_gate_threshold(engine_, slot);
            break;
        case PresetStep::noise_threshold:
            // Unlike noise_thresholds, which recomputes every slot, this recomputes one, so the
            // element must be in range.
            if (op.element < 0 || op.element >= noise_threshold_slots) return reject("noise threshold", op);
            engine_.noise_gate->noise_threshold[op.element] = noise_gate_threshold(engine_, op.element);
            break;
        case PresetStep::scale_clip_sensitivities:
            scale_clip_sensitivities(engine_);
            break;
        case PresetStep::fallback_clipping:
            // Halfway between the strict clipping level just written and 1.
            engine_.clipper->bass_delay_level = (engine_.clipper->deep_bass_highest + 1.0f) * 0.5f;
            break;
        default:
            // An id outside PresetStep is rejected and leaves settings_changed unchanged.
            return reject("step", op);
    }
    engine_.settings_changed = 1;
}

}  // namespace presets
