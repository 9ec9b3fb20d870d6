#include "platform/clock.h"

#include <time.h>

namespace platform {

int64_t seconds_now() { return static_cast<int64_t>(std::time(nullptr)); }

bool local_time(int64_t t, std::tm& out) {
    const std::time_t v = static_cast<std::time_t>(t);
    tzset();
    return localtime_r(&v, &out) != nullptr;
}

bool utc_time(int64_t t, std::tm& out) {
    const std::time_t v = static_cast<std::time_t>(t);
    return gmtime_r(&v, &out) != nullptr;
}

int64_t local_to_seconds(std::tm& fields) { return static_cast<int64_t>(std::mktime(&fields)); }

}  // namespace platform
