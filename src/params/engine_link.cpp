/*
 * Forwards each call to one Engine field or method, so only this file needs the full engine
 * definition; only the stereo clear writes three fields.
 */
#include "params/engine_link.h"

#include "engine/engine.h"

uint8_t engine_standalone_edition(Engine& engine) {
    return engine.edition_standalone;
}

void engine_set_stereo_enable(Engine& engine, uint8_t on) {
    engine.StEnable = on;
}

void engine_clear_stereo_processing(Engine& engine) {
    engine.StAzimEn = 0;
    engine.StImagEn = 0;
    engine.StBoosEn = 0;
}

void engine_update_agc_start_gain(Engine& engine) {
    engine.update_agc_start_gain();
}

void engine_mark_settings_changed(Engine& engine) {
    engine.settings_changed = 1;
}
