/*
 * Tests the battery figures the monitor derives from a fake power-supply tree, and the texts a
 * battery sample renders from them. The first test writes each case's files under a fresh
 * FakeRoots sys folder, reads SystemMonitor::batterySample, and compares every field plus both
 * texts. The second sets fields on a bare BatterySample to check the texts alone.
 */
#include "core/monitor/BatterySample.h"
#include "core/monitor/FakeSystemRoots.h"
#include "core/monitor/SystemMonitor.h"
#include "platform/PowerSupply.h"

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

TEST(BatterySample, BatteryReadings)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // Positional order is percent, isCharging, onAC, isPresent, cycleCount, healthPercent,
        // timeToEmptyMinutes, timeToFullChargeMinutes, matching the checks below. For example, the
        // charging case gives health 43800000 / 50000000 = 87.6 % and 3000 s to full = 50 minutes.
        BatterySample expected;
        const char* timeText;
        const char* healthText;
    };
    // A battery whose scope is Device still leaves the sample at its defaults. Discharging time is
    // energy_now / power_now = 25000000 / 12000000 h, or 125 minutes. Charge counters give 3000000
    // / 4000000 = 75 % health.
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
    // Each case gets its own FakeRoots, so no file from an earlier case stays in the tree.
    for (const Case& c : cases) {
        FakeRoots roots;
        // Made even for a case with no files, so the power_supply folder exists but is empty.
        roots.dir.makeDir("sys/class/power_supply");
        for (const auto& [rel, content] : c.files) roots.sys("class/power_supply/" + rel, content);
        const BatterySample b = SystemMonitor::batterySample();
        EXPECT_EQ(b.percent, c.expected.percent) << c.what;
        EXPECT_EQ(b.isCharging, c.expected.isCharging) << c.what;
        EXPECT_EQ(b.onAC, c.expected.onAC) << c.what;
        EXPECT_EQ(b.isPresent, c.expected.isPresent) << c.what;
        EXPECT_EQ(b.cycleCount, c.expected.cycleCount) << c.what;
        // Health is a computed double, so it is compared within a tolerance rather than exactly.
        EXPECT_NEAR(b.healthPercent, c.expected.healthPercent, 1e-9) << c.what;
        EXPECT_EQ(b.timeToEmptyMinutes, c.expected.timeToEmptyMinutes) << c.what;
        EXPECT_EQ(b.timeToFullChargeMinutes, c.expected.timeToFullChargeMinutes) << c.what;
        EXPECT_EQ(b.timeRemainingText(), c.timeText) << c.what;
        EXPECT_EQ(b.healthText(), c.healthText) << c.what;
    }
}

TEST(BatterySample, RemainingTimeAndHealthTexts)
{
    // onAC picks between the until-full text and the remaining text; the two minute counts are the
    // figures rendered.
    struct Case {
        bool onAC;
        int toEmpty, toFull;
        const char* text;
    } cases[] = {
        {true, 0, 0, "Fully Charged"},   {true, 50, 0, "Fully Charged"}, {true, 0, 95, "1:35 until full"},
        {false, -1, 0, "Calculating…"},  {false, 0, 30, "Calculating…"}, {false, 125, 0, "2:05 remaining"},
        {false, 5, 0, "5:00 remaining"}, {false, 45, 0, "45:00 remaining"}, {false, 60, 0, "1:00 remaining"},
    };
    // On AC, 0 minutes to full reads Fully Charged. Off AC, a count of 0 or below reads
    // Calculating…. Counts under an hour show as minutes with ":00" (45 gives 45:00), and an hour
    // or more as hours and minutes (125 gives 2:05).
    for (const Case& c : cases) {
        BatterySample b;
        b.onAC = c.onAC;
        b.timeToEmptyMinutes = c.toEmpty;
        b.timeToFullChargeMinutes = c.toFull;
        EXPECT_EQ(b.timeRemainingText(), c.text) << c.toEmpty << "/" << c.toFull;
    }
    // Health rounds to the nearest whole percent (99.5 gives 100%, 0.4 gives 0%), while 0 or a
    // negative value shows the dash.
    const std::pair<double, const char*> health[] = {{87.6, "88%"}, {0, "—"}, {-3, "—"}, {99.5, "100%"}, {0.4, "0%"}};
    for (const auto& [percent, text] : health) {
        BatterySample b;
        b.healthPercent = percent;
        EXPECT_EQ(b.healthText(), text) << percent;
    }
}
