#include "core/monitor/SystemMonitor.h"

#include "core/scan/ByteFormatter.h"

#include <sys/statvfs.h>

#include <cerrno>

#include <cstdint>
#include <limits>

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

}  // namespace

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
