#include "core/monitor/ProcessTracker.h"

#include <algorithm>
#include <cstdint>

namespace kestrova {

namespace {

// A process whose ticks stood still at its last two reads is read every fourth sample; one that
// stood still at ten reads in a row (half a minute and more) every eighth.
constexpr uint32_t kStillReads = 2;
constexpr uint32_t kDormantReads = 10;
// Between full listings only the pids handed out since the previous sample are listed: that
// finds every new process but one whose pid was handed out in the moment between reading the
// last pid and listing, and one in another pid namespace.
constexpr uint64_t kFullListingEvery = 16;

}  // namespace

bool ProcessTracker::due(const Entry& e) const {
    if (e.readAt == 0 || e.shown || e.still < kStillReads) return true;
    const uint64_t every = e.still < kDormantReads ? 4 : 8;
    return (uint64_t(e.pid) + sampleNumber_) % every == 0;
}

bool ProcessTracker::read(Entry& e, double uptime) {
    const auto s = table_.readStat(e.pid);
    if (!s) return false;

    const double hz = ProcessTable::ticksPerSecond();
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

void ProcessTracker::nameOf(Entry& e) {
    if (!e.namedFrom.empty() && e.namedFrom == e.comm) return;
    e.namedFrom = e.comm;
    // Looked up once per process and name, for the rows shown only.
    e.name = e.comm.size() == ProcessTable::kCommLength ? ProcessTable::programName(e.comm, table_.commandLine(e.pid))
                                                        : e.comm;
}

std::vector<ProcessSample> ProcessTracker::sample(const std::string& procRoot, size_t limit, uint64_t memTotalBytes) {
    std::lock_guard guard(lock_);
    if (procRoot != root_) {
        entries_.clear();
        root_ = procRoot;
    }
    if (!table_.open(procRoot)) return {};
    ++sampleNumber_;
    const double uptime = table_.uptime();
    const bool all = !table_.isKernel() || entries_.empty() || sampleNumber_ % kFullListingEvery == 0;
    // A failed listing of the new pids alone leaves the known processes as they are.
    bool listedOk = true;
    const std::vector<int32_t>& listed = table_.list(all, listedOk);

    // Keep the processes still listed (or, listing only the new ones, all known ones), in pid
    // order, and meet the new ones.
    merged_.clear();
    merged_.reserve(entries_.size() + listed.size());
    size_t i = 0;
    for (const int32_t pid : listed) {
        for (; i < entries_.size() && entries_[i].pid < pid; ++i)
            if (!all) merged_.push_back(std::move(entries_[i]));
        if (i < entries_.size() && entries_[i].pid == pid) {
            merged_.push_back(std::move(entries_[i++]));
        } else {
            merged_.emplace_back();
            merged_.back().pid = pid;
        }
    }
    for (; i < entries_.size(); ++i)
        if (!all) merged_.push_back(std::move(entries_[i]));
    entries_.swap(merged_);

    // A process that ends between the listing and this read is simply not there.
    for (Entry& e : entries_)
        if (due(e) && !read(e, uptime)) e.gone = true;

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
            if (!read(e, uptime)) e.gone = true;
            if (e.gone || e.share > 0) settled = false;
        }
    }

    const int64_t pageBytes = ProcessTable::pageBytes();
    for (Entry& e : entries_) e.shown = false;
    std::vector<ProcessSample> out;
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Entry& e = entries_[order_[k]];
        e.shown = true;
        nameOf(e);
        ProcessSample p;
        p.pid = e.pid;
        p.name = e.name;
        p.cpuPercent = e.share;
        p.rssBytes = std::clamp<int64_t>(e.rssPages, 0, INT64_MAX / pageBytes) * pageBytes;
        p.memPercent = memTotalBytes == 0 ? 0.0 : double(p.rssBytes) / double(memTotalBytes) * 100.0;
        out.push_back(std::move(p));
    }

    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [this](const Entry& e) {
                                      if (e.gone) table_.forget(e.pid);
                                      return e.gone;
                                  }),
                   entries_.end());
    table_.close();
    return out;
}

}  // namespace kestrova
