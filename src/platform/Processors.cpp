#include "platform/Processors.h"

#include "platform/SystemPaths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The whole of a small file, or nothing when it cannot be read.
bool readSmallFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A whole text as a decimal integer.
bool parseInteger(std::string_view text, long long& value) {
    text = trimmed(text);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The smallest positive limit of `a` and `b` (0: none).
int tighter(int a, int b) {
    if (a <= 0) return b;
    if (b <= 0) return a;
    return std::min(a, b);
}

// The limit of the group at `dir` (below the hierarchy's mount `mount`) and of the groups above
// it, up to the mount, read by `limitAt`.
template <typename LimitAt>
int limitUpFrom(const std::string& mount, std::string dir, const LimitAt& limitAt) {
    int limit = 0;
    for (;;) {
        limit = tighter(limit, limitAt(mount + dir));
        if (dir.empty() || dir == "/") return limit;
        const size_t slash = dir.rfind('/');
        dir.resize(slash == std::string::npos ? 0 : slash);
    }
}

}  // namespace

int Processors::usable() {
    // Limits are set before a program starts, not while it runs: read once.
    static const int limit = cgroupLimit(SystemPaths::procRoot(), SystemPaths::sysRoot());
    const int affinity = affinityCount();
    const int count = affinity > 0 ? tighter(affinity, limit) : limit;
    return std::max(1, count);
}

int Processors::affinityCount() {
    // The mask must cover every processor the kernel knows of; grown until it does.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const bool read = ::sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        const bool tooSmall = !read && errno == EINVAL;
        CPU_FREE(set);
        if (!tooSmall) return count;
    }
    return 0;
}

int Processors::quotaProcessors(long long quota, long long period) {
    if (quota < 0 || period <= 0) return 0;
    return int(std::max(1LL, (quota + period - 1) / period));
}

int Processors::cpuMaxProcessors(std::string_view text) {
    text = trimmed(text);
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    long long quota = 0, period = 0;
    if (!parseInteger(text.substr(space + 1), period)) return 0;
    if (trimmed(text.substr(0, space)) == "max" || !parseInteger(text.substr(0, space), quota)) return 0;
    return quotaProcessors(quota, period);
}

int Processors::cgroupLimit(const std::string& procRoot, const std::string& sysRoot) {
    std::string groups;
    if (!readSmallFile(procRoot + "/self/cgroup", groups)) return 0;
    const std::string mounts = sysRoot + "/fs/cgroup";
    int limit = 0;
    std::istringstream lines(groups);
    for (std::string line; std::getline(lines, line);) {
        // "<hierarchy>:<controllers>:<path>"; version 2's hierarchy is 0 with no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            limit = tighter(limit, limitUpFrom(mounts, path, [](const std::string& dir) {
                                std::string text;
                                return readSmallFile(dir + "/cpu.max", text) ? cpuMaxProcessors(text) : 0;
                            }));
            continue;
        }
        std::istringstream names(controllers);
        bool cpu = false;
        for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        const auto cfsLimit = [](const std::string& dir) {
            std::string quotaText, periodText;
            long long quota = 0, period = 0;
            if (!readSmallFile(dir + "/cpu.cfs_quota_us", quotaText) || !readSmallFile(dir + "/cpu.cfs_period_us", periodText) ||
                !parseInteger(quotaText, quota) || !parseInteger(periodText, period))
                return 0;
            return quotaProcessors(quota, period);
        };
        // Version 1 mounts the controller under its own name, often together with cpuacct.
        for (const char* mount : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"})
            limit = tighter(limit, limitUpFrom(mounts + mount, path, cfsLimit));
    }
    return limit;
}

void lowerThreadPriority(int niceness) {
    const id_t tid = id_t(::gettid());
    // -1 is a valid niceness: only errno tells a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < niceness) ::setpriority(PRIO_PROCESS, tid, niceness);
}

}  // namespace kestrova
