#include "clipper/declipper_wrapper.h"

#include "clipper/declipper_lane_container.h"
#include "stage/block_context.h"

DeclipperWrapper::DeclipperWrapper(const BusBuffer& bus) {
    attach_bus(bus);
    load_defaults();
}

void DeclipperWrapper::load_defaults() {
    for (float& m : peak_meters) m = 0.0f;
    meter_updated = 0;
    display_length = 2;
    meter_reset = 1;
    display_ready = 0;
    display_hold = 0;
    display_scroll = 0;
}

void DeclipperWrapper::process(BlockContext* context, float* lane_work, float* block,
                               DeclipperLaneContainer* container, int channels) {
    if (!context || !container || !block) return;
    if (container->order != context->order) container->set_lane_order(context->order);
    container->use_multicore = use_multicore;
    container->process(lane_work, block, block, nullptr, nullptr, nullptr, context->length, context->overlap,
                       channels);
    meter_updated = 1;
}
