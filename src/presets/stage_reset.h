// The reset every factory preset starts from: the main chain's stages and the
// engine-wide settings back to their defaults, so that a preset sounds the
// same whatever was configured before it.
#pragma once

class Engine;

namespace presets {

// Latency back to 4096 samples; every stage of the main chain to its
// defaults (the clipper and the block composite generator by their partial
// resets, which keep the composite-clipping settings of the full reset);
// the engine-wide settings by the partial reset, which keeps the FM
// transmitter block; the noise level's seven band levels to 1 with their
// gate thresholds. The second chain, the composite encoder's filters, the
// high-pass cascade and a few other objects keep their state.
void reset_stages_to_defaults(Engine& engine);

// The noise gate's threshold for level slot `slot` (0 to 7) from the total
// noise level and that slot's band level: 327.68 x level x band x 0.125 in
// single precision and in that order (the level is a percentage of full
// scale, 327.68 = 32768 / 100), never below 0.1 - the rule of the parameter
// table's passes.
float noise_gate_threshold(const Engine& engine, int slot);

}  // namespace presets
