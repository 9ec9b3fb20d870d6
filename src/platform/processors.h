// How many processors this process may keep busy: the worker threads are
// sized from it. A container or a `taskset` gives a process fewer processors
// than the host has, and the host's count would have it wait for cores it
// never gets.
#pragma once

#include <string>

namespace platform {

// Where the process's control groups are read: the list of groups it
// belongs to (the text of /proc/self/cgroup) and the folder the hierarchies
// are mounted on.
struct CgroupFiles {
    std::string membership = "/proc/self/cgroup";
    std::string root = "/sys/fs/cgroup";
};

// The processors of the process's affinity mask, capped by the CPU quota of
// its control group where one is set (a quota of 1.5 processors counts as
// 2); at least 1.
int usable_processor_count(const CgroupFiles& cgroups = {});

// The cap the CPU quotas of control groups set: ceil(quota / period) of the
// tightest group on the process's path and above it, or 0 when no group
// sets one. `proc_self_cgroup` is the text of /proc/self/cgroup and
// `cgroup_root` the folder the hierarchies are mounted on (/sys/fs/cgroup):
// the unified hierarchy's "cpu.max" ("max 100000", "150000 100000") or the
// cpu controller's "cpu.cfs_quota_us" (-1 for none) and "cpu.cfs_period_us".
int cgroup_processor_limit(const std::string& proc_self_cgroup, const std::string& cgroup_root);

}  // namespace platform
