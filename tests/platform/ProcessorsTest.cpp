/*
 * Checks how processors are counted: the affinity count against sched_getaffinity, the usable
 * count as the smaller of affinity and a control group limit, and how cgroup version 2 cpu.max
 * text or a version 1 quota and period become whole processors. It also checks the walk that takes
 * the tightest limit along a group and its parents. Work that changes affinity or niceness runs on
 * a thread of its own, so the test's thread keeps its settings.
 */
#include "platform/Processors.h"

#include "platform/SystemPaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kestrova::Processors;
using kestrova::SystemPaths;
using kestrova::test::TempDir;

namespace {

// The processors the calling thread may run on, by number.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // If the call fails the list comes back empty, which the caller's ASSERT treats as a failure.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs `body` on a thread of its own pinned to the first `count` of `cpus`; the test's thread
// keeps its affinity.
template <typename Body>
void onProcessors(const std::vector<int>& cpus, size_t count, const Body& body) {
    // sched_setaffinity with pid 0 acts on the calling thread only, so pinning here leaves the
    // test's thread as it was. A failed ASSERT returns from this lambda alone and skips body, and
    // count must not exceed cpus.size().
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        body();
    });
    pinned.join();
}

int nicenessOfThisThread() {
    // getpriority may return -1 as a real niceness, so errno is cleared before the call and read
    // after it; -100 lies outside the niceness range and marks a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    return errno == 0 ? value : -100;
}

}  // namespace

TEST(Processors, CountsTheProcessorsTheThreadMayRunOn) {
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    // Read once from the real roots; 0 stands for no limit, as the quota cases below show.
    const int limit = Processors::cgroupLimit(SystemPaths::procRoot(), SystemPaths::sysRoot());
    EXPECT_EQ(Processors::affinityCount(), int(cpus.size()));
    // One processor, two, all of them (as many as there are).
    std::vector<size_t> counts {1, 2, cpus.size()};
    // Counts above what the thread may use are dropped: with one processor, {1, 2, 1} becomes {1,
    // 1}.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](size_t n) { return n > cpus.size(); }), counts.end());
    for (size_t count : counts) {
        SCOPED_TRACE(count);
        int affinity = 0, usable = 0;
        onProcessors(cpus, count, [&] {
            affinity = Processors::affinityCount();
            usable = Processors::usable();
        });
        EXPECT_EQ(affinity, int(count));
        // Pinned to 2 processors with a limit of 1, usable is 1; with no limit it is 2.
        EXPECT_EQ(usable, limit > 0 ? std::min(int(count), limit) : int(count));
    }
}

TEST(Processors, ReadsTheQuotaOfAControlGroup) {
    const struct {
        const char* text;
        int processors;
    } cpuMax[] = {
        {"max 100000\n", 0},      {"150000 100000\n", 2}, {"100000 100000", 1}, {"50000 100000\n", 1},
        {"800000 100000\n", 8},   {"max", 0},             {"", 0},              {"garbage\n", 0},
        {"lots 100000\n", 0},     {"100000 0\n", 0},      {"100000 x\n", 0},    {"200000 100000 9\n", 0},
    };
    for (const auto& c : cpuMax) {
        SCOPED_TRACE(c.text);
        // Quota over period, rounded up: 150000 over 100000 is 1.5, giving 2. A "max" quota, a
        // zero period, a field that is not a number or a third field each give 0.
        EXPECT_EQ(Processors::cpuMaxProcessors(c.text), c.processors);
    }
    // Version 1: a quota of -1 is none.
    EXPECT_EQ(Processors::quotaProcessors(-1, 100000), 0);
    // 250000 over 100000 is 2.5, giving 3; 1000 is a hundredth of a processor but still counts as
    // 1.
    EXPECT_EQ(Processors::quotaProcessors(250000, 100000), 3);
    EXPECT_EQ(Processors::quotaProcessors(1000, 100000), 1);
    EXPECT_EQ(Processors::quotaProcessors(100000, 0), 0);
}

TEST(Processors, TakesTheTightestLimitOfTheGroupAndTheGroupsAboveIt) {
    const struct {
        const char* name;
        const char* groups;  // the process's /proc/self/cgroup
        std::map<std::string, std::string> files;  // below /sys/fs/cgroup
        int limit;
    } cases[] = {
        {"version 2, own group", "0::/user.slice/app.scope\n", {{"user.slice/app.scope/cpu.max", "150000 100000\n"}}, 2},
        {"version 2, a parent's is tighter", "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/cpu.max", "max 100000\n"}, {"user.slice/cpu.max", "100000 100000\n"}}, 1},
        {"version 2, the namespace's root", "0::/\n", {{"cpu.max", "200000 100000\n"}}, 2},
        {"version 2, no limit", "0::/a\n", {{"a/cpu.max", "max 100000\n"}}, 0},
        {"version 2, unreadable text", "0::/a\n", {{"a/cpu.max", "nonsense\n"}}, 0},
        {"version 1", "5:cpuacct,cpu:/docker/x\n1:name=systemd:/docker/x\n",
         {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "300000\n"}, {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}}, 3},
        {"version 1, no quota", "4:cpu:/x\n", {{"cpu/x/cpu.cfs_quota_us", "-1\n"}, {"cpu/x/cpu.cfs_period_us", "100000\n"}}, 0},
        {"version 1 and 2", "4:cpu:/x\n0::/y\n",
         {{"cpu/x/cpu.cfs_quota_us", "400000\n"}, {"cpu/x/cpu.cfs_period_us", "100000\n"}, {"y/cpu.max", "250000 100000\n"}}, 3},
        {"another controller's group", "3:memory:/x\n", {{"memory/x/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"no group file", nullptr, {}, 0},
        {"garbage", "garbage\n::\n0::relative\n", {{"cpu.max", "100000 100000\n"}}, 0},
    };
    // Each case builds a fresh proc/self/cgroup and sys/fs/cgroup tree. The version 1 line names
    // cpuacct,cpu while its folder is cpu,cpuacct, and the limit is still found; with both
    // versions, 3 beats 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.makeDir("proc/self");
        dir.makeDir("sys/fs/cgroup");
        if (c.groups) dir.writeFile("proc/self/cgroup", c.groups);
        for (const auto& [path, text] : c.files) dir.writeFile("sys/fs/cgroup/" + path, text);
        EXPECT_EQ(Processors::cgroupLimit(dir / "proc", dir / "sys"), c.limit);
    }
}

TEST(Processors, LoweringAThreadNeverRaisesIt) {
    const int before = nicenessOfThisThread();
    std::vector<int> seen;
    std::thread lowered([&] {
        // The second, smaller request must not raise the thread back up: from niceness 0 both
        // reads give 4.
        for (int niceness : {before + 4, before + 2}) {
            kestrova::lowerThreadPriority(niceness);
            seen.push_back(nicenessOfThisThread());
        }
    });
    lowered.join();
    // Niceness stops at 19, so from 17 both reads give 19; the last check shows the test's own
    // thread untouched.
    const int lowest = std::min(before + 4, 19);
    EXPECT_EQ(seen, (std::vector<int> {lowest, lowest}));
    EXPECT_EQ(nicenessOfThisThread(), before);
}
