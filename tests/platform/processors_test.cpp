// The processors a process may use: its affinity mask (set in a child
// process, as taskset does), a control group's CPU quota, and
// NUMBER_OF_PROCESSORS over both.
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "support/scoped_env.h"

namespace {

// `count()` in a child process whose affinity is the first `cpus` processors
// this process may run on; -1 when the child could not be made so.
int count_in_child(int cpus, const std::function<int()>& count) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return -1;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    const pid_t child = fork();
    if (child == 0) {
        if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(255);
        _exit(std::min(count(), 254));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// A control-group tree in a temporary folder: the hierarchies' files
// relative to its root, and beside them a process's list of groups.
class CgroupTree {
public:
    CgroupTree() {
        folder_ = std::filesystem::temp_directory_path() / ("aurivox-cgroup-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "groups");
    }
    ~CgroupTree() { std::filesystem::remove_all(folder_); }
    void write(const std::string& file, const std::string& text) {
        const std::filesystem::path p = folder_ / "groups" / file;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    }
    std::string root() const { return (folder_ / "groups").string(); }
    // Where a process whose /proc/self/cgroup reads `membership` finds its
    // groups in this tree.
    platform::CgroupFiles files(const std::string& membership) const {
        const std::filesystem::path list = folder_ / "membership";
        std::ofstream(list) << membership;
        return {list.string(), root()};
    }

private:
    std::filesystem::path folder_;
};

}  // namespace

TEST(Processors, AffinityMaskOfAChildProcess) {
    const auto usable = [] { return platform::usable_processor_count(); };
    const auto engine_count = [] { return platform::processor_count(); };
    const int available = usable();
    ASSERT_GE(available, 1);
    EXPECT_EQ(count_in_child(1, usable), 1);
    if (available >= 2) {
        EXPECT_EQ(count_in_child(2, usable), 2);
    }
    // NUMBER_OF_PROCESSORS decides over the mask when it holds a number.
    {
        ScopedEnv env("NUMBER_OF_PROCESSORS", "3");
        EXPECT_EQ(count_in_child(1, engine_count), 3);
    }
    for (const char* not_a_count : {"", "0", "two", "2x"}) {
        ScopedEnv env("NUMBER_OF_PROCESSORS", not_a_count);
        EXPECT_EQ(count_in_child(1, engine_count), 1) << "\"" << not_a_count << "\"";
    }
    ScopedEnv unset("NUMBER_OF_PROCESSORS", nullptr);
    EXPECT_EQ(count_in_child(1, engine_count), 1);
}

// The count the engine sizes its threads for, from a process's affinity
// mask and its control group's files: the smaller of the mask and the
// quota.
TEST(Processors, EngineCountIsTheMaskCappedByTheQuota) {
    const int available = platform::usable_processor_count();
    if (available < 2) GTEST_SKIP() << "a mask of two processors needs two";
    struct Case {
        const char* what;
        int mask;
        std::vector<std::pair<std::string, std::string>> files;
        std::string membership;
        int count;
    };
    const Case cases[] = {
        {"unified, one processor's quota", 2, {{"box/cpu.max", "100000 100000"}}, "0::/box\n", 1},
        {"unified, a quota above the mask", 1, {{"box/cpu.max", "300000 100000"}}, "0::/box\n", 1},
        {"unified, 1.5 processors", 2, {{"box/cpu.max", "150000 100000"}}, "0::/box\n", 2},
        {"unified, no quota", 2, {{"box/cpu.max", "max 100000"}}, "0::/box\n", 2},
        {"cpu controller, one processor's quota", 2,
         {{"cpu,cpuacct/box/cpu.cfs_quota_us", "50000"}, {"cpu,cpuacct/box/cpu.cfs_period_us", "100000"}},
         "4:cpu,cpuacct:/box\n", 1},
    };
    ScopedEnv unset("NUMBER_OF_PROCESSORS", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgroupTree tree;
        for (const auto& [file, text] : c.files) tree.write(file, text);
        const platform::CgroupFiles files = tree.files(c.membership);
        EXPECT_EQ(count_in_child(c.mask, [&] { return platform::processor_count(files); }), c.count);
    }
    // NUMBER_OF_PROCESSORS holding a number still decides over both.
    CgroupTree tree;
    tree.write("box/cpu.max", "100000 100000");
    const platform::CgroupFiles files = tree.files("0::/box\n");
    ScopedEnv env("NUMBER_OF_PROCESSORS", "3");
    EXPECT_EQ(count_in_child(2, [&] { return platform::processor_count(files); }), 3);
}

TEST(Processors, ControlGroupQuotaCapsTheCount) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string proc_self_cgroup;
        int limit;
    };
    const Case cases[] = {
        {"unified, 1.5 processors", {{"box/cpu.max", "150000 100000"}}, "0::/box\n", 2},
        {"unified, no quota", {{"box/cpu.max", "max 100000"}}, "0::/box\n", 0},
        {"unified, a tighter parent", {{"a/cpu.max", "100000 100000"}, {"a/b/cpu.max", "400000 100000"}},
         "0::/a/b\n", 1},
        {"unified, the namespace's own root", {{"cpu.max", "300000 100000"}}, "0::/\n", 3},
        {"cpu controller", {{"cpu,cpuacct/box/cpu.cfs_quota_us", "250000"}, {"cpu,cpuacct/box/cpu.cfs_period_us", "100000"}},
         "4:cpu,cpuacct:/box\n1:memory:/box\n", 3},
        {"cpu controller, no quota", {{"cpu/cpu.cfs_quota_us", "-1"}, {"cpu/cpu.cfs_period_us", "100000"}},
         "3:cpu:/\n", 0},
        {"both hierarchies, the tighter wins",
         {{"cpu/cpu.cfs_quota_us", "400000"}, {"cpu/cpu.cfs_period_us", "100000"}, {"cpu.max", "200000 100000"}},
         "3:cpu:/\n0::/\n", 2},
        {"no group files", {}, "0::/box\n", 0},
        {"unreadable text", {{"box/cpu.max", "lots 0"}}, "garbage\n0::/box\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgroupTree tree;
        for (const auto& [file, text] : c.files) tree.write(file, text);
        EXPECT_EQ(platform::cgroup_processor_limit(c.proc_self_cgroup, tree.root()), c.limit);
    }
}
