// The lane buses of the stages that run one lane per channel: `count` buses
// of a lane bus array, each with its FFT work area.
#pragma once

#include "stage/bus_buffer.h"

struct LaneBuses {
    explicit LaneBuses(int count = LaneBusArray::max_buses) {
        lanes.count = count;
        for (int i = 0; i < count; ++i) lanes.bus[i].allocate(1024);
    }
    ~LaneBuses() {
        for (int i = 0; i < lanes.count; ++i) {
            lanes.bus[i].free_work();
            lanes.bus[i].free_buffer();
        }
    }
    LaneBuses(const LaneBuses&) = delete;
    LaneBuses& operator=(const LaneBuses&) = delete;

    LaneBusArray lanes;
};
