#include "filters/phase_rotator_fir.h"

PhaseRotatorFir::PhaseRotatorFir() {
    input_offset = 0;
    load_defaults();
}

void PhaseRotatorFir::load_defaults() {
    MbIAhead = 20;
    MbIBack = 112;
    stored_start = stored_speed = stored_smooth = stored_rotations = 0.0f;
    stored_delay = -1;
    stored_ahead = -1;
    stored_back = -1;
}

void PhaseRotatorFir::process(BlockContext*, float*, float*, PhaseRotatorConvolver*) {}
