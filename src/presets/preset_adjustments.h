// Fixed transformations that factory presets apply to values a body has
// just written: the FM-US adjustments, which turn a preset tuned for 50 us
// pre-emphasis into its 75 us form (less clipper drive, more highs
// priority), and the clip sensitivity scaling of the direct bodies.
// Nothing is clamped to an item's range.
#pragma once

class Engine;
class ParameterRegistry;

namespace presets {

// The highs priority for 75 us: a positive value below 1.15 / 1.5 grows by
// half, one from there to 1.15 becomes 1.15, anything else stays:
// max(v, min(1.5 v, 1.15)), in single precision.
float us_highs_priority(float v);

// On the engine values: the drive (#8, kept as drive - 1) divided by
// `factor` (> 0), then the highs priority rule on #443.
void us_fm_adjust_fields(Engine& engine, float factor);

// On the items of #8 and #443 (before the push): the drive times
// 0.86956525, the single-precision 1/1.15 one step up, then the highs
// priority rule; each stored with the items' typed set.
void us_fm_adjust_params(ParameterRegistry& registry);

// #449 x 1.5 x 4/3, then #394 x 4/3, in place on the clipper.
void scale_clip_sensitivities(Engine& engine);

}  // namespace presets
