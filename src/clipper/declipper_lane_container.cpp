#include "clipper/declipper_lane_container.h"

#include <algorithm>
#include <cstring>

#include "clipper/declipper_lane.h"

DeclipperLaneContainer::DeclipperLaneContainer(const LaneBusArray& buses) {
    const int count = std::clamp(buses.count, 1, max_lanes);
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new DeclipperLane(buses.bus[i < count ? i : 0]);
    attach_bus(buses.bus[0]);
    channel_limit = max_lanes;
    start_declipper_lanes();
}

DeclipperLaneContainer::DeclipperLaneContainer(const BusBuffer& a, const BusBuffer& b) {
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new DeclipperLane(i == 1 ? b : a);
    attach_bus(a);
    channel_limit = 2;
    start_declipper_lanes();
}

DeclipperLaneContainer::~DeclipperLaneContainer() {
    workers.stop();
    for (auto& lane : lanes) destroy_stage(lane);
    release_array(reliable_rows);
}

void DeclipperLaneContainer::start_declipper_lanes() {
    reliable_rows = aligned_array<uint8_t>(static_cast<size_t>(max_lanes) * row_floats);
    input_offset = 0;
    load_defaults();
    workers.start(this, &DeclipperLaneContainer::declipper_lane_main, 0, max_lanes - 1);
}

void DeclipperLaneContainer::load_defaults() {
    DcAnalog = 0;
    DcMaxPk = 4.0f;
    DcQual = 25.0f;
    DcStepRd = 0.87f;
    DcMaxDis = 0.11f;
    DcMarDef = 0.97f;
    DcMarLik = 0.8f;
    DcMarMay = 0.67f;
    DcNotBel = 4090.0f;
    DcChkTil = 1;
    DcStrMar = 0.45f;
    DcShoMar = 0.27f;
    DcShoMOn = 1;
    DcForHi = 0;
    DcIncStr = 1.0f;
    DcIncTxt = 1.0f;
    DcLMIgnL = 0.31f;
    DcLMIgnS = 0.62f;
    DcTilDef = 0.0f;
    DcTilMov = 0.027777778f;
    DcTiltOn = 1;
    DcTilMin = -0.25f;
    DcTilMax = 0.25f;
    DcChkSym = 0;
    DcIfType = 3;
    DcIfMar = 0.92f;
    DcDynLik = 1;
    DcDynMay = 1;
    DcVeiNDw = 0.44f;
    DcVeiSDw = 1.16f;
    DcVeiS2N = 1.62f;
    DcVeiMar = 0.9f;
    DcMp3 = 1;
    DcMp3Mar = 0.925f;
    DcMp3Smp = 1;
    set_lane_order(order);
}

void DeclipperLaneContainer::set_lane_order(int k) {
    for (auto* lane : lanes) lane->set_order(k);
    set_frame_size(k);
}

void DeclipperLaneContainer::declipper_lane_main(void* owner, int lane) {
    auto* self = static_cast<DeclipperLaneContainer*>(owner);
    const long offset = static_cast<long>(lane) * row_floats;
    const int n = std::min(self->frame_size, row_floats);
    if (self->block_in != self->block_result)
        std::memmove(self->block_result + offset, self->block_in + offset, sizeof(float) * n);
    std::memset(self->reliable_rows + offset, 1, static_cast<size_t>(n));
}

void DeclipperLaneContainer::process(float*, float* in, float* result, float*, float*, float*, int, int,
                                     int channels) {
    if (!in || !result) return;
    block_in = in;
    block_result = result;
    workers.hand_over(std::clamp(channels, 0, channel_limit), use_multicore != 0);
}
