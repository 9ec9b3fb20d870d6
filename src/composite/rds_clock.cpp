/*
 * Forwards each clock query to the platform clock; system() returns one function-local static
 * instance, built on its first call.
 */
#include "composite/rds_clock.h"

#include "platform/clock.h"

// Only now() is virtual, so a derived clock fixes the time while the conversions stay on the
// platform.
int64_t RdsClock::now() const { return platform::seconds_now(); }

bool RdsClock::local_time(int64_t t, std::tm& out) const { return platform::local_time(t, out); }

bool RdsClock::utc_time(int64_t t, std::tm& out) const { return platform::utc_time(t, out); }

int64_t RdsClock::local_to_seconds(std::tm& fields) const { return platform::local_to_seconds(fields); }

const RdsClock& RdsClock::system() {
    // Stateless: one shared instance serves every engine.
    static const RdsClock clock;
    return clock;
}
