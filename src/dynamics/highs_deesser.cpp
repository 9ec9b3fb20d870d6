#include "dynamics/highs_deesser.h"

HighsDeEsser::HighsDeEsser(const BusBuffer& bus, float*) {
    attach_bus(bus);
    deesser_limit = 131072.0f;
    drive_copy = 0.0f;
}

void HighsDeEsser::load_defaults() { deesser_limit = 131072.0f; }

void HighsDeEsser::process(BlockContext*, float*, float**, int) {}
