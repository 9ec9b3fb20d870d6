// The calendar clock: the current time and its conversions to broken-down
// UTC and local time, through the process's time zone.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Seconds since 1970-01-01 00:00 UTC.
int64_t seconds_now();

// Broken-down local time and UTC of `t`; false when the conversion fails.
// The time zone is looked up again whenever TZ has changed, so a change of
// TZ counts. Neither allocates.
bool local_time(int64_t t, std::tm& out);
bool utc_time(int64_t t, std::tm& out);

// The calendar time of broken-down local time (as mktime gives it, without
// allocating); the record is normalised in place. -1 when it cannot be
// represented.
int64_t local_to_seconds(std::tm& fields);

}  // namespace platform
