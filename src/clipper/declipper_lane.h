// One channel's lane of the declipper. Detection and reconstruction are not
// built yet.
#pragma once

#include "stage/processing_stage.h"

class DeclipperLane : public ProcessingStage {
public:
    explicit DeclipperLane(const BusBuffer& bus);
    void set_order(int k) { set_frame_size(k); }
};
