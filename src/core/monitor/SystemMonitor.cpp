/*
 * Gathers a system snapshot of CPU ticks, memory, network rates, battery and busiest processes,
 * turning platform readings into sample structs. Network rates and process shares need history
 * from earlier calls, so each lives in a function-local static shared by every caller. Drive usage
 * comes from statvfs, which is retried with the containing folder when the path does not exist.
 */
#include "core/monitor/SystemMonitor.h"

#include "core/monitor/ProcessTracker.h"
#include "core/scan/ByteFormatter.h"
#include "platform/PowerSupply.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>

#include <cerrno>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

namespace {

// Caps an unsigned byte count at the largest int64_t, so the signed byte formatter never sees a
// wrapped negative value.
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
    // Also trims slashes before the removed component, so "/a//b" gives "/a"; "/b" leaves an empty
    // string, which becomes "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.empty() ? std::string("/") : p;
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One tracker, created on first use, so tick history persists across sample() and topProcesses()
// calls.
ProcessTracker& processTracker() {
    static ProcessTracker tracker;
    return tracker;
}

std::vector<ProcessSample> busiest(size_t limit, uint64_t memTotal) {
    return processTracker().sample(SystemPaths::procRoot(), limit, memTotal);
}

}  // namespace

// Nice time goes into user, interrupts and steal into system, and I/O wait into idle; the total is
// their sum, so CPUSample's separate nice part is 0 here.
CPUSample SystemMonitor::cpuSample(const SystemReader::CpuTimes& t) {
    CPUSample s;
    s.user = t.user + t.nice;
    s.system = t.system + t.irq + t.softirq + t.steal;
    s.idle = t.idle + t.iowait;
    s.total = s.user + s.system + s.idle;
    return s;
}

MemorySample SystemMonitor::memorySample(const SystemReader::MemoryInfo& info) {
    auto bytes = [](const std::optional<uint64_t>& v) { return v.value_or(0); };
    MemorySample m;
    m.totalBytes = bytes(info.total);
    m.freeBytes = bytes(info.free);
    // Kernels before 3.14 do not estimate what is available; their free memory is the floor.
    const uint64_t availableBytes = std::min(info.available.value_or(m.freeBytes), m.totalBytes);
    // Clamping available to the total keeps used from wrapping. For example, total 8 GiB,
    // available 3 GiB and free 1 GiB give used 5 GiB and cached 2 GiB.
    m.usedBytes = m.totalBytes - availableBytes;
    m.cachedBytes = availableBytes > m.freeBytes ? availableBytes - m.freeBytes : 0;
    m.wiredBytes = bytes(info.unevictable) + bytes(info.kernelStack) + bytes(info.pageTables) + bytes(info.unreclaimable);
    m.compressedBytes = bytes(info.zswap);
    return m;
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
    // The snapshot's process list is capped at 12 rows and takes this sample's memory total as the
    // memory-share denominator.
    s.processes = busiest(12, s.memory.totalBytes);
    return s;
}

CPUSample SystemMonitor::cpuUsage() { return cpuSample(SystemReader::cpuTimes()); }

MemorySample SystemMonitor::memoryUsage() { return memorySample(SystemReader::memoryInfo()); }

NetRateSample SystemMonitor::networkSample() {
    const double now = steadySeconds();
    const SystemReader::NetworkTotals totals = SystemReader::networkTotals();
    return networkReading().advance(totals.received, totals.sent, now);
}

BatterySample SystemMonitor::batterySample() {
    const PowerSupply::Reading r = PowerSupply::read();
    BatterySample b;
    b.percent = r.percent;
    b.isCharging = r.isCharging;
    b.onAC = r.onAC;
    b.isPresent = r.isPresent;
    b.cycleCount = r.cycleCount;
    b.healthPercent = r.healthPercent;
    b.timeToEmptyMinutes = r.timeToEmptyMinutes;
    b.timeToFullChargeMinutes = r.timeToFullChargeMinutes;
    return b;
}

std::vector<ProcessSample> SystemMonitor::topProcesses(size_t limit) { return busiest(limit, memoryUsage().totalBytes); }

std::string SystemMonitor::chipSummary() {
    return SystemReader::processorName() + " • " + std::to_string(SystemReader::onlineProcessors()) + " Cores";
}

uint64_t DriveSample::usedBytes() const
{
    // Unused is free plus reserved, with reserved capped so the sum cannot pass UINT64_MAX; more
    // unused than total gives 0 used.
    const uint64_t unused = freeBytes + std::min(reservedBytes, UINT64_MAX - freeBytes);
    return unused > totalBytes ? 0 : totalBytes - unused;
}

double DriveSample::usedPercent() const
{
    const double used = static_cast<double>(usedBytes());
    // Reserved blocks stay out of the denominator: total 100, free 20 and reserved 5 give used 75,
    // and 75 / 95 ≈ 78.9%.
    const double usable = used + static_cast<double>(freeBytes);
    if (usable <= 0)
        return 0;
    return used / usable * 100.0;
}

int DriveSample::wholeUsedPercent() const
{
    // In integers: a share computed in floating point lands a hair above a whole number
    // (0.43 * 100 is 43.000000000000007) and would round up a percent too far.
    const unsigned __int128 used = usedBytes();
    const unsigned __int128 usable = used + freeBytes;
    if (usable == 0)
        return 0;
    const unsigned __int128 hundredths = used * 100;
    // Any remainder rounds up: used 1 of usable 3 gives 100 / 3 = 33 remainder 1, so 34.
    return int(hundredths / usable + (hundredths % usable != 0 ? 1 : 0));
}

std::string DriveSample::formattedFree() const { return ByteFormatter::string(clampedToSigned(freeBytes), 1); }
std::string DriveSample::formattedTotal() const { return ByteFormatter::string(clampedToSigned(totalBytes), 1); }

DriveSample SystemMonitor::driveUsage(const std::string& path)
{
    struct statvfs fs {};
    if (path.empty())
        return {};
    // Only ENOENT retries, with the containing folder, so a path not yet created reports its
    // parent's drive; any other failure gives an all-zero sample.
    if (::statvfs(path.c_str(), &fs) != 0) {
        const std::string folder = containingFolder(path);
        if (errno != ENOENT || ::statvfs(folder.c_str(), &fs) != 0)
            return {};
    }
    return driveSample(fs.f_blocks, fs.f_bfree, fs.f_bavail, fs.f_frsize);
}

DriveSample SystemMonitor::driveSample(uint64_t blocks, uint64_t freeBlocks, uint64_t availableBlocks, uint64_t blockSize)
{
    DriveSample sample;
    // f_bavail, the blocks free to unprivileged users, becomes free, and the excess of f_bfree
    // over it becomes reserved. For example, 1000 blocks, 300 free and 250 available at 4096 bytes
    // give reserved 204,800.
    sample.totalBytes = blocks * blockSize;
    sample.freeBytes = availableBlocks * blockSize;
    sample.reservedBytes = freeBlocks > availableBlocks ? (freeBlocks - availableBlocks) * blockSize : 0;
    return sample;
}

}  // namespace kestrova
