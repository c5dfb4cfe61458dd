#include "platform/KestrovaBatterySample.h"

#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// The first line of a small attribute file, without its line feed; nothing when unreadable.
std::optional<std::string> attribute(const std::string& folder, const char* name) {
    std::string text;
    if (!kestrova::FileSystem::readRegularFile(folder + "/" + name, 4096, text)) return std::nullopt;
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
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::vector<std::string> supplies(const std::string& root) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int32_t clampedMinutes(double minutes) {
    if (!(minutes > 0)) return 0;
    return minutes > 1e9 ? int32_t(1e9) : int32_t(minutes);
}

}  // namespace

extern "C" void KestrovaBatterySample(double* percent, int32_t* isCharging, int32_t* onAC, int32_t* isPresent,
                                      int32_t* cycleCount, double* healthPercent, int32_t* timeToEmptyMinutes,
                                      int32_t* timeToFullChargeMinutes) {
    *percent = 0;
    *isCharging = 0;
    *onAC = 1;
    *isPresent = 0;
    *cycleCount = 0;
    *healthPercent = 0;
    *timeToEmptyMinutes = 0;
    *timeToFullChargeMinutes = 0;

    const std::string root = kestrova::SystemPaths::sysRoot() + "/class/power_supply";
    std::string battery;
    bool external = false;
    for (const std::string& name : supplies(root)) {
        const std::string folder = root + "/" + name;
        const std::string type = attribute(folder, "type").value_or("");
        if (type == "Battery") {
            if (battery.empty() && attribute(folder, "scope").value_or("") != "Device") battery = folder;
        } else if ((type == "Mains" || type == "USB") && number(folder, "online").value_or(0) == 1) {
            external = true;
        }
    }
    if (battery.empty()) return;

    *isPresent = 1;
    *onAC = external ? 1 : 0;
    if (const auto capacity = number(battery, "capacity")) *percent = std::clamp(double(*capacity), 0.0, 100.0);
    const std::string status = attribute(battery, "status").value_or("");
    *isCharging = status == "Charging" ? 1 : 0;
    if (const auto cycles = number(battery, "cycle_count"); cycles && *cycles > 0)
        *cycleCount = int32_t(std::min<int64_t>(*cycles, INT32_MAX));

    // Energy in µWh or, on other hardware, charge in µAh: the same shares either way.
    const bool energy = number(battery, "energy_full").has_value();
    const char* fullName = energy ? "energy_full" : "charge_full";
    const char* designName = energy ? "energy_full_design" : "charge_full_design";
    const char* nowName = energy ? "energy_now" : "charge_now";
    const char* rateName = energy ? "power_now" : "current_now";
    const auto full = number(battery, fullName);
    const auto design = number(battery, designName);
    if (full && design && *full > 0 && *design > 0) *healthPercent = double(*full) / double(*design) * 100.0;

    if (const auto seconds = number(battery, "time_to_empty_now")) *timeToEmptyMinutes = clampedMinutes(*seconds / 60.0);
    if (const auto seconds = number(battery, "time_to_full_now")) *timeToFullChargeMinutes = clampedMinutes(*seconds / 60.0);
    const auto now = number(battery, nowName);
    const auto rate = number(battery, rateName);
    if (now && rate && *rate != 0) {
        // Some drivers report a discharge as a negative current.
        const double hourly = std::fabs(double(*rate));  // in double: -INT64_MIN has no int64 value
        if (status == "Discharging" && *timeToEmptyMinutes == 0)
            *timeToEmptyMinutes = clampedMinutes(double(*now) / hourly * 60.0);
        if (status == "Charging" && *timeToFullChargeMinutes == 0 && full && *full > *now)
            *timeToFullChargeMinutes = clampedMinutes((double(*full) - double(*now)) / hourly * 60.0);
    }
}
