#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// The first line of a file, "" when it cannot be read.
std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Processors a quota of `quota` per `period` keeps busy, rounded up; 0 for
// no quota.
int quota_processors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The unified hierarchy's limit in `folder`: "max PERIOD" or "QUOTA PERIOD".
int unified_limit(const std::string& folder) {
    std::istringstream fields(first_line(folder + "/cpu.max"));
    std::string quota;
    long long period = 0;
    if (!(fields >> quota >> period) || quota == "max") return 0;
    try {
        return quota_processors(std::stoll(quota), period);
    } catch (...) {
        return 0;
    }
}

// The cpu controller's limit in `folder`.
int controller_limit(const std::string& folder) {
    try {
        const std::string quota = first_line(folder + "/cpu.cfs_quota_us");
        const std::string period = first_line(folder + "/cpu.cfs_period_us");
        if (quota.empty() || period.empty()) return 0;
        return quota_processors(std::stoll(quota), std::stoll(period));
    } catch (...) {
        return 0;
    }
}

// The tightest limit of `limit_in` over `folder` and its parents up to
// `top`.
template <class Limit>
int tightest_on_path(const std::string& top, const std::string& path, Limit limit_in) {
    int tightest = 0;
    std::string p = path;
    for (;;) {
        const int limit = limit_in(top + p);
        if (limit > 0) tightest = tightest > 0 ? std::min(tightest, limit) : limit;
        if (p.empty() || p == "/") break;
        const size_t slash = p.find_last_of('/');
        p = slash == std::string::npos || slash == 0 ? std::string() : p.substr(0, slash);
    }
    return tightest;
}

bool names_cpu_controller(const std::string& controllers) {
    std::istringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ','))
        if (name == "cpu") return true;
    return false;
}

}  // namespace

int cgroup_processor_limit(const std::string& proc_self_cgroup, const std::string& cgroup_root) {
    int tightest = 0;
    auto take = [&tightest](int limit) {
        if (limit > 0) tightest = tightest > 0 ? std::min(tightest, limit) : limit;
    };
    std::istringstream lines(proc_self_cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; the unified hierarchy has ID 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) take(tightest_on_path(cgroup_root, path, unified_limit));
        else if (names_cpu_controller(controllers))
            take(tightest_on_path(cgroup_root + "/" + controllers, path, controller_limit));
    }
    return tightest;
}

int usable_processor_count(const CgroupFiles& cgroups) {
    // A mask beyond the fixed set's 1024 processors is refused: then the
    // system's count stands.
    int count = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count < 1) count = 1;
    std::ifstream in(cgroups.membership);
    std::stringstream text;
    text << in.rdbuf();
    const int limit = cgroup_processor_limit(text.str(), cgroups.root);
    return limit > 0 ? std::min(count, limit) : count;
}

}  // namespace platform
