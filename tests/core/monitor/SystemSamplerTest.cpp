/*
 * Checks how the monitor turns kernel texts into processor, memory, network, battery, process and
 * chip figures. Pure parsers get fixed strings directly. Readers that open files get a fake /proc
 * and /sys, which FakeRoots points them at through two environment variables. ProcessTracker and
 * NetworkRate keep state between calls, so their tests check a series of calls in order. The tests
 * that read the real /proc skip when it cannot be read.
 */
#include "core/monitor/ProcessTracker.h"
#include "core/monitor/SystemMonitor.h"
#include "platform/ProcessTable.h"
#include "platform/SystemReader.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include <algorithm>
#include <filesystem>

namespace {

// The readers' records as the monitor turns them into its figures.
kestrova::CPUSample cpuOf(std::string_view stat) {
    // Chains the reader's parse into the monitor's fold, so each check covers both steps as the
    // monitor uses them.
    return kestrova::SystemMonitor::cpuSample(kestrova::SystemReader::parseCpuTimes(stat));
}
kestrova::MemorySample memoryOf(std::string_view meminfo) {
    return kestrova::SystemMonitor::memorySample(kestrova::SystemReader::parseMemoryInfo(meminfo));
}
// Reduces the reader's record to a (received, sent) pair so that EXPECT_EQ can compare it with a
// literal pair.
std::pair<uint64_t, uint64_t> totalsOf(const std::string& netClass) {
    const auto t = kestrova::SystemReader::networkTotals(netClass);
    return {t.received, t.sent};
}

}  // namespace


using namespace kestrova;
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;

namespace {

// A fake /proc and /sys, each under its own folder, which the sampler reads in place of the real ones.
class FakeRoots {
public:
    FakeRoots() : proc_("KESTROVA_PROC_ROOT", dir / "proc"), sys_("KESTROVA_SYS_ROOT", dir / "sys") {
        dir.makeDir("proc");
        dir.makeDir("sys");
    }
    // Paths are relative to the fake /proc; sys below does the same under the fake /sys.
    std::string proc(const std::string& rel, const std::string& content) const { return dir.writeFile("proc/" + rel, content); }
    std::string sys(const std::string& rel, const std::string& content) const { return dir.writeFile("sys/" + rel, content); }

    // One /proc/<pid>/stat line with the fields the sampler reads; the rest are plausible fillers.
    void process(int pid, const std::string& name, uint64_t utime, uint64_t stime, uint64_t start, int64_t rssPages) const {
        // Fields follow the proc(5) layout: utime and stime land in fields 14 and 15, the start
        // time in field 22 and the resident pages in field 24.
        proc(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                                                std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " +
                                                std::to_string(start) + " 1000000 " + std::to_string(rssPages) +
                                                " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n");
    }

    // Must stay declared before proc_ and sys_. Members are built in declaration order, and their
    // initialisers read this folder's path.
    TempDir dir;

private:
    ScopedEnvironment proc_;
    ScopedEnvironment sys_;
};

// Ticks in a stat file count at this rate, so the tests give times in seconds scaled by it and
// pass whatever the rate is. Resident pages are multiplied by kPage.
const double kHz = double(::sysconf(_SC_CLK_TCK));
const int64_t kPage = ::sysconf(_SC_PAGESIZE);

}  // namespace

// Worked: user is 100+7=107, system is 20+3+2+1=26 and idle is 300+40=340, so total is 473. The
// guest column (9) is left out, and the "intr" line before the total line is skipped.
TEST(SystemSampler, ProcessorCountersFoldIntoFourSums)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    const CPUSample s = cpuOf("intr 5\ncpu  100 7 20 300 40 3 2 1 9 0\ncpu0 50 3 10 150 20 1 1 0 4 0\n");
    EXPECT_EQ(s.user, 100u + 7);  // nice is user time; guest is already inside user
    EXPECT_EQ(s.system, 20u + 3 + 2 + 1);
    EXPECT_EQ(s.idle, 300u + 40);
    EXPECT_EQ(s.total, s.user + s.system + s.idle);
    // An old kernel with four columns, and texts without a total line.
    EXPECT_EQ(cpuOf("cpu 1 2 3 4\n"), (CPUSample {3, 3, 4, 10}));
    // Only the aggregate "cpu" line is read. A per-processor line alone, a line too short or a
    // line with non-numbers all give the all-zero sample.
    for (const char* text : {"", "cpu0 1 2 3 4\n", "cpu 1 2\n", "cpu x y z w\n"})
        EXPECT_EQ(cpuOf(text), CPUSample {}) << text;
}

// Both readings are cumulative counters. since() subtracts them, and each share is its delta over
// the total delta.
TEST(SystemSampler, LoadIsTheShareOfTheTicksBetweenTwoReadings)
{
    // A CPUSample is written as {user, system, idle, total}, the order that cpuOf("cpu 1 2 3 4")
    // yields as {3, 3, 4, 10}.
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
    // The load is the total minus idle, over the total. In the last case that is (100-60)/100 =
    // 40, although user and system hold only 10 each. In the fourth case idle is held at 0, giving
    // 40/40 = 100, and the user share of 50 ticks over 40 is held at 100 too.
    for (const Case& c : cases) {
        const CPUSample d = c.now.since(c.before);
        EXPECT_DOUBLE_EQ(d.usagePercent(), c.load) << c.now.total;
        EXPECT_DOUBLE_EQ(d.userPercent(), c.user) << c.now.total;
        EXPECT_DOUBLE_EQ(d.systemPercent(), c.system) << c.now.total;
    }
}

// Worked for the second case: the folded user goes from 1200 to 1800 (+600), system from 500 to
// 600 (+100) and idle plus iowait from 8600 to 8900 (+300). That is 1000 ticks, so user is 60,
// system 10 and load 70. In the third case guest_nice (250) is not added, so user is 100+300 over
// 1000 ticks.
TEST(SystemSampler, NicedLoadCountsAsUserTime)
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
        // A fresh fake root each case, so no file written by one case is read by the next.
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

TEST(SystemSampler, MemoryFromMeminfo)
{
    // Used is the total minus MemAvailable. Cached is MemAvailable beyond MemFree, with
    // MemAvailable first held to the total. Case one: 16000-6000=10000 and 6000-2000=4000. Case
    // two: 100-50=50, not 150. Case three: 100-40=60 used, and 0 cached rather than negative.
    // Without MemAvailable, used falls back to 100-30=70 and the Cached line is not taken as
    // cached.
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
    // The expected figures are written in KiB and scaled to bytes in place, which is why the loop
    // reference is not const.
    for (Case& c : cases) {
        MemorySample& e = c.expected;
        for (uint64_t* v : {&e.totalBytes, &e.usedBytes, &e.freeBytes, &e.wiredBytes, &e.compressedBytes, &e.cachedBytes})
            *v *= 1024;
        EXPECT_EQ(memoryOf(c.meminfo), c.expected) << c.what;
    }
    // 10000 KiB used of 16000 gives 62.5.
    EXPECT_DOUBLE_EQ(memoryOf(cases[0].meminfo).usedPercent(), 62.5);
    // A zero total gives 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(MemorySample {}.usedPercent(), 0.0);
}

TEST(SystemSampler, NetworkRatesFromTwoReadings)
{
    // advance takes the received and sent totals and a time in seconds, and returns bytes per
    // second since the last stored reading.
    NetworkRate rate;
    EXPECT_EQ(rate.advance(0, 0, 5.0), NetRateSample {});       // no interface: nothing stored
    EXPECT_EQ(rate.advance(1000, 500, 10.0), NetRateSample {});  // the first reading
    // 2000 bytes received and 1000 sent in the one second from 10.0 to 11.0.
    EXPECT_EQ(rate.advance(3000, 1500, 11.0), (NetRateSample {2000, 1000}));
    EXPECT_EQ(rate.advance(3100, 1600, 11.01), (NetRateSample {2000, 2000}));  // 0.01 s counts as 0.05 s
    EXPECT_EQ(rate.advance(3200, 1700, 11.01), NetRateSample {});  // no time passed: stored, 0
    EXPECT_EQ(rate.advance(3300, 1800, 10.0), NetRateSample {});   // earlier: stored, 0
    // A total that falls (an interface went away) gives 0 for its direction, never a 32-bit wrap.
    EXPECT_EQ(rate.advance(200, 2800, 11.0), (NetRateSample {0, 1000}));
    EXPECT_EQ(rate.advance(1200, 2800, 12.0), (NetRateSample {1000, 0}));
    // A 64-bit total far beyond 2^32 is an ordinary counter.
    NetworkRate big;
    // Stored as the base. Only the 4096-byte difference over one second shows.
    big.advance(uint64_t(1) << 40, 1, 0.5);
    EXPECT_EQ(big.advance((uint64_t(1) << 40) + 4096, 1, 1.5), (NetRateSample {4096, 0}));
}

// Only lo is left out. rx is 5000000000+300 and tx is 100+20. The eth0 total is past 2^32 and is
// still added whole.
TEST(SystemSampler, NetworkTotalsSkipLoopbackAndFollowInterfaces)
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
    // After this, eth0 sends 1044 more bytes and wlan0 is removed, so rx drops by 300 (giving 0)
    // and tx rises by 1024 in one second.
    rate.advance(5000000300u, 120u, 1.0);
    roots.dir.writeFile("sys/class/net/eth0/statistics/tx_bytes", "1144\n");
    std::filesystem::remove_all(net + "/wlan0");  // the interface went away
    const auto [rx, tx] = totalsOf(net);
    EXPECT_EQ(rate.advance(rx, tx, 2.0), (NetRateSample {0, 1024}));
    // A folder that does not exist gives zero totals rather than an error.
    EXPECT_EQ(totalsOf(roots.dir / "missing"), (std::pair<uint64_t, uint64_t> {0, 0}));

    // The process-wide reading goes through the same redirected root.
    SystemMonitor::networkSample();
    const NetRateSample later = SystemMonitor::networkSample();
    EXPECT_EQ(later.rxBytesPerSec, 0.0);  // the counters did not move
}

// Units go by 1024. Below 1 KB the text is whole bytes (1023.4 gives 1023). KB has no decimal, so
// 1048575 rounds to 1024 KB/s. MB and GB have one decimal. GB is the top unit, so 5e15 shows as
// 4656612.9 GB/s.
TEST(SystemSampler, RateTexts)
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

TEST(SystemSampler, BatteryReadings)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        BatterySample expected;
        const char* timeText;
        const char* healthText;
    };
    // The expected samples are written in the order percent, isCharging, onAC, isPresent,
    // cycleCount, healthPercent, timeToEmptyMinutes, timeToFullChargeMinutes.
    const Case cases[] = {
        {"no power supplies at all", {}, BatterySample {}, "Fully Charged", "—"},
        {"a mouse's battery and a mains supply",
         {{"hidpp_battery_0/type", "Battery\n"}, {"hidpp_battery_0/scope", "Device\n"}, {"hidpp_battery_0/capacity", "40\n"},
          {"AC/type", "Mains\n"}, {"AC/online", "1\n"}},
         BatterySample {}, "Fully Charged", "—"},
        {"charging, with the kernel's own estimate",
         {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}, {"BAT0/type", "Battery\n"}, {"BAT0/status", "Charging\n"},
          {"BAT0/capacity", "57\n"}, {"BAT0/cycle_count", "321\n"}, {"BAT0/energy_full", "43800000\n"},
          {"BAT0/energy_full_design", "50000000\n"}, {"BAT0/energy_now", "25000000\n"}, {"BAT0/power_now", "10000000\n"},
          {"BAT0/time_to_full_now", "3000\n"}},
         BatterySample {57, true, true, true, 321, 87.6, 0, 50}, "50:00 until full", "88%"},
        {"discharging, the time from the energy left and the draw",
         {{"AC/type", "Mains\n"}, {"AC/online", "0\n"}, {"BAT1/type", "Battery\n"}, {"BAT1/status", "Discharging\n"},
          {"BAT1/capacity", "88\n"}, {"BAT1/energy_full", "50000000\n"}, {"BAT1/energy_now", "25000000\n"},
          {"BAT1/power_now", "12000000\n"}},
         BatterySample {88, false, false, true, 0, 0, 125, 0}, "2:05 remaining", "—"},
        {"discharging with charge counters and no draw yet",
         {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Discharging\n"}, {"BAT0/capacity", "30\n"},
          {"BAT0/charge_full", "3000000\n"}, {"BAT0/charge_full_design", "4000000\n"}, {"BAT0/charge_now", "900000\n"},
          {"BAT0/current_now", "0\n"}, {"BAT0/cycle_count", "0\n"}},
         BatterySample {30, false, false, true, 0, 75, 0, 0}, "Calculating…", "75%"},
        {"a USB-C charger online",
         {{"ucsi-source-psy-1/type", "USB\n"}, {"ucsi-source-psy-1/online", "1\n"}, {"BAT0/type", "Battery\n"},
          {"BAT0/status", "Full\n"}, {"BAT0/capacity", "100\n"}},
         BatterySample {100, false, true, true, 0, 0, 0, 0}, "Fully Charged", "—"},
        {"counters at the ends of their range (no overflow on the way)",
         {{"BAT0/type", "Battery\n"}, {"BAT0/status", "Charging\n"}, {"BAT0/charge_full", "9223372036854775807\n"},
          {"BAT0/charge_now", "-9223372036854775808\n"}, {"BAT0/current_now", "-9223372036854775808\n"}},
         BatterySample {0, true, false, true, 0, 0, 0, 120}, "Calculating…", "—"},
    };
    // Worked: health is energy_full over energy_full_design, 43.8/50 = 87.6%. A time to full of
    // 3000 s gives 50 minutes. Discharging, 25 Wh at 12 W gives 125 minutes. With charge counters,
    // health is 3000000/4000000 = 75%, and a zero current gives no time.
    for (const Case& c : cases) {
        FakeRoots roots;
        // Made even when a case writes no files, so the reader finds an empty class of supplies
        // rather than none.
        roots.dir.makeDir("sys/class/power_supply");
        for (const auto& [rel, content] : c.files) roots.sys("class/power_supply/" + rel, content);
        const BatterySample b = SystemMonitor::batterySample();
        EXPECT_EQ(b.percent, c.expected.percent) << c.what;
        EXPECT_EQ(b.isCharging, c.expected.isCharging) << c.what;
        EXPECT_EQ(b.onAC, c.expected.onAC) << c.what;
        EXPECT_EQ(b.isPresent, c.expected.isPresent) << c.what;
        EXPECT_EQ(b.cycleCount, c.expected.cycleCount) << c.what;
        EXPECT_NEAR(b.healthPercent, c.expected.healthPercent, 1e-9) << c.what;
        EXPECT_EQ(b.timeToEmptyMinutes, c.expected.timeToEmptyMinutes) << c.what;
        EXPECT_EQ(b.timeToFullChargeMinutes, c.expected.timeToFullChargeMinutes) << c.what;
        EXPECT_EQ(b.timeRemainingText(), c.timeText) << c.what;
        EXPECT_EQ(b.healthText(), c.healthText) << c.what;
    }
}

// On AC with no time to full the text is "Fully Charged", whatever the time to empty. Off AC with
// no positive time to empty it is "Calculating…". Under an hour the minutes are followed by ":00",
// and from an hour up it is hours:minutes, so 45 gives 45:00, 60 gives 1:00 and 125 gives 2:05.
TEST(SystemSampler, RemainingTimeAndHealthTexts)
{
    struct Case {
        bool onAC;
        int toEmpty, toFull;
        const char* text;
    } cases[] = {
        {true, 0, 0, "Fully Charged"},   {true, 50, 0, "Fully Charged"}, {true, 0, 95, "1:35 until full"},
        {false, -1, 0, "Calculating…"},  {false, 0, 30, "Calculating…"}, {false, 125, 0, "2:05 remaining"},
        {false, 5, 0, "5:00 remaining"}, {false, 45, 0, "45:00 remaining"}, {false, 60, 0, "1:00 remaining"},
    };
    for (const Case& c : cases) {
        BatterySample b;
        b.onAC = c.onAC;
        b.timeToEmptyMinutes = c.toEmpty;
        b.timeToFullChargeMinutes = c.toFull;
        EXPECT_EQ(b.timeRemainingText(), c.text) << c.toEmpty << "/" << c.toFull;
    }
    // Health is rounded to a whole percent (99.5 gives 100, 0.4 gives 0), and zero or negative
    // shows a dash.
    const std::pair<double, const char*> health[] = {{87.6, "88%"}, {0, "—"}, {-3, "—"}, {99.5, "100%"}, {0.4, "0%"}};
    for (const auto& [percent, text] : health) {
        BatterySample b;
        b.healthPercent = percent;
        EXPECT_EQ(b.healthText(), text) << percent;
    }
}

// The name runs from the first "(" to the last ")". Blanks, inner parentheses, a line feed or an
// empty name therefore parse. The fields are counted after it.
TEST(SystemSampler, ProcessNamesRunToTheLastParenthesis)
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
        // The ticks are utime plus stime: 7+3.
        EXPECT_EQ(s->ticks, 10u);
        EXPECT_EQ(s->startTicks, 500u);
        EXPECT_EQ(s->rssPages, 12);
    }
    // These fail in turn: an empty line, no parentheses, too few fields, a non-numeric pid, a pid
    // with a blank in it and a non-numeric utime.
    for (const char* bad : {"", "42 no name here", "42 (cut) R 1 1 1", "x (n) R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 500 1000 12",
                            "4 2 (n) R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 500 1000 12",
                            "42 (n) R 1 1 1 0 -1 0 0 0 0 0 seven 3 0 0 20 0 1 0 500 1000 12"})
        EXPECT_FALSE(ProcessTable::parseStat(bad).has_value()) << bad;
}

// Only a comm of exactly 15 bytes, the length the kernel cuts names to, is looked up in the
// command line. An argument whose file name begins with it replaces it. The script case shows this
// can be the second argument. When no argument matches, or the command line is empty, comm stands.
TEST(SystemSampler, ProgramNamesCutByTheKernelComeFromTheCommandLine)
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
    // The file name is cut to 255 bytes.
    EXPECT_EQ(ProcessTable::programName("x_long_program_", "/bin/" + endless + '\0'), endless.substr(0, 255));
}

// The third argument of sample is the memory total in bytes, which memPercent is taken over.
TEST(SystemSampler, ProcessSharesSinceThePreviousSample)
{
    FakeRoots roots;
    const double hz = kHz;
    roots.proc("uptime", "100.00 50.00\n");
    // Started 50 s after boot: 50 s of life so far.
    roots.process(10, "a b", uint64_t(hz * 5), uint64_t(hz * 5), uint64_t(hz * 50), 256);
    roots.process(11, "x) (y", 0, 0, uint64_t(hz * 50), 1);
    roots.process(12, "l\nf", uint64_t(hz * 20), 0, uint64_t(hz * 50), 10);
    // A pid folder without a stat file is skipped rather than failing the sample.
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
    // From start 50 s to uptime 100 s each has lived 50 s. pid 12 used 20 s (40%), pid 10 used 5+5
    // s (20%) and pid 11 used nothing. The list is sorted by share, highest first.
    ASSERT_EQ(names(first), (std::vector<std::string> {"l\nf", "a b", "x) (y"}));
    EXPECT_NEAR(first[0].cpuPercent, 40.0, 1e-9);
    EXPECT_NEAR(first[1].cpuPercent, 20.0, 1e-9);
    EXPECT_EQ(first[1].rssBytes, 256 * kPage);
    // Resident bytes are the pages times the page size, taken over the 1 MiB total passed in.
    EXPECT_NEAR(first[1].memPercent, 256.0 * double(kPage) / (1024 * 1024) * 100.0, 1e-9);

    // Two seconds later: only the new ticks count; 11 ended, 14 is new, and 12 is a new process
    // under a reused pid (a later start), measured since its own start.
    roots.proc("uptime", "102.00 50.00\n");
    roots.process(10, "a b", uint64_t(hz * 5) + uint64_t(hz), uint64_t(hz * 5), uint64_t(hz * 50), 256);
    std::filesystem::remove_all(roots.dir / "proc/11");
    roots.process(12, "l\nf", uint64_t(hz * 0.5), 0, uint64_t(hz * 101), 10);
    roots.process(14, "new", uint64_t(hz * 0.25), 0, uint64_t(hz * 101.5), 10);
    // Uptime advanced 2 s. pid 10 gained 1 s of ticks, so 1/2 is 50%. pid 12, restarted at 101,
    // has 0.5 s over its 1 s of life. pid 14, started at 101.5, has 0.25 s over 0.5 s.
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

TEST(SystemSampler, ShownProcessesGoByTheirFullProgramNames)
{
    FakeRoots roots;
    roots.proc("uptime", "100.00 50.00\n");
    roots.process(20, "kestrova_view_t", uint64_t(kHz * 30), 0, 0, 1);
    // The command line holds NUL separators, so the string is built with an explicit length of 52
    // bytes.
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
    // The start is at boot and uptime is 100 s, so the shares are 30, 20 and 10 percent, which
    // sets the order. "Web Content" is under 15 bytes and is taken as it stands.
    EXPECT_EQ(names(), (std::vector<std::string> {"kestrova_view_tests", "kworker/0:1-events", "Web Content"}));

    // The program is replaced by another (a new name): its command line is read again.
    roots.proc("uptime", "101.00 50.00\n");
    // The same pid with a new stat name makes the tracker read that pid's command line again.
    // Otherwise the earlier full name would stay.
    roots.process(20, "gnome-session-b", uint64_t(kHz * 31), 0, 0, 1);
    roots.proc("20/cmdline", std::string("/usr/libexec/gnome-session-binary\0", 34));
    EXPECT_EQ(names().front(), "gnome-session-binary");
}

TEST(SystemSampler, ASleeperThatWakesIsSeenWithinFourSamples)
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
    // Limited to one row, so only the top process is compared. at() throws if the list is empty.
    auto top = [&] { return tracker.sample(procRoot, 1, 0).at(0); };
    // 40 s of ticks since boot, over 100 s of uptime, is 40%.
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
    // Worked: if it is seen at the third waking sample, uptime is 105 and it gained 3 s of ticks
    // since it was read at 101. That is 3/4, 75%.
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

TEST(SystemSampler, TheKernelsProcessesComeAndGo)
{
    // This test reads the real /proc and forks, so it runs only where /proc can be read.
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

TEST(SystemSampler, ProcessRecordTexts)
{
    ProcessSample p;
    p.cpuPercent = 12.34;
    p.rssBytes = 1536;
    EXPECT_EQ(p.formattedCPU(), "12.3%");
    // 1536 bytes is 1.5 KB in 1024-byte units, and the share shows one decimal.
    EXPECT_EQ(p.formattedMemory(), "1.5 KB");
    p.pid = 77;
    EXPECT_EQ(p.id(), 77);
}

TEST(SystemSampler, ChipSummaryNamesTheProcessorAndTheOnlineCount)
{
    FakeRoots roots;
    roots.proc("cpuinfo", "processor\t: 0\nvendor_id\t: Test\nmodel name\t:  Test CPU 9000  \n\nprocessor\t: 1\n"
                          "model name\t: Other\n");
    roots.sys("devices/system/cpu/online", "0-3,6,8-9\n");
    // The first processor's model name is used, with its blanks trimmed. "0-3,6,8-9" counts 4+1+2
    // = 7 online processors.
    EXPECT_EQ(SystemMonitor::chipSummary(), "Test CPU 9000 • 7 Cores");

    // Without a model name (as on many ARM boards): the machine's architecture.
    roots.proc("cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\n");
    roots.sys("devices/system/cpu/online", "0\n");
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    // Without a model name the machine field of uname is shown instead.
    EXPECT_EQ(SystemMonitor::chipSummary(), std::string(u.machine) + " • 1 Cores");
}

TEST(SystemSampler, SmokeOnTheRealSystem)
{
    if (::access("/proc/stat", R_OK) != 0) GTEST_SKIP() << "no /proc here";
    const SystemMonitor::Sample s = SystemMonitor::sample();
    EXPECT_GT(s.cpu.total, 0u);
    EXPECT_GT(s.memory.totalBytes, 0u);
    EXPECT_LE(s.memory.usedBytes, s.memory.totalBytes);
    EXPECT_FALSE(s.processes.empty());
    // The sample is limited to 12 processes and sorted by processor share, highest first.
    EXPECT_LE(s.processes.size(), 12u);
    EXPECT_TRUE(std::is_sorted(s.processes.begin(), s.processes.end(),
                               [](const ProcessSample& a, const ProcessSample& b) { return a.cpuPercent > b.cpuPercent; }));
    EXPECT_NE(SystemMonitor::chipSummary().find(" Cores"), std::string::npos);
}
