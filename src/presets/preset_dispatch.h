// Applies a factory preset chosen by its catalogue address: resets the
// engine, runs the entry's case (direct writes, or a parameter list between
// the registry's pull and push, with the steps of its frame), the category's
// fixed adjustments, and derives the AGC start gain. The front end copies
// the engine values into the items afterwards.
#pragma once

#include <cstdint>

#include "presets/preset_runner.h"

class Engine;
class ParameterRegistry;

namespace presets {

// Any address is accepted: outside the catalogue, and for separators and
// sub-headings, only the reset and the AGC start gain run. A body that the
// preset data does not have yet is left out (the entry gets its reset and
// its tail), logged and named in the report.
PresetReport apply_builtin_preset(ParameterRegistry& registry, Engine& engine, uint32_t category, uint32_t entry);

// The item steps of the frame, made on the registry before the push:
// #7 "Post amplifier" set to `value`, and #546 "fallback clipping level"
// set halfway between #311 "strict clipping level" and 1. Both store the
// value with the items' typed set (no text form, no clamping).
void post_amplifier_step(ParameterRegistry& registry, float value);
void delay_clipping_step(ParameterRegistry& registry);

}  // namespace presets
