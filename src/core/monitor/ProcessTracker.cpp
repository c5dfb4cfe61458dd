#include "core/monitor/ProcessTracker.h"

#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace kestrova {

namespace {

// A process whose ticks stood still at its last two reads is read every fourth sample; one that
// stood still at ten reads in a row (half a minute and more) every eighth.
constexpr uint32_t kStillReads = 2;
constexpr uint32_t kDormantReads = 10;
// Between full listings only the pids handed out since the previous sample are listed: that
// finds every new process but one whose pid was handed out in the moment between reading the
// last pid and listing, and one under a /proc of another pid namespace.
constexpr uint64_t kFullListingEvery = 16;
// No file name is longer; an argument that claims to be a longer one is cut here.
constexpr size_t kNameMax = 255;

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

double clockTicksPerSecond() {
    static const double hz = [] {
        const long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? double(v) : 100.0;
    }();
    return hz;
}

int64_t pageBytes() {
    static const int64_t size = [] {
        const long v = ::sysconf(_SC_PAGESIZE);
        return v > 0 ? int64_t(v) : 4096;
    }();
    return size;
}

// Reads the start of a small file under `dir` into `buffer`; the count read, or -1.
ssize_t readAt(int dir, const char* relative, char* buffer, size_t size) {
    const int fd = FileSystem::openRegularFileAt(dir, relative);
    if (fd < 0) return -1;
    const ssize_t n = ::pread(fd, buffer, size, 0);
    ::close(fd);
    return n;
}

double readUptime(int dir) {
    char buffer[128];
    const ssize_t n = readAt(dir, "uptime", buffer, sizeof buffer);
    if (n <= 0) return 0;
    const std::string_view text = trimmed(std::string_view(buffer, size_t(n)));
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return ec == std::errc() && seconds > 0 ? seconds : 0;
}

// How many stat files may stay open: a quarter of the process's file limit, so that the scanner
// and everything else keep the rest.
size_t keptFileBudget() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    return size_t(std::min<rlim_t>(limit.rlim_cur / 4, 16384));
}

}  // namespace

std::optional<ProcessTracker::Stat> ProcessTracker::parseStat(std::string_view text) {
    // The name may hold blanks, parentheses and line feeds: it runs to the last ")".
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    Stat s;
    if (!parseNumber(trimmed(text.substr(0, open)), s.pid)) return std::nullopt;
    s.name = text.substr(open + 1, close - open - 1);
    // Fields after the name, counted from the state (the third field of the line).
    constexpr size_t kUtime = 14 - 3, kStime = 15 - 3, kStart = 22 - 3, kRss = 24 - 3;
    uint64_t utime = 0, stime = 0;
    size_t index = 0, i = close + 1;
    while (index <= kRss) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i == start) return std::nullopt;  // cut short
        const std::string_view field = text.substr(start, i - start);
        const bool ok = index == kUtime   ? parseNumber(field, utime)
                        : index == kStime ? parseNumber(field, stime)
                        : index == kStart ? parseNumber(field, s.startTicks)
                        : index == kRss   ? parseNumber(field, s.rssPages)
                                          : true;
        if (!ok) return std::nullopt;
        ++index;
    }
    s.ticks = utime + stime;
    return s;
}

std::string_view ProcessTracker::programName(std::string_view comm, std::string_view cmdline) {
    if (comm.size() != kCommLength) return comm;
    size_t at = 0;
    for (int argument = 0; argument < 3 && at < cmdline.size(); ++argument) {
        const size_t end = std::min(cmdline.find('\0', at), cmdline.size());
        const std::string_view path = cmdline.substr(at, end - at);
        at = end + 1;
        const size_t slash = path.rfind('/');
        const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (base.size() > comm.size() && base.substr(0, comm.size()) == comm) return base.substr(0, kNameMax);
    }
    return comm;
}

ProcessTracker::ProcessTracker() : fdBudget_(keptFileBudget()) {}

ProcessTracker::~ProcessTracker() { reset(std::string()); }

void ProcessTracker::closeEntry(Entry& e) {
    if (e.fd < 0) return;
    ::close(e.fd);
    e.fd = -1;
    --keptFds_;
}

void ProcessTracker::reset(const std::string& procRoot) {
    for (Entry& e : entries_) closeEntry(e);
    entries_.clear();
    if (rootFd_ >= 0) ::close(rootFd_);
    rootFd_ = -1;
    root_ = procRoot;
    kernelProc_ = false;
    lastPid_ = -1;
}

bool ProcessTracker::list(int dir, off_t from, int32_t first, int32_t last) {
    if (::lseek(dir, from, SEEK_SET) < 0) return false;
    alignas(dirent64) char buffer[8192];
    // An entry's d_off is where a listing goes on after it, so where the next entry comes first.
    off_t before = from;
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const off_t position = before;
            before = entry->d_off;
            int32_t pid = 0;
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || !parseNumber(std::string_view(entry->d_name), pid)) continue;
            // The kernel lists pids in rising order: past `last` there is nothing more to find.
            if (pid > last && kernelProc_) return true;
            if (pid >= first && pid <= last) listed_.push_back({pid, position});
        }
    }
}

bool ProcessTracker::listPids(int dir, bool all) {
    listed_.clear();
    // /proc/loadavg ends with the pid handed out last.
    int64_t lastPid = -1;
    if (kernelProc_) {
        char buffer[128];
        const ssize_t n = readAt(dir, "loadavg", buffer, sizeof buffer);
        const std::string_view text = trimmed(std::string_view(buffer, size_t(std::max<ssize_t>(n, 0))));
        const size_t blank = text.rfind(' ');
        if (blank == std::string_view::npos || !parseNumber(text.substr(blank + 1), lastPid)) lastPid = -1;
    }
    const int64_t previous = lastPid_;
    lastPid_ = lastPid;
    bool ok = true;
    if (all || lastPid < 0 || previous < 0) {
        ok = list(dir, 0, 1, INT32_MAX);
    } else if (lastPid != previous) {
        // The pids handed out since: from the one after the previous last up to the new last,
        // round past the highest pid when they started over. Each stretch is listed from the
        // known entry just below it.
        auto stretch = [&](int32_t first, int32_t last) {
            const auto below = std::lower_bound(entries_.begin(), entries_.end(), first,
                                                [](const Entry& e, int32_t pid) { return e.pid < pid; });
            off_t from = 0;
            for (auto e = std::make_reverse_iterator(below); e != entries_.rend(); ++e)
                if (e->listedAt >= 0) {
                    from = e->listedAt;
                    break;
                }
            return list(dir, from, first, last);
        };
        const auto first = int32_t(std::min<int64_t>(previous + 1, INT32_MAX));
        const auto last = int32_t(std::min<int64_t>(lastPid, INT32_MAX));
        ok = lastPid > previous ? stretch(first, last) : stretch(first, INT32_MAX) && stretch(1, last);
    }
    // A folder of fake files lists in any order.
    const auto byPid = [](const Listed& a, const Listed& b) { return a.pid < b.pid; };
    if (!std::is_sorted(listed_.begin(), listed_.end(), byPid)) std::sort(listed_.begin(), listed_.end(), byPid);
    listed_.erase(std::unique(listed_.begin(), listed_.end(), [](const Listed& a, const Listed& b) { return a.pid == b.pid; }),
                  listed_.end());
    if (!ok) lastPid_ = -1;
    return ok;
}

bool ProcessTracker::due(const Entry& e) const {
    if (e.readAt == 0 || e.shown || e.still < kStillReads) return true;
    const uint64_t every = e.still < kDormantReads ? 4 : 8;
    return (uint64_t(e.pid) + sampleNumber_) % every == 0;
}

bool ProcessTracker::read(int dir, Entry& e, double uptime) {
    char buffer[4096];  // a stat line is a few hundred bytes
    ssize_t n = -1;
    if (e.fd >= 0) {
        n = ::pread(e.fd, buffer, sizeof buffer, 0);
        // Fails once the process it was opened for has ended; the pid may be another's by now.
        if (n <= 0) closeEntry(e);
    }
    if (n <= 0) {
        char path[32];
        std::snprintf(path, sizeof path, "%d/stat", int(e.pid));
        const int fd = FileSystem::openRegularFileAt(dir, path);
        if (fd < 0) return false;
        n = ::pread(fd, buffer, sizeof buffer, 0);
        // Only the kernel's files fail to read once their process has gone; a fake file would go
        // on showing what it held.
        if (n > 0 && kernelProc_ && keptFds_ < fdBudget_) {
            e.fd = fd;
            ++keptFds_;
        } else {
            ::close(fd);
        }
    }
    if (n <= 0) return false;
    const auto s = parseStat(std::string_view(buffer, size_t(n)));
    if (!s) return false;

    const double hz = clockTicksPerSecond();
    uint64_t used = 0;
    double seconds = 0;
    if (e.readAt != 0 && s->startTicks == e.startTicks) {
        used = s->ticks >= e.ticks ? s->ticks - e.ticks : 0;
        seconds = uptime - e.readUptime;
    } else {
        // First seen (or a new process under a reused pid): since it started.
        used = s->ticks;
        seconds = uptime - double(s->startTicks) / hz;
        e.still = 0;
        e.namedFrom.clear();
    }
    e.share = seconds > 0 ? double(used) / hz / seconds * 100.0 : 0.0;
    e.still = used == 0 ? e.still + 1 : 0;
    e.ticks = s->ticks;
    e.startTicks = s->startTicks;
    e.rssPages = s->rssPages;
    e.readUptime = uptime;
    e.readAt = sampleNumber_;
    if (e.comm != s->name) e.comm.assign(s->name);
    return true;
}

void ProcessTracker::nameOf(int dir, Entry& e) {
    if (!e.namedFrom.empty() && e.namedFrom == e.comm) return;
    e.namedFrom = e.comm;
    if (e.comm.size() != kCommLength) {
        e.name = e.comm;
        return;
    }
    // Looked up once per process and name, for the rows shown only.
    char path[32];
    std::snprintf(path, sizeof path, "%d/cmdline", int(e.pid));
    char cmdline[8192];
    const ssize_t n = readAt(dir, path, cmdline, sizeof cmdline);
    e.name = programName(e.comm, std::string_view(cmdline, size_t(std::max<ssize_t>(n, 0))));
}

std::vector<ProcessSample> ProcessTracker::sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes) {
    std::lock_guard guard(lock_);
    if (procRoot != root_) reset(procRoot);
    // A folder of fake files is opened afresh every time, as a test may have replaced it.
    const int dir = rootFd_ >= 0 ? rootFd_ : ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {};
    if (rootFd_ < 0) {
        struct statfs fs {};
        kernelProc_ = ::fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        if (kernelProc_) rootFd_ = dir;
    }
    ++sampleNumber_;
    const double uptime = readUptime(dir);
    const bool all = !kernelProc_ || entries_.empty() || sampleNumber_ % kFullListingEvery == 0;
    // A failed listing of the new pids alone leaves the known processes as they are.
    if (!listPids(dir, all)) listed_.clear();

    // Keep the processes still listed (or, listing only the new ones, all known ones), in pid
    // order, and meet the new ones.
    merged_.clear();
    merged_.reserve(entries_.size() + listed_.size());
    size_t i = 0;
    for (const Listed& l : listed_) {
        for (; i < entries_.size() && entries_[i].pid < l.pid; ++i) {
            if (all)
                closeEntry(entries_[i]);
            else
                merged_.push_back(std::move(entries_[i]));
        }
        if (i < entries_.size() && entries_[i].pid == l.pid) {
            merged_.push_back(std::move(entries_[i++]));
        } else {
            merged_.emplace_back();
            merged_.back().pid = l.pid;
        }
        merged_.back().listedAt = l.at;
    }
    for (; i < entries_.size(); ++i) {
        if (all)
            closeEntry(entries_[i]);
        else
            merged_.push_back(std::move(entries_[i]));
    }
    entries_.swap(merged_);

    // A process that ends between the listing and this read is simply not there.
    for (Entry& e : entries_)
        if (due(e) && !read(dir, e, uptime)) e.gone = true;

    // The busiest first, equal shares in pid order. A row about to be shown that was not read at
    // this sample is read now: it may have ended, or woken up and so belong higher.
    const auto busier = [this](uint32_t a, uint32_t b) {
        const Entry& x = entries_[a];
        const Entry& y = entries_[b];
        return x.share != y.share ? x.share > y.share : x.pid < y.pid;
    };
    size_t count = 0;
    for (bool settled = false; !settled;) {
        order_.clear();
        for (uint32_t k = 0; k < entries_.size(); ++k)
            if (!entries_[k].gone) order_.push_back(k);
        count = std::min(limit, order_.size());
        std::partial_sort(order_.begin(), order_.begin() + ptrdiff_t(count), order_.end(), busier);
        settled = true;
        for (size_t k = 0; k < count; ++k) {
            Entry& e = entries_[order_[k]];
            if (e.readAt == sampleNumber_) continue;
            if (!read(dir, e, uptime)) e.gone = true;
            if (e.gone || e.share > 0) settled = false;
        }
    }

    for (Entry& e : entries_) e.shown = false;
    std::vector<ProcessSample> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Entry& e = entries_[order_[k]];
        e.shown = true;
        nameOf(dir, e);
        ProcessSample p;
        p.pid = e.pid;
        p.name = e.name;
        p.cpuPercent = e.share;
        p.rssBytes = std::clamp<int64_t>(e.rssPages, 0, INT64_MAX / pageBytes()) * pageBytes();
        p.memPercent = memTotalBytes == 0 ? 0.0 : double(p.rssBytes) / double(memTotalBytes) * 100.0;
        out.push_back(std::move(p));
    }

    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [this](Entry& e) {
                                      if (e.gone) closeEntry(e);
                                      return e.gone;
                                  }),
                   entries_.end());
    if (dir != rootFd_) ::close(dir);
    return out;
}

}  // namespace kestrova
