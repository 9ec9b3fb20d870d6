// The clock the RDS generator reads: the current time for the clock-time
// group, the group choice and the schedule texts' time and date escapes.
// The program uses the system clock; a test or a tool derives its own to fix
// the time. The conversions go through the process's time zone.
#pragma once

#include <cstdint>
#include <ctime>

class RdsClock {
public:
    virtual ~RdsClock() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual int64_t now() const;

    bool local_time(int64_t t, std::tm& out) const;
    bool utc_time(int64_t t, std::tm& out) const;
    // Broken-down local time (daylight flag as given) to calendar time.
    int64_t local_to_seconds(std::tm& fields) const;

    static const RdsClock& system();
};

// A clock that stands still at one time.
class FixedRdsClock : public RdsClock {
public:
    explicit FixedRdsClock(int64_t t) : time(t) {}
    int64_t now() const override { return time; }
    int64_t time;
};
