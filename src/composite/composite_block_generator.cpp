#include "composite/composite_block_generator.h"

CompositeBlockGenerator::CompositeBlockGenerator(const BusBuffer& bus, float* shared, const BusBuffer& second_bus) {
    attach_bus(bus);
    shared_buffer = shared;
    second_fft_work = second_bus.fft_work;
    reset_state(true);
}

void CompositeBlockGenerator::reset_state(bool full) {
    if (full) {
        ssb_type = 3;
        ssb_enabled = 0;
        multipath_level = 2.0f;
        multipath_enabled = 0;
    }
    pellarmask_active = 0;
}
