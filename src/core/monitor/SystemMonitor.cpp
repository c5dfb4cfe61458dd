#include "core/monitor/SystemMonitor.h"

#include "core/monitor/ProcessTracker.h"
#include "core/scan/ByteFormatter.h"
#include "platform/FileSystem.h"
#include "platform/KestrovaBatterySample.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include <cerrno>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

namespace {

int64_t clampedToSigned(uint64_t bytes)
{
    constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(bytes > max ? max : bytes);
}

// The path with its last component removed: "/a/b" and "/a/b/" give "/a", "/a" and "/" give "/",
// and a bare relative name gives the current folder.
std::string containingFolder(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/")
        return p;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos)
        return p.empty() ? std::string() : std::string(".");
    p.resize(slash);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.empty() ? std::string("/") : p;
}

std::string readText(const std::string& path, int64_t maxBytes = 1 << 20) {
    std::string text;
    FileSystem::readRegularFile(path, maxBytes, text);
    return text;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads the unsigned decimal numbers of a line, in order, into `out`, up to the first token that
// is not one or until `out` is full; returns how many it read.
template <size_t N>
size_t numbers(std::string_view line, uint64_t (&out)[N]) {
    size_t count = 0, i = 0;
    while (i < line.size() && count < N) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i == start) break;
        uint64_t v = 0;
        const auto [end, ec] = std::from_chars(line.data() + start, line.data() + i, v);
        if (ec != std::errc() || end != line.data() + i) break;
        out[count++] = v;
    }
    return count;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProcessTracker& processTracker() {
    static ProcessTracker tracker;
    return tracker;
}

std::vector<ProcessSample> busiest(size_t limit, uint64_t memTotal) {
    return processTracker().sample(SystemPaths::procRoot(), limit, memTotal);
}

}  // namespace

CPUSample SystemMonitor::parseCPU(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.substr(0, 4) == "cpu ") {
            // user nice system idle iowait irq softirq steal guest guest_nice; the guest times
            // are already inside user and nice. Nice time is user time at a lower priority, so it
            // counts as user, as the usual tools show it: user, system and idle then add up to
            // the total.
            uint64_t v[8] = {};
            if (numbers(line.substr(4), v) < 4) return {};
            CPUSample s;
            s.user = v[0] + v[1];
            s.system = v[2] + v[5] + v[6] + v[7];
            s.idle = v[3] + v[4];
            s.total = s.user + s.system + s.idle;
            return s;
        }
        at = end + 1;
    }
    return {};
}

MemorySample SystemMonitor::parseMemory(std::string_view text) {
    // The kernel's figures in KiB by name; a line that does not parse counts as missing.
    std::optional<uint64_t> total, free, available, unevictable, kernelStack, pageTables, unreclaimable, zswap;
    const std::pair<std::string_view, std::optional<uint64_t>*> wanted[] = {
        {"MemTotal", &total},       {"MemFree", &free},          {"MemAvailable", &available},
        {"Unevictable", &unevictable}, {"KernelStack", &kernelStack}, {"PageTables", &pageTables},
        {"SUnreclaim", &unreclaimable}, {"Zswap", &zswap}};
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        for (const auto& [key, value] : wanted) {
            if (line.substr(0, colon) != key || value->has_value()) continue;
            uint64_t kib[1] = {};
            // Sizes beyond 2^54 KiB are no real machine's; they would overflow as bytes.
            if (numbers(trimmed(line.substr(colon + 1)), kib) == 1 && kib[0] < (uint64_t(1) << 54)) *value = kib[0] * 1024;
        }
    }
    auto bytes = [](const std::optional<uint64_t>& v) { return v.value_or(0); };
    MemorySample m;
    m.totalBytes = bytes(total);
    m.freeBytes = bytes(free);
    // Kernels before 3.14 do not estimate what is available; their free memory is the floor.
    const uint64_t availableBytes = std::min(available.value_or(m.freeBytes), m.totalBytes);
    m.usedBytes = m.totalBytes - availableBytes;
    m.cachedBytes = availableBytes > m.freeBytes ? availableBytes - m.freeBytes : 0;
    m.wiredBytes = bytes(unevictable) + bytes(kernelStack) + bytes(pageTables) + bytes(unreclaimable);
    m.compressedBytes = bytes(zswap);
    return m;
}

std::pair<uint64_t, uint64_t> SystemMonitor::networkTotals(const std::string& netClass) {
    uint64_t rx = 0, tx = 0;
    DIR* dir = ::opendir(netClass.c_str());
    if (!dir) return {0, 0};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == "lo") continue;
        const std::string stats = netClass + "/" + std::string(name) + "/statistics/";
        for (auto [file, sum] : {std::pair {"rx_bytes", &rx}, std::pair {"tx_bytes", &tx}})
            *sum += parseCounter(readText(stats + file, 4096)).value_or(0);
    }
    ::closedir(dir);
    return {rx, tx};
}

NetworkRate& SystemMonitor::networkReading() {
    static NetworkRate reading;
    return reading;
}

SystemMonitor::Sample SystemMonitor::sample() {
    Sample s;
    s.cpu = cpuUsage();
    s.memory = memoryUsage();
    s.network = networkSample();
    s.battery = batterySample();
    s.processes = busiest(12, s.memory.totalBytes);
    return s;
}

CPUSample SystemMonitor::cpuUsage() { return parseCPU(readText(SystemPaths::procRoot() + "/stat")); }

MemorySample SystemMonitor::memoryUsage() { return parseMemory(readText(SystemPaths::procRoot() + "/meminfo")); }

NetRateSample SystemMonitor::networkSample() {
    const double now = steadySeconds();
    const auto [rx, tx] = networkTotals(SystemPaths::sysRoot() + "/class/net");
    return networkReading().advance(rx, tx, now);
}

BatterySample SystemMonitor::batterySample() {
    double percent = 0, health = 0;
    int32_t charging = 0, onAC = 1, present = 0, cycles = 0, toEmpty = 0, toFull = 0;
    KestrovaBatterySample(&percent, &charging, &onAC, &present, &cycles, &health, &toEmpty, &toFull);
    BatterySample b;
    b.percent = percent;
    b.isCharging = charging != 0;
    b.onAC = onAC != 0;
    b.isPresent = present != 0;
    b.cycleCount = cycles;
    b.healthPercent = health;
    b.timeToEmptyMinutes = toEmpty;
    b.timeToFullChargeMinutes = toFull;
    return b;
}

std::vector<ProcessSample> SystemMonitor::topProcesses(size_t limit) { return busiest(limit, memoryUsage().totalBytes); }

std::optional<uint64_t> SystemMonitor::parseCounter(std::string_view text) {
    uint64_t v[1] = {};
    if (numbers(trimmed(text), v) != 1) return std::nullopt;
    return v[0];
}

std::string_view SystemMonitor::parseProcessorName(std::string_view cpuinfo) {
    size_t at = 0;
    while (at < cpuinfo.size()) {
        const size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
        const std::string_view line = cpuinfo.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == "model name")
            return trimmed(line.substr(colon + 1));
        at = end + 1;
    }
    return {};
}

int SystemMonitor::parseCPUList(std::string_view list) {
    list = trimmed(list);
    int64_t count = 0;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view range = list.substr(0, comma);
        const size_t dash = range.find('-');
        unsigned first = 0, last = 0;
        auto parse = [](std::string_view t, unsigned& v) {
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && end == t.data() + t.size() && !t.empty();
        };
        if (!parse(range.substr(0, dash), first)) return 0;
        last = first;
        if (dash != std::string_view::npos && !parse(range.substr(dash + 1), last)) return 0;
        if (last < first) return 0;
        count += int64_t(last) - int64_t(first) + 1;
        // No machine has this many processors; such a list is not one.
        if (count > (int64_t(1) << 20)) return 0;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return int(count);
}

std::string SystemMonitor::chipSummary() {
    const std::string cpuinfo = readText(SystemPaths::procRoot() + "/cpuinfo", 4 << 20);
    std::string brand(parseProcessorName(cpuinfo));
    if (brand.empty()) {
        struct utsname u {};
        if (::uname(&u) == 0) brand = u.machine;
    }
    int count = parseCPUList(readText(SystemPaths::sysRoot() + "/devices/system/cpu/online", 4096));
    if (count == 0) count = int(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    return brand + " • " + std::to_string(count) + " Cores";
}

uint64_t DriveSample::usedBytes() const { return freeBytes > totalBytes ? 0 : totalBytes - freeBytes; }

double DriveSample::usedPercent() const
{
    if (totalBytes == 0)
        return 0;
    return static_cast<double>(usedBytes()) / static_cast<double>(totalBytes) * 100.0;
}

std::string DriveSample::formattedFree() const { return ByteFormatter::string(clampedToSigned(freeBytes), 1); }
std::string DriveSample::formattedTotal() const { return ByteFormatter::string(clampedToSigned(totalBytes), 1); }

DriveSample SystemMonitor::driveUsage(const std::string& path)
{
    struct statvfs fs {};
    if (path.empty())
        return {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        const std::string folder = containingFolder(path);
        if (errno != ENOENT || ::statvfs(folder.c_str(), &fs) != 0)
            return {};
    }
    DriveSample sample;
    sample.totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    sample.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return sample;
}

}  // namespace kestrova
