#include "dynamics/agc_bass_band.h"

AgcBassBand::AgcBassBand(const BusBuffer& bus, float*) {
    attach_bus(bus);
    load_defaults();
}

void AgcBassBand::load_defaults() {
    bass_target = 1.2f;
    bass_up_speed = 5.0304e-5f;
    bass_down_speed = 0.00214576f;
    bass_peak_factor = 1.0f;
}

void AgcBassBand::process(BlockContext*, float*, float*, int) {}
