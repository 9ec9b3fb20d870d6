#include "params/engine_link.h"

// The engine's definition is not part of the build yet: until it is, these
// have nothing to reach, and the settings code works on the items alone.

uint8_t engine_standalone_edition(Engine&) {
    return 0;
}

void engine_set_stereo_enable(Engine&, uint8_t) {}

void engine_clear_stereo_processing(Engine&) {}

void engine_update_agc_start_gain(Engine&) {}

void engine_mark_settings_changed(Engine&) {}
