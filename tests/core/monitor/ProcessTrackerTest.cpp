#include "core/monitor/FakeSystemRoots.h"
#include "core/monitor/ProcessTracker.h"
#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <limits>

using namespace kestrova;
using kestrova::test::FakeRoots;
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;
using kestrova::test::kHz;
using kestrova::test::kPage;

TEST(ProcessTracker, ProcessNamesRunToTheLastParenthesis)
{
    struct Case {
        std::string name;
    } cases[] = {{"a b"}, {"x) (y"}, {"l\nf"}, {"Web Content"}, {"()"}, {""}};
    for (const Case& c : cases) {
        const std::string line = "42 (" + c.name + ") R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 500 1000 12 0\n";
        const auto s = ProcessTable::parseStat(line);
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->pid, 42);
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->ticks, 10u);
        EXPECT_EQ(s->startTicks, 500u);
        EXPECT_EQ(s->rssPages, 12);
    }
    for (const char* bad : {"", "42 no name here", "42 (cut) R 1 1 1", "x (n) R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 500 1000 12",
                            "4 2 (n) R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 500 1000 12",
                            "42 (n) R 1 1 1 0 -1 0 0 0 0 0 seven 3 0 0 20 0 1 0 500 1000 12"})
        EXPECT_FALSE(ProcessTable::parseStat(bad).has_value()) << bad;
}

TEST(ProcessTracker, ProgramNamesCutByTheKernelComeFromTheCommandLine)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string comm, cmdline, name;
    } cases[] = {
        {"a long program name", "kestrova_view_t", "/work/build/kestrova_view_tests\0--gtest_filter=Monitor*\0"s,
         "kestrova_view_tests"},
        {"run by a bare name", "gnome-session-b", "gnome-session-binary\0--autostart\0"s, "gnome-session-binary"},
        {"a script its interpreter runs", "update-notifier", "/usr/bin/python3\0/usr/bin/update-notifier-daemon\0"s,
         "update-notifier-daemon"},
        {"blanks, parentheses and a line feed", "my (odd) prog\nn", "/opt/my (odd) prog\nname)\0"s, "my (odd) prog\nname)"},
        {"a kernel thread has no command line", "irq/126-pciehp_", "", "irq/126-pciehp_"},
        {"a name of exactly 15 bytes", "exactly15bytes!", "/usr/bin/exactly15bytes!\0"s, "exactly15bytes!"},
        {"a command line that names something else", "kestrova_view_t", "/usr/bin/valgrind\0--leak-check\0-q\0./k\0"s,
         "kestrova_view_t"},
        {"a short name is never looked up", "bash", "/usr/bin/bash-but-longer\0"s, "bash"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcessTable::programName(c.comm, c.cmdline), c.name) << c.what;
    // An argument longer than any file name is cut to one.
    const std::string endless = "x_long_program_" + std::string(1000, 'n');
    EXPECT_EQ(ProcessTable::programName("x_long_program_", "/bin/" + endless + '\0'), endless.substr(0, 255));
}

TEST(ProcessTracker, ProcessSharesSinceThePreviousSample)
{
    FakeRoots roots;
    const double hz = kHz;
    roots.proc("uptime", "100.00 50.00\n");
    // Started 50 s after boot: 50 s of life so far.
    roots.process(10, "a b", uint64_t(hz * 5), uint64_t(hz * 5), uint64_t(hz * 50), 256);
    roots.process(11, "x) (y", 0, 0, uint64_t(hz * 50), 1);
    roots.process(12, "l\nf", uint64_t(hz * 20), 0, uint64_t(hz * 50), 10);
    roots.dir.makeDir("proc/13");  // listed, but gone before its stat could be read
    roots.proc("meminfo", "MemTotal: 1024 kB\n");
    const std::string procRoot = roots.dir / "proc";

    ProcessTracker tracker;
    auto names = [](const std::vector<ProcessSample>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name);
        return out;
    };
    // First seen: the share since each started.
    auto first = tracker.sample(procRoot, 12, 1024 * 1024);
    ASSERT_EQ(names(first), (std::vector<std::string> {"l\nf", "a b", "x) (y"}));
    EXPECT_NEAR(first[0].cpuPercent, 40.0, 1e-9);
    EXPECT_NEAR(first[1].cpuPercent, 20.0, 1e-9);
    EXPECT_EQ(first[1].rssBytes, 256 * kPage);
    EXPECT_NEAR(first[1].memPercent, 256.0 * double(kPage) / (1024 * 1024) * 100.0, 1e-9);

    // Two seconds later: only the new ticks count; 11 ended, 14 is new, and 12 is a new process
    // under a reused pid (a later start), measured since its own start.
    roots.proc("uptime", "102.00 50.00\n");
    roots.process(10, "a b", uint64_t(hz * 5) + uint64_t(hz), uint64_t(hz * 5), uint64_t(hz * 50), 256);
    std::filesystem::remove_all(roots.dir / "proc/11");
    roots.process(12, "l\nf", uint64_t(hz * 0.5), 0, uint64_t(hz * 101), 10);
    roots.process(14, "new", uint64_t(hz * 0.25), 0, uint64_t(hz * 101.5), 10);
    auto second = tracker.sample(procRoot, 12, 1024 * 1024);
    ASSERT_EQ(names(second), (std::vector<std::string> {"a b", "l\nf", "new"}));
    EXPECT_NEAR(second[0].cpuPercent, 50.0, 1e-9);
    EXPECT_NEAR(second[1].cpuPercent, 50.0, 1e-9);
    EXPECT_NEAR(second[2].cpuPercent, 50.0, 1e-9);  // equal shares keep pid order

    // No time and no ticks: 0, and the limit keeps the first.
    auto third = tracker.sample(procRoot, 2, 0);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].pid, 10);
    EXPECT_EQ(third[0].cpuPercent, 0.0);
    EXPECT_EQ(third[0].memPercent, 0.0);
    EXPECT_EQ(third[0].formattedCPU(), "0.0%");
}

TEST(ProcessTracker, ShownProcessesGoByTheirFullProgramNames)
{
    FakeRoots roots;
    roots.proc("uptime", "100.00 50.00\n");
    roots.process(20, "kestrova_view_t", uint64_t(kHz * 30), 0, 0, 1);
    roots.proc("20/cmdline", std::string("/work/build/tests/kestrova_view_tests\0--gtest_brief\0", 52));
    roots.process(21, "kworker/0:1-events", uint64_t(kHz * 20), 0, 0, 1);  // a kernel thread: no command line
    roots.proc("21/cmdline", "");
    roots.process(22, "Web Content", uint64_t(kHz * 10), 0, 0, 1);
    roots.proc("22/cmdline", std::string("/usr/lib/firefox/firefox\0-contentproc\0", 38));
    const std::string procRoot = roots.dir / "proc";

    ProcessTracker tracker;
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : tracker.sample(procRoot, 12, 0)) out.push_back(p.name);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string> {"kestrova_view_tests", "kworker/0:1-events", "Web Content"}));

    // The program is replaced by another (a new name): its command line is read again.
    roots.proc("uptime", "101.00 50.00\n");
    roots.process(20, "gnome-session-b", uint64_t(kHz * 31), 0, 0, 1);
    roots.proc("20/cmdline", std::string("/usr/libexec/gnome-session-binary\0", 34));
    EXPECT_EQ(names().front(), "gnome-session-binary");
}

TEST(ProcessTracker, ASleeperThatWakesIsSeenWithinFourSamples)
{
    FakeRoots roots;
    const std::string procRoot = roots.dir / "proc";
    // One steady process at 40 % and one that sleeps, both started at boot.
    double uptime = 100;
    uint64_t steady = 0, sleeper = 0;
    auto write = [&] {
        roots.proc("uptime", std::to_string(uptime) + " 50.00\n");
        roots.process(10, "steady", steady, 0, 0, 1);
        roots.process(11, "sleeper", sleeper, 0, 0, 1);
    };
    ProcessTracker tracker;
    auto top = [&] { return tracker.sample(procRoot, 1, 0).at(0); };
    steady = uint64_t(kHz * 40);
    write();
    EXPECT_EQ(top().name, "steady");
    for (int i = 0; i < 2; ++i) {  // a second each, the sleeper still asleep
        uptime += 1;
        steady += uint64_t(kHz * 0.4);
        write();
        EXPECT_EQ(top().name, "steady");
    }
    // It was read at the first two samples, until its ticks had stood still twice. Now it wakes
    // and keeps one processor busy.
    const double lastRead = 101;
    int samples = 0;
    ProcessSample shown;
    do {
        uptime += 1;
        steady += uint64_t(kHz * 0.4);
        sleeper += uint64_t(kHz);
        write();
        shown = top();
        ++samples;
    } while (shown.name != "sleeper" && samples < 10);
    EXPECT_LE(samples, 4);
    // Its share covers the whole time since it was last read.
    EXPECT_NEAR(shown.cpuPercent, 100.0 * double(samples) / (uptime - lastRead), 1e-6);
    // Awake, it is read at every sample from then on.
    uptime += 1;
    sleeper += uint64_t(kHz);
    write();
    const ProcessSample next = top();
    EXPECT_EQ(next.name, "sleeper");
    EXPECT_NEAR(next.cpuPercent, 100.0, 1e-6);
}

TEST(ProcessTracker, TheKernelsProcessesComeAndGo)
{
    if (::access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "no /proc here";
    ProcessTracker tracker;
    auto has = [&](pid_t pid) {
        const auto all = tracker.sample("/proc", std::numeric_limits<size_t>::max(), 0);
        return std::any_of(all.begin(), all.end(), [pid](const ProcessSample& p) { return p.pid == pid; });
    };
    ASSERT_TRUE(has(::getpid()));
    // Children started after the first sample are met at the next, whichever way it lists
    // (a full listing every fourth sample, only the new pids in between).
    for (int round = 0; round < 4; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) ::pause();
        }
        ASSERT_GT(child, 0);
        EXPECT_TRUE(has(child)) << "round " << round;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_FALSE(has(child)) << "round " << round;
    }
}

TEST(ProcessTracker, ProcessRecordTexts)
{
    ProcessSample p;
    p.cpuPercent = 12.34;
    p.rssBytes = 1536;
    EXPECT_EQ(p.formattedCPU(), "12.3%");
    EXPECT_EQ(p.formattedMemory(), "1.5 KB");
    p.pid = 77;
    EXPECT_EQ(p.id(), 77);
}
