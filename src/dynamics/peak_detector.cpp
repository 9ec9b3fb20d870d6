#include "dynamics/peak_detector.h"

// The sizes are left for the owner; its first size setting resets the state,
// since the ring length then changes from 0.
PeakDetector::PeakDetector() = default;
