#include "core/monitor/FakeSystemRoots.h"
#include "core/monitor/SystemMonitor.h"
#include "platform/SystemReader.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::FakeRoots;
using kestrova::test::kHz;
using kestrova::test::kPage;

namespace {

uint64_t totalOf(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return uint64_t(fs.f_blocks) * fs.f_frsize;
}

}  // namespace

TEST(DriveSample, DerivedValues)
{
    struct Case {
        uint64_t total, free, used;
        double percent;
    } cases[] = {
        {100, 25, 75, 75.0},
        {100, 150, 0, 0.0},  // free above total: nothing counts as used
        {0, 0, 0, 0.0},
        {0, 10, 0, 0.0},
        {100, 100, 0, 0.0},
    };
    for (const Case& c : cases) {
        const DriveSample s {c.total, c.free};
        EXPECT_EQ(s.usedBytes(), c.used) << c.total << "/" << c.free;
        EXPECT_DOUBLE_EQ(s.usedPercent(), c.percent) << c.total << "/" << c.free;
    }
    EXPECT_EQ((DriveSample {1536, 512}.formattedTotal()), "1.5 KB");
    EXPECT_EQ((DriveSample {1536, 512}.formattedFree()), "512 B");
    EXPECT_EQ((DriveSample {UINT64_MAX, 0}.formattedTotal()), "8192.0 PB");
}

// The blocks kept back for the superuser (5 % on a default ext4 volume) are neither used nor
// available: used is the total less every free block, and the share is that of used plus
// available, as df shows them.
TEST(DriveSample, ReservedBlocksCountAsNeitherUsedNorAvailable)
{
    struct Case {
        uint64_t blocks, freeBlocks, availableBlocks;
        uint64_t used, available;
        double percent;
    } cases[] = {
        {1000, 700, 650, 300, 650, 300.0 / 950 * 100},  // 5 % reserved
        {1000, 700, 700, 300, 700, 30.0},               // none reserved
        {1000, 40, 0, 960, 0, 100.0},                   // full for the user, root's blocks left
        {1000, 0, 0, 1000, 0, 100.0},
        {0, 0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        const DriveSample s = SystemMonitor::driveSample(c.blocks, c.freeBlocks, c.availableBlocks, 4096);
        SCOPED_TRACE(std::to_string(c.blocks) + "/" + std::to_string(c.freeBlocks) + "/" + std::to_string(c.availableBlocks));
        EXPECT_EQ(s.totalBytes, c.blocks * 4096);
        EXPECT_EQ(s.usedBytes(), c.used * 4096);
        EXPECT_EQ(s.freeBytes, c.available * 4096);
        EXPECT_DOUBLE_EQ(s.usedPercent(), c.percent);
    }
}

// The whole percentage is df's: any part of a percent used counts as a whole one, and a share
// that is exactly whole stays (where a share computed in floating point would go one over).
TEST(DriveSample, WholeUsedPercentRoundsUpAsDfDoes)
{
    struct Case {
        uint64_t total, free;
        int whole;
    } cases[] = {
        {100, 57, 43},                       // exactly 43 %: 0.43 * 100 is a hair above 43
        {10000, 5799, 43},                   // 42.01 %: df says 43
        {10000, 5701, 43},                   // 42.99 %
        {10000, 5800, 42},                   // exactly 42 %
        {1000, 999, 1},                      // a tenth of a percent used reads 1 %
        {1000, 1000, 0},                     // nothing used
        {1000, 0, 100},                      // full
        {0, 0, 0},                           // no figures at all
        {UINT64_MAX, UINT64_MAX / 2, 51},    // figures whose hundredfold overflows 64 bits
    };
    for (const Case& c : cases) {
        const DriveSample s {c.total, c.free};
        EXPECT_EQ(s.wholeUsedPercent(), c.whole) << c.total << "/" << c.free;
    }
    // With blocks kept back for the superuser the share is of used plus available, as in df:
    // 300 used and 650 available is 31.6 %, shown 32 %.
    EXPECT_EQ(SystemMonitor::driveSample(1000, 700, 650, 4096).wholeUsedPercent(), 32);
}

TEST(SystemMonitor, DriveUsageReadsTheFolderThatContainsThePath)
{
    TempDir dir;
    const uint64_t expected = totalOf(dir.path());
    ASSERT_GT(expected, 0u);
    struct Case {
        std::string path;
        bool readable;
    } cases[] = {
        {dir / "missing", true},  // only its folder has to exist
        {dir / "missing/", true},
        {dir / "missing/child", false},  // its folder does not exist
        {"", false},
    };
    for (const Case& c : cases) {
        const DriveSample s = SystemMonitor::driveUsage(c.path);
        if (c.readable) {
            EXPECT_EQ(s.totalBytes, expected) << c.path;
            EXPECT_LE(s.freeBytes, s.totalBytes) << c.path;
        } else {
            EXPECT_EQ(s.totalBytes, 0u) << c.path;
            EXPECT_EQ(s.freeBytes, 0u) << c.path;
        }
    }
    EXPECT_EQ(SystemMonitor::driveUsage("/").totalBytes, totalOf("/"));
}

TEST(SystemMonitor, DriveUsageDefaultsToTheVolumeOfTheHomeFolder)
{
    ScopedHome home;
    EXPECT_EQ(SystemMonitor::driveUsage().totalBytes, totalOf(home.home()));
    EXPECT_GT(SystemMonitor::driveUsage().totalBytes, 0u);

    // A home that is a volume of its own reports that volume, not the one of the folder above.
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("tmpfs", home.home().c_str(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs on the home folder here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount {home.home()};
    const std::string above = home.home().substr(0, home.home().rfind('/'));
    ASSERT_NE(totalOf(home.home()), totalOf(above));
    EXPECT_EQ(SystemMonitor::driveUsage().totalBytes, 64u << 20);
    EXPECT_LE(SystemMonitor::driveUsage().freeBytes, 64u << 20);
}

namespace {

// The readers' records as the monitor turns them into its figures.
kestrova::CPUSample cpuOf(std::string_view stat) {
    return kestrova::SystemMonitor::cpuSample(kestrova::SystemReader::parseCpuTimes(stat));
}
kestrova::MemorySample memoryOf(std::string_view meminfo) {
    return kestrova::SystemMonitor::memorySample(kestrova::SystemReader::parseMemoryInfo(meminfo));
}
std::pair<uint64_t, uint64_t> totalsOf(const std::string& netClass) {
    const auto t = kestrova::SystemReader::networkTotals(netClass);
    return {t.received, t.sent};
}

}  // namespace

TEST(SystemMonitor, ProcessorCountersFoldIntoFourSums)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    const CPUSample s = cpuOf("intr 5\ncpu  100 7 20 300 40 3 2 1 9 0\ncpu0 50 3 10 150 20 1 1 0 4 0\n");
    EXPECT_EQ(s.user, 100u + 7);  // nice is user time; guest is already inside user
    EXPECT_EQ(s.system, 20u + 3 + 2 + 1);
    EXPECT_EQ(s.idle, 300u + 40);
    EXPECT_EQ(s.total, s.user + s.system + s.idle);
    // An old kernel with four columns, and texts without a total line.
    EXPECT_EQ(cpuOf("cpu 1 2 3 4\n"), (CPUSample {3, 3, 4, 10}));
    for (const char* text : {"", "cpu0 1 2 3 4\n", "cpu 1 2\n", "cpu x y z w\n"})
        EXPECT_EQ(cpuOf(text), CPUSample {}) << text;
}

TEST(SystemMonitor, LoadIsTheShareOfTheTicksBetweenTwoReadings)
{
    struct Case {
        CPUSample before, now;
        double load, user, system;
    } cases[] = {
        // The first reading against the all-zero one: the shares since boot.
        {{}, {200, 100, 700, 1000}, 30.0, 20.0, 10.0},
        // Only the interval counts, however long the machine has been up.
        {{1'000'000, 10, 9'000'000, 10'000'010}, {1'000'090, 10, 9'000'010, 10'000'110}, 90.0, 90.0, 0.0},
        // No new ticks: 0, not a division by zero.
        {{200, 100, 700, 1000}, {200, 100, 700, 1000}, 0.0, 0.0, 0.0},
        // An idle counter that went back (I/O wait can) counts 0 and cannot push the load over 100.
        {{0, 0, 500, 500}, {50, 0, 490, 540}, 100.0, 100.0, 0.0},
        // Nice time is busy time without a share of its own.
        {{0, 0, 0, 0}, {10, 10, 60, 100}, 40.0, 10.0, 10.0},
    };
    for (const Case& c : cases) {
        const CPUSample d = c.now.since(c.before);
        EXPECT_DOUBLE_EQ(d.usagePercent(), c.load) << c.now.total;
        EXPECT_DOUBLE_EQ(d.userPercent(), c.user) << c.now.total;
        EXPECT_DOUBLE_EQ(d.systemPercent(), c.system) << c.now.total;
    }
}

TEST(SystemMonitor, NicedLoadCountsAsUserTime)
{
    // Two readings of a redirected /proc/stat a second apart, with a niced job running.
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        double user, system, load;
    } cases[] = {
        {"a niced job alone", "cpu 1000 0 500 8500 0 0 0 0 0 0\n", "cpu 1000 400 500 9100 0 0 0 0 0 0\n", 40, 0, 40},
        {"niced, plain user and system time", "cpu 1000 200 500 8500 100 0 0 0 0 0\n",
         "cpu 1300 500 600 8700 200 0 0 0 0 0\n", 60, 10, 70},
        {"a niced guest (already inside nice)", "cpu 0 0 0 0 0 0 0 0 0 0\n", "cpu 100 300 100 500 0 0 0 0 0 250\n", 40, 10, 50},
        {"all idle", "cpu 5 5 5 5\n", "cpu 5 5 5 105\n", 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakeRoots roots;
        roots.proc("stat", c.before);
        const CPUSample first = SystemMonitor::cpuUsage();
        roots.proc("stat", c.after);
        const CPUSample interval = SystemMonitor::cpuUsage().since(first);
        EXPECT_DOUBLE_EQ(interval.userPercent(), c.user) << c.what;
        EXPECT_DOUBLE_EQ(interval.systemPercent(), c.system) << c.what;
        EXPECT_DOUBLE_EQ(interval.usagePercent(), c.load) << c.what;
        // What is not idle is user or system time: the shares add up to the load.
        EXPECT_DOUBLE_EQ(interval.userPercent() + interval.systemPercent(), interval.usagePercent()) << c.what;
    }
}

TEST(SystemMonitor, MemoryFromMeminfo)
{
    struct Case {
        const char* what;
        const char* meminfo;
        MemorySample expected;  // total, used, free, wired, compressed, cached (KiB)
    } cases[] = {
        {"a page cache that can be given back",
         "MemTotal:       16000 kB\nMemFree:         2000 kB\nMemAvailable:    6000 kB\nBuffers: 10 kB\n"
         "Cached: 3500 kB\nUnevictable:       30 kB\nKernelStack:      20 kB\nPageTables:       40 kB\n"
         "SReclaimable: 900 kB\nSUnreclaim:       10 kB\nZswap:           500 kB\n",
         {16000, 10000, 2000, 100, 500, 4000}},
        {"more available than the total", "MemTotal: 100 kB\nMemFree: 50 kB\nMemAvailable: 200 kB\n", {100, 0, 50, 0, 0, 50}},
        {"less available than free (reserves)", "MemTotal: 100 kB\nMemFree: 50 kB\nMemAvailable: 40 kB\n",
         {100, 60, 50, 0, 0, 0}},
        {"a kernel without the estimate", "MemTotal: 100 kB\nMemFree: 30 kB\nCached: 40 kB\n", {100, 70, 30, 0, 0, 0}},
        {"lines that do not parse", "MemTotal: lots\nMemFree: 5 kB\nMemAvailable: 18446744073709551615 kB\n", {0, 0, 5, 0, 0, 0}},
        {"nothing", "", {}},
    };
    for (Case& c : cases) {
        MemorySample& e = c.expected;
        for (uint64_t* v : {&e.totalBytes, &e.usedBytes, &e.freeBytes, &e.wiredBytes, &e.compressedBytes, &e.cachedBytes})
            *v *= 1024;
        EXPECT_EQ(memoryOf(c.meminfo), c.expected) << c.what;
    }
    EXPECT_DOUBLE_EQ(memoryOf(cases[0].meminfo).usedPercent(), 62.5);
    EXPECT_DOUBLE_EQ(MemorySample {}.usedPercent(), 0.0);
}

TEST(SystemMonitor, NetworkRatesFromTwoReadings)
{
    NetworkRate rate;
    EXPECT_EQ(rate.advance(0, 0, 5.0), NetRateSample {});       // no interface: nothing stored
    EXPECT_EQ(rate.advance(1000, 500, 10.0), NetRateSample {});  // the first reading
    EXPECT_EQ(rate.advance(3000, 1500, 11.0), (NetRateSample {2000, 1000}));
    EXPECT_EQ(rate.advance(3100, 1600, 11.01), (NetRateSample {2000, 2000}));  // 0.01 s counts as 0.05 s
    EXPECT_EQ(rate.advance(3200, 1700, 11.01), NetRateSample {});  // no time passed: stored, 0
    EXPECT_EQ(rate.advance(3300, 1800, 10.0), NetRateSample {});   // earlier: stored, 0
    // A total that falls (an interface went away) gives 0 for its direction, never a 32-bit wrap.
    EXPECT_EQ(rate.advance(200, 2800, 11.0), (NetRateSample {0, 1000}));
    EXPECT_EQ(rate.advance(1200, 2800, 12.0), (NetRateSample {1000, 0}));
    // A 64-bit total far beyond 2^32 is an ordinary counter.
    NetworkRate big;
    big.advance(uint64_t(1) << 40, 1, 0.5);
    EXPECT_EQ(big.advance((uint64_t(1) << 40) + 4096, 1, 1.5), (NetRateSample {4096, 0}));
}

TEST(SystemMonitor, NetworkTotalsSkipLoopbackAndFollowInterfaces)
{
    FakeRoots roots;
    roots.sys("class/net/eth0/statistics/rx_bytes", "5000000000\n");
    roots.sys("class/net/eth0/statistics/tx_bytes", "100\n");
    roots.sys("class/net/wlan0/statistics/rx_bytes", "300\n");
    roots.sys("class/net/wlan0/statistics/tx_bytes", "20\n");
    roots.sys("class/net/lo/statistics/rx_bytes", "999999\n");
    roots.sys("class/net/lo/statistics/tx_bytes", "999999\n");
    const std::string net = roots.dir / "sys/class/net";
    EXPECT_EQ(totalsOf(net), (std::pair<uint64_t, uint64_t> {5000000300u, 120u}));

    NetworkRate rate;
    rate.advance(5000000300u, 120u, 1.0);
    roots.dir.writeFile("sys/class/net/eth0/statistics/tx_bytes", "1144\n");
    std::filesystem::remove_all(net + "/wlan0");  // the interface went away
    const auto [rx, tx] = totalsOf(net);
    EXPECT_EQ(rate.advance(rx, tx, 2.0), (NetRateSample {0, 1024}));
    EXPECT_EQ(totalsOf(roots.dir / "missing"), (std::pair<uint64_t, uint64_t> {0, 0}));

    // The process-wide reading goes through the same redirected root.
    SystemMonitor::networkSample();
    const NetRateSample later = SystemMonitor::networkSample();
    EXPECT_EQ(later.rxBytesPerSec, 0.0);  // the counters did not move
}

TEST(SystemMonitor, RateTexts)
{
    const std::pair<double, const char*> cases[] = {{0, "0 B/s"},           {512, "512 B/s"},        {1023.4, "1023 B/s"},
                                                    {2048, "2 KB/s"},       {3145728, "3.0 MB/s"},   {2147483648.0, "2.0 GB/s"},
                                                    {1048575, "1024 KB/s"}, {5e15, "4656612.9 GB/s"}};
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(NetRateSample::rateText(rate), text) << rate;
        EXPECT_EQ((NetRateSample {rate, 0}.formattedRX()), text);
        EXPECT_EQ((NetRateSample {0, rate}.formattedTX()), text);
    }
}

TEST(SystemMonitor, ChipSummaryNamesTheProcessorAndTheOnlineCount)
{
    FakeRoots roots;
    roots.proc("cpuinfo", "processor\t: 0\nvendor_id\t: Test\nmodel name\t:  Test CPU 9000  \n\nprocessor\t: 1\n"
                          "model name\t: Other\n");
    roots.sys("devices/system/cpu/online", "0-3,6,8-9\n");
    EXPECT_EQ(SystemMonitor::chipSummary(), "Test CPU 9000 • 7 Cores");

    // Without a model name (as on many ARM boards): the machine's architecture.
    roots.proc("cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\n");
    roots.sys("devices/system/cpu/online", "0\n");
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(SystemMonitor::chipSummary(), std::string(u.machine) + " • 1 Cores");
}

TEST(SystemMonitor, SmokeOnTheRealSystem)
{
    if (::access("/proc/stat", R_OK) != 0) GTEST_SKIP() << "no /proc here";
    const SystemMonitor::Sample s = SystemMonitor::sample();
    EXPECT_GT(s.cpu.total, 0u);
    EXPECT_GT(s.memory.totalBytes, 0u);
    EXPECT_LE(s.memory.usedBytes, s.memory.totalBytes);
    EXPECT_FALSE(s.processes.empty());
    EXPECT_LE(s.processes.size(), 12u);
    EXPECT_TRUE(std::is_sorted(s.processes.begin(), s.processes.end(),
                               [](const ProcessSample& a, const ProcessSample& b) { return a.cpuPercent > b.cpuPercent; }));
    EXPECT_NE(SystemMonitor::chipSummary().find(" Cores"), std::string::npos);
}
