/*
 * Reads the kernel's power-supply class in sysfs into one Reading: whether a system battery is
 * present, whether mains or USB power is online, charge percent, health, cycle count and minutes
 * to empty or to full. Supplies are visited in sorted name order and the first battery not scoped
 * to a device is used. Times come from the driver's own estimates where given, otherwise from the
 * charge or energy now divided by the present rate.
 */
#include "platform/PowerSupply.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

namespace {

// The first line of a small attribute file, without its line feed; nothing when unreadable.
std::optional<std::string> attribute(const std::string& folder, const char* name) {
    std::string text;
    // Reads at most 4096 bytes, and keeps only the text before the first line feed.
    if (!FileSystem::readRegularFile(folder + "/" + name, 4096, text)) return std::nullopt;
    const auto end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    return text;
}

// A decimal attribute; nothing when missing or not a number.
std::optional<int64_t> number(const std::string& folder, const char* name) {
    const auto text = attribute(folder, name);
    if (!text) return std::nullopt;
    int64_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole line must parse: "42" (its line feed already cut) gives 42, while "42 mAh" or an
    // empty line gives nothing.
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::vector<std::string> supplies(const std::string& root) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and ".." along with any other entry starting with a dot.
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Sorted because readdir gives no fixed order, so the same battery is chosen on every call.
    std::sort(names.begin(), names.end());
    return names;
}

int32_t clampedMinutes(double minutes) {
    // !(x > 0) sends NaN, zero and negatives to 0; values above 1e9 are capped before the
    // conversion to int32.
    if (!(minutes > 0)) return 0;
    return minutes > 1e9 ? int32_t(1e9) : int32_t(minutes);
}

}  // namespace

PowerSupply::Reading PowerSupply::read() {
    Reading r;
    const std::string root = SystemPaths::sysRoot() + "/class/power_supply";
    std::string battery;
    bool external = false;
    for (const std::string& name : supplies(root)) {
        const std::string folder = root + "/" + name;
        const std::string type = attribute(folder, "type").value_or("");
        if (type == "Battery") {
            // A battery with scope "Device" belongs to a peripheral, not to the system, and is not
            // chosen.
            if (battery.empty() && attribute(folder, "scope").value_or("") != "Device") battery = folder;
        } else if ((type == "Mains" || type == "USB") && number(folder, "online").value_or(0) == 1) {
            external = true;
        }
    }
    // With no system battery the Reading keeps its defaults, isPresent false included.
    if (battery.empty()) return r;

    r.isPresent = true;
    r.onAC = external;
    if (const auto capacity = number(battery, "capacity")) r.percent = std::clamp(double(*capacity), 0.0, 100.0);
    const std::string status = attribute(battery, "status").value_or("");
    r.isCharging = status == "Charging";
    if (const auto cycles = number(battery, "cycle_count"); cycles && *cycles > 0)
        r.cycleCount = int32_t(std::min<int64_t>(*cycles, INT32_MAX));

    // Energy in µWh or, on other hardware, charge in µAh: the same shares either way.
    const bool energy = number(battery, "energy_full").has_value();
    const char* fullName = energy ? "energy_full" : "charge_full";
    const char* designName = energy ? "energy_full_design" : "charge_full_design";
    const char* nowName = energy ? "energy_now" : "charge_now";
    const char* rateName = energy ? "power_now" : "current_now";
    const auto full = number(battery, fullName);
    const auto design = number(battery, designName);
    // Full over design capacity: 45,000,000 against 50,000,000 gives 90; it can exceed 100.
    if (full && design && *full > 0 && *design > 0) r.healthPercent = double(*full) / double(*design) * 100.0;

    // The driver's estimates, in seconds, come first; the computed times below fill in only where
    // these are missing or zero.
    if (const auto seconds = number(battery, "time_to_empty_now")) r.timeToEmptyMinutes = clampedMinutes(*seconds / 60.0);
    if (const auto seconds = number(battery, "time_to_full_now")) r.timeToFullChargeMinutes = clampedMinutes(*seconds / 60.0);
    const auto now = number(battery, nowName);
    const auto rate = number(battery, rateName);
    if (now && rate && *rate != 0) {
        // Some drivers report a discharge as a negative current.
        const double hourly = std::fabs(double(*rate));  // in double: -INT64_MIN has no int64 value
        if (status == "Discharging" && r.timeToEmptyMinutes == 0)
            r.timeToEmptyMinutes = clampedMinutes(double(*now) / hourly * 60.0);
        // Needs a known full above now; the missing charge over the rate gives the time left.
        if (status == "Charging" && r.timeToFullChargeMinutes == 0 && full && *full > *now)
            r.timeToFullChargeMinutes = clampedMinutes((double(*full) - double(*now)) / hourly * 60.0);
    }
    return r;
}

}  // namespace kestrova
