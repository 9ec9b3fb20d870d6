#include "platform/clock.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <time.h>

namespace platform {

namespace {

// Reads the time zone again when TZ has changed since it was last read.
// tzset on every call would do the same, but glibc copies the zone's name at
// every tzset while TZ is unset, and the RDS clock reads the time on the
// per-sample path, where nothing may allocate. The zone is the process's, so
// the record is too: the per-sample path may move between the chain's
// threads, and a record per thread would read the zone again on each.
void refresh_time_zone() {
    static std::mutex mutex;
    static bool known = false;
    static bool was_set = false;
    static char last[256];
    const std::lock_guard<std::mutex> lock(mutex);
    const char* tz = std::getenv("TZ");
    const bool set = tz != nullptr;
    const bool fits = !set || std::strlen(tz) < sizeof last;
    if (known && fits && set == was_set && (!set || std::strcmp(tz, last) == 0)) return;
    tzset();
    known = fits;
    was_set = set;
    if (set && fits) std::strcpy(last, tz);
}

bool local_fields(time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

}  // namespace

int64_t seconds_now() { return static_cast<int64_t>(std::time(nullptr)); }

bool local_time(int64_t t, std::tm& out) {
    refresh_time_zone();
    return local_fields(static_cast<time_t>(t), out);
}

bool utc_time(int64_t t, std::tm& out) {
    const std::time_t v = static_cast<std::time_t>(t);
    return gmtime_r(&v, &out) != nullptr;
}

// mktime's result without its zone reload (mktime runs tzset): the fields
// read as UTC, less the zone's offset at the time they name. A daylight flag
// that disagrees with the zone there asks, as with mktime, for the offset of
// the other state, taken from the nearest time within a year that is in it
// (a zone without that state keeps its offset).
int64_t local_to_seconds(std::tm& fields) {
    refresh_time_zone();
    std::tm utc_fields = fields;
    const time_t as_utc = timegm(&utc_fields);
    time_t t = as_utc;
    std::tm local{};
    // The offset belongs to the time it gives: settle it.
    for (int pass = 0; pass < 3; ++pass) {
        if (!local_fields(t, local)) return -1;
        const time_t settled = as_utc - local.tm_gmtoff;
        if (settled == t) break;
        t = settled;
    }
    const bool daylight_asked = fields.tm_isdst > 0;
    if (fields.tm_isdst >= 0 && (local.tm_isdst > 0) != daylight_asked) {
        constexpr time_t month = 30 * 86400;
        bool found = false;
        for (int k = 1; k <= 12 && !found; ++k)
            for (const time_t probe : {t - k * month, t + k * month}) {
                std::tm other{};
                if (local_fields(probe, other) && (other.tm_isdst > 0) == daylight_asked) {
                    t = as_utc - other.tm_gmtoff;
                    found = true;
                    break;
                }
            }
    }
    // Normalised as mktime leaves them.
    if (!local_fields(t, fields)) return -1;
    return static_cast<int64_t>(t);
}

}  // namespace platform
