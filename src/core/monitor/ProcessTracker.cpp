#include "core/monitor/ProcessTracker.h"

#include "platform/FileSystem.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kestrova {

namespace {

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The blank-separated fields of a text.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\t') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

double readUptime(const std::string& procRoot) {
    std::string text;
    if (!FileSystem::readRegularFile(procRoot + "/uptime", 4096, text)) return 0;
    const auto f = fields(text);
    if (f.empty()) return 0;
    double seconds = 0;
    const auto [end, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), seconds);
    return ec == std::errc() ? seconds : 0;
}

std::vector<int32_t> listPids(const std::string& procRoot) {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return pids;
    while (const dirent* entry = ::readdir(dir)) {
        int32_t pid = 0;
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && parseNumber(std::string_view(entry->d_name), pid))
            pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

std::optional<ProcessTracker::Stat> ProcessTracker::parseStat(std::string_view text) {
    // The name may hold blanks, parentheses and line feeds: it runs to the last ")".
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    Stat s;
    const auto head = fields(text.substr(0, open));
    if (head.size() != 1 || !parseNumber(head[0], s.pid)) return std::nullopt;
    s.name = std::string(text.substr(open + 1, close - open - 1));
    // Fields after the name, counted from the state (the third field of the line).
    const auto rest = fields(text.substr(close + 1));
    constexpr size_t kUtime = 14 - 3, kStime = 15 - 3, kStart = 22 - 3, kRss = 24 - 3;
    if (rest.size() <= kRss) return std::nullopt;
    uint64_t utime = 0, stime = 0;
    if (!parseNumber(rest[kUtime], utime) || !parseNumber(rest[kStime], stime) || !parseNumber(rest[kStart], s.startTicks) ||
        !parseNumber(rest[kRss], s.rssPages))
        return std::nullopt;
    s.ticks = utime + stime;
    return s;
}

std::vector<ProcessSample> ProcessTracker::sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes) {
    static const double hz = [] {
        const long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? double(v) : 100.0;
    }();
    static const int64_t pageSize = [] {
        const long v = ::sysconf(_SC_PAGESIZE);
        return v > 0 ? int64_t(v) : 4096;
    }();

    const double uptime = readUptime(procRoot);
    std::vector<Stat> stats;
    const std::vector<int32_t> pids = listPids(procRoot);
    stats.reserve(pids.size());
    std::string text;
    for (const int32_t pid : pids) {
        // A process that ends between the listing and this read is simply not there.
        if (!FileSystem::readRegularFile(procRoot + "/" + std::to_string(pid) + "/stat", 1 << 16, text)) continue;
        if (auto s = parseStat(text)) stats.push_back(std::move(*s));
    }

    std::vector<ProcessSample> out;
    out.reserve(stats.size());
    std::unordered_map<int32_t, Seen> seen;
    seen.reserve(stats.size());
    {
        std::lock_guard guard(lock_);
        const double interval = uptime - previousUptime_;
        for (Stat& s : stats) {
            double seconds = 0;
            uint64_t used = s.ticks;
            const auto before = previous_.find(s.pid);
            if (before != previous_.end() && before->second.startTicks == s.startTicks && previousUptime_ > 0) {
                used = s.ticks >= before->second.ticks ? s.ticks - before->second.ticks : 0;
                seconds = interval;
            } else {
                // First seen (or a new process under a reused pid): since it started.
                seconds = uptime - double(s.startTicks) / hz;
            }
            ProcessSample p;
            p.pid = s.pid;
            p.name = std::move(s.name);
            p.cpuPercent = seconds > 0 ? double(used) / hz / seconds * 100.0 : 0.0;
            p.rssBytes = std::max<int64_t>(s.rssPages, 0) * pageSize;
            p.memPercent = memTotalBytes == 0 ? 0.0 : double(p.rssBytes) / double(memTotalBytes) * 100.0;
            out.push_back(std::move(p));
            seen[s.pid] = {s.ticks, s.startTicks};
        }
        previous_ = std::move(seen);  // pids that vanished are dropped here
        previousUptime_ = uptime;
    }

    std::stable_sort(out.begin(), out.end(),
                     [](const ProcessSample& a, const ProcessSample& b) { return a.cpuPercent > b.cpuPercent; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace kestrova
