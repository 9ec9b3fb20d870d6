#include "filters/phase_rotator_convolver.h"

PhaseRotatorConvolver::PhaseRotatorConvolver(const BusBuffer& bus) {
    attach_bus(bus);
    sample_rate = 0.0f;
    stored_rate = -1.0f;
    hop_shift = 0;
    set_order(12);
    load_defaults();
    rotation_ready = 0;
}

void PhaseRotatorConvolver::load_defaults() {
    PrFrq = 700.0f;
    PrSpd = 1400.0f;
    PrRot = 4.0f;
    PrSmoot = 0.98f;
}

void PhaseRotatorConvolver::process(float*, float*, int, int, int, int, int, int) {}
