// The engine fields and operations that the settings code reaches besides the
// table's per-item transfers. They live apart so that the settings code needs
// only a declaration of the engine.
#pragma once

#include <cstdint>

class Engine;

// The engine's standalone-edition flag (off in the console program).
uint8_t engine_standalone_edition(Engine& engine);
// `StEnable`: the engine's copy of the stereo switch.
void engine_set_stereo_enable(Engine& engine, uint8_t on);
// `StAzimEn`, `StImagEn` and `StBoosEn` to 0: azimuth correction, stereo
// image and stereo boost off.
void engine_clear_stereo_processing(Engine& engine);
// Recomputes the AGC start-up gain from the loaded settings.
void engine_update_agc_start_gain(Engine& engine);
// Makes the engine take its settings at the next processed sample.
void engine_mark_settings_changed(Engine& engine);
