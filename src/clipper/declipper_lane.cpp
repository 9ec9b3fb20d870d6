#include "clipper/declipper_lane.h"

DeclipperLane::DeclipperLane(const BusBuffer& bus) { attach_bus(bus); }
