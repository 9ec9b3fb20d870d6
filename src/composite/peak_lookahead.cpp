#include "composite/peak_lookahead.h"

// Rings, counters and positions start cleared; the ring length comes with the
// owner's first configuration.
PeakLookahead::PeakLookahead() = default;
