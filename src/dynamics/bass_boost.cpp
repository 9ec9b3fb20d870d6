#include "dynamics/bass_boost.h"

BassBoost::BassBoost(const BusBuffer& bus, float*) {
    attach_bus(bus);
    load_defaults();
}

void BassBoost::load_defaults() {
    BbStren = 1.0f;
    BbFrq1 = 0.0f;
    BbFrq2 = 120.0f;
    BbHFrq1 = 120.0f;
    BbHFrq2 = 250.0f;
    BbClp = 1.5f;
    BbClpRel = 1;
    BbPreLou = 1;
    BbDiff = 0;
}

void BassBoost::process(BlockContext*, float*, ScratchPool*, float*) {}
