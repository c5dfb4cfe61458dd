#include "platform/ProcessTable.h"

#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

namespace kestrova {

namespace {

// No file name is longer; an argument that claims to be a longer one is cut here.
constexpr size_t kNameMax = 255;

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads the start of a small file under `dir` into `buffer`; the count read, or -1.
ssize_t readAt(int dir, const char* relative, char* buffer, size_t size) {
    const int fd = FileSystem::openRegularFileAt(dir, relative);
    if (fd < 0) return -1;
    const ssize_t n = ::pread(fd, buffer, size, 0);
    ::close(fd);
    return n;
}

// How many stat files may stay open: a quarter of the process's file limit, so that the scanner
// and everything else keep the rest.
size_t keptFileBudget() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    return size_t(std::min<rlim_t>(limit.rlim_cur / 4, 16384));
}

}  // namespace

std::optional<ProcessTable::Stat> ProcessTable::parseStat(std::string_view text) {
    // The name may hold blanks, parentheses and line feeds: it runs to the last ")".
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    Stat s;
    if (!parseNumber(trimmedBlanks(text.substr(0, open)), s.pid)) return std::nullopt;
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

std::string_view ProcessTable::programName(std::string_view comm, std::string_view cmdline) {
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

double ProcessTable::ticksPerSecond() {
    static const double hz = [] {
        const long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? double(v) : 100.0;
    }();
    return hz;
}

int64_t ProcessTable::pageBytes() {
    static const int64_t size = [] {
        const long v = ::sysconf(_SC_PAGESIZE);
        return v > 0 ? int64_t(v) : 4096;
    }();
    return size;
}

ProcessTable::ProcessTable() : fdBudget_(keptFileBudget()) {}

ProcessTable::~ProcessTable() {
    close();
    reset(std::string());
}

void ProcessTable::closeSlot(Slot& slot) {
    if (slot.fd < 0) return;
    ::close(slot.fd);
    slot.fd = -1;
    --keptFds_;
}

void ProcessTable::reset(const std::string& root) {
    for (Slot& s : known_) closeSlot(s);
    known_.clear();
    if (rootFd_ >= 0) ::close(rootFd_);
    rootFd_ = -1;
    root_ = root;
    kernel_ = false;
    lastPid_ = -1;
}

bool ProcessTable::open(const std::string& root) {
    close();
    if (root != root_) reset(root);
    dir_ = rootFd_ >= 0 ? rootFd_ : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return false;
    if (rootFd_ < 0) {
        struct statfs fs {};
        kernel_ = ::fstatfs(dir_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        if (kernel_) rootFd_ = dir_;
    }
    return true;
}

void ProcessTable::close() {
    if (dir_ >= 0 && dir_ != rootFd_) ::close(dir_);
    dir_ = -1;
}

double ProcessTable::uptime() {
    if (dir_ < 0) return 0;
    char buffer[128];
    const ssize_t n = readAt(dir_, "uptime", buffer, sizeof buffer);
    if (n <= 0) return 0;
    const std::string_view text = trimmedBlanks(std::string_view(buffer, size_t(n)));
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    return ec == std::errc() && seconds > 0 ? seconds : 0;
}

bool ProcessTable::listRange(off_t from, int32_t first, int32_t last) {
    if (::lseek(dir_, from, SEEK_SET) < 0) return false;
    alignas(dirent64) char buffer[8192];
    // An entry's d_off is where a listing goes on after it, so where the next entry comes first.
    off_t before = from;
    for (;;) {
        const ssize_t n = ::getdents64(dir_, buffer, sizeof buffer);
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
            if (pid > last && kernel_) return true;
            if (pid >= first && pid <= last) listed_.push_back({pid, position});
        }
    }
}

bool ProcessTable::listPids(bool all) {
    listed_.clear();
    // The kernel's loadavg ends with the pid handed out last.
    int64_t lastPid = -1;
    if (kernel_) {
        char buffer[128];
        const ssize_t n = readAt(dir_, "loadavg", buffer, sizeof buffer);
        const std::string_view text = trimmedBlanks(std::string_view(buffer, size_t(std::max<ssize_t>(n, 0))));
        const size_t blank = text.rfind(' ');
        if (blank == std::string_view::npos || !parseNumber(text.substr(blank + 1), lastPid)) lastPid = -1;
    }
    const int64_t previous = lastPid_;
    lastPid_ = lastPid;
    bool ok = true;
    if (all || lastPid < 0 || previous < 0) {
        ok = listRange(0, 1, INT32_MAX);
    } else if (lastPid != previous) {
        // The pids handed out since: from the one after the previous last up to the new last,
        // round past the highest pid when they started over. Each stretch is listed from the
        // known process just below it.
        auto stretch = [&](int32_t first, int32_t last) {
            const auto below = std::lower_bound(known_.begin(), known_.end(), first,
                                                [](const Slot& s, int32_t pid) { return s.pid < pid; });
            off_t from = 0;
            for (auto s = std::make_reverse_iterator(below); s != known_.rend(); ++s)
                if (!s->gone && s->listedAt >= 0) {
                    from = s->listedAt;
                    break;
                }
            return listRange(from, first, last);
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

const std::vector<int32_t>& ProcessTable::list(bool all, bool& ok) {
    pids_.clear();
    ok = dir_ >= 0 && listPids(all);
    if (!ok) listed_.clear();
    // Keep the processes still listed (or, listing only the new ones, all known ones), in pid
    // order, and meet the new ones.
    merged_.clear();
    merged_.reserve(known_.size() + listed_.size());
    size_t i = 0;
    for (const Listed& l : listed_) {
        for (; i < known_.size() && known_[i].pid < l.pid; ++i) {
            if (all)
                closeSlot(known_[i]);
            else if (!known_[i].gone)
                merged_.push_back(known_[i]);
        }
        if (i < known_.size() && known_[i].pid == l.pid && !known_[i].gone) {
            merged_.push_back(known_[i++]);
        } else {
            if (i < known_.size() && known_[i].pid == l.pid) ++i;  // a pid in use again
            merged_.emplace_back();
            merged_.back().pid = l.pid;
        }
        merged_.back().listedAt = l.at;
        pids_.push_back(l.pid);
    }
    for (; i < known_.size(); ++i) {
        if (all)
            closeSlot(known_[i]);
        else if (!known_[i].gone)
            merged_.push_back(known_[i]);
    }
    known_.swap(merged_);
    return pids_;
}

ProcessTable::Slot* ProcessTable::slotOf(int32_t pid) {
    const auto at = std::lower_bound(known_.begin(), known_.end(), pid, [](const Slot& s, int32_t p) { return s.pid < p; });
    return at != known_.end() && at->pid == pid && !at->gone ? &*at : nullptr;
}

std::optional<ProcessTable::Stat> ProcessTable::readStat(int32_t pid) {
    if (dir_ < 0) return std::nullopt;
    Slot* slot = slotOf(pid);
    ssize_t n = -1;
    if (slot && slot->fd >= 0) {
        n = ::pread(slot->fd, statLine_, sizeof statLine_, 0);
        // Fails once the process it was opened for has ended; the pid may be another's by now.
        if (n <= 0) closeSlot(*slot);
    }
    if (n <= 0) {
        char path[32];
        std::snprintf(path, sizeof path, "%d/stat", int(pid));
        const int fd = FileSystem::openRegularFileAt(dir_, path);
        if (fd < 0) return std::nullopt;
        n = ::pread(fd, statLine_, sizeof statLine_, 0);
        // Only the kernel's files fail to read once their process has gone; a fake file would go
        // on showing what it held.
        if (n > 0 && slot && kernel_ && keptFds_ < fdBudget_) {
            slot->fd = fd;
            ++keptFds_;
        } else {
            ::close(fd);
        }
    }
    if (n <= 0) return std::nullopt;
    return parseStat(std::string_view(statLine_, size_t(n)));
}

std::string_view ProcessTable::commandLine(int32_t pid) {
    if (dir_ < 0) return {};
    char path[32];
    std::snprintf(path, sizeof path, "%d/cmdline", int(pid));
    const ssize_t n = readAt(dir_, path, commandLine_, sizeof commandLine_);
    return std::string_view(commandLine_, size_t(std::max<ssize_t>(n, 0)));
}

void ProcessTable::forget(int32_t pid) {
    if (Slot* slot = slotOf(pid)) {
        closeSlot(*slot);
        slot->gone = true;
    }
}

}  // namespace kestrova
