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

// A control-group tree in a temporary folder: files relative to its root.
class CgroupTree {
public:
    CgroupTree() {
        root_ = std::filesystem::temp_directory_path() / ("aurivox-cgroup-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
    }
    ~CgroupTree() { std::filesystem::remove_all(root_); }
    void write(const std::string& file, const std::string& text) {
        const std::filesystem::path p = root_ / file;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    }
    std::string root() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

}  // namespace

TEST(Processors, AffinityMaskOfAChildProcess) {
    const int available = platform::usable_processor_count();
    ASSERT_GE(available, 1);
    EXPECT_EQ(count_in_child(1, platform::usable_processor_count), 1);
    if (available >= 2) {
        EXPECT_EQ(count_in_child(2, platform::usable_processor_count), 2);
    }
    // NUMBER_OF_PROCESSORS decides over the mask when it holds a number.
    {
        ScopedEnv env("NUMBER_OF_PROCESSORS", "3");
        EXPECT_EQ(count_in_child(1, platform::processor_count), 3);
    }
    for (const char* not_a_count : {"", "0", "two", "2x"}) {
        ScopedEnv env("NUMBER_OF_PROCESSORS", not_a_count);
        EXPECT_EQ(count_in_child(1, platform::processor_count), 1) << "\"" << not_a_count << "\"";
    }
    ScopedEnv unset("NUMBER_OF_PROCESSORS", nullptr);
    EXPECT_EQ(count_in_child(1, platform::processor_count), 1);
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
