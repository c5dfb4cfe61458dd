#include "finder/QueryAnswer.h"

#include "finder/FolderStack.h"
#include "finder/IndexMounts.h"
#include "finder/IndexPaths.h"
#include "finder/IndexStatusReader.h"
#include "finder/ResultOrder.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "finder/TreeWalker.h"
#include "finder/WordScan.h"
#include "core/parallel/ParallelFor.h"
#include "core/search/SearchOrder.h"
#include "platform/FileSystem.h"
#include "platform/LargePages.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr size_t kPiece = 64 * 1024;

// The threads a query from the index works on.
int queryThreads() { return std::min(parallelForThreadCount(0), 8); }

}  // namespace

bool QueryAnswer::write(const std::string& bytes) {
    std::lock_guard lock(outputLock_);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(outputFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            readerGone_ = true;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The entries in [begin, end) whose folded names hold every word of the query, in order. Only
// the blocks of names that may hold the longest word are scanned, a few at once when they are many.
std::vector<uint32_t> QueryAnswer::namesHoldingWords(const SearchIndex& index, uint32_t begin, uint32_t end) const {
    const FindQuery& query = query_;
    constexpr size_t kShare = 16 << 20;
    const std::string_view word = query.longestWord();
    const auto blocks = index.blocksHolding(word, begin, end);
    size_t bytes = 0;
    for (const auto& [from, to] : blocks) bytes += index.foldedRun(from, to).size();
    const size_t parts = std::clamp<size_t>(bytes / kShare, 1, 4);
    std::vector<std::vector<uint32_t>> found(parts);
    const WordScan scan(word);
    parallelFor(parts, [&](size_t part) {
        for (size_t b = blocks.size() * part / parts; b < blocks.size() * (part + 1) / parts; ++b) {
            const auto [from, to] = blocks[b];
            const std::string_view run = index.foldedRun(from, to);
            const char* const runEnd = run.data() + run.size();
            uint32_t next = from;  // places come in order: no entry before the last one found
            for (const char* at = run.data(); at && at < runEnd;) {
                at = scan.find(run, at);
                if (!at) break;
                const auto i = index.entryAtFolded(at, next, to);
                if (!i) break;  // offsets that do not fit: nothing more is read
                const std::string_view folded = index.folded(*i);
                if (query.matchesFolded(folded)) found[part].push_back(*i);
                next = *i + 1;
                // On past the name's closing zero byte: each name is found once.
                at = folded.data() && folded.data() + folded.size() + 1 > at ? folded.data() + folded.size() + 1 : at + 1;
            }
        }
    }, int(parts));
    std::vector<uint32_t> all;
    for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// The entries in [begin, end) that meet the query by what the index keeps: their names, kinds,
// and their sizes and modification times as the last refresh read them (`updates` holds those
// that moved since the index was written). In the order of the index; their status is read
// again before they are printed.
std::vector<uint32_t> QueryAnswer::candidates(const SearchIndex& index, const SearchIndexUpdates* updates, const IndexMounts& mounts,
                                              uint32_t begin, uint32_t end) const {
    const FindQuery& query = query_;
    auto meets = [&](uint32_t i, int64_t size, int64_t modifiedNs) {
        return (!query.needsStatus() || query.matchesStatus(size, modifiedNs)) &&
               (!query.hasKinds() || query.matchesKind(index.name(i), SearchIndex::isFolderType(index.type(i))));
    };
    std::vector<uint32_t> found;
    if (!query.longestWord().empty()) {
        for (uint32_t i : namesHoldingWords(index, begin, end))
            if (meets(i, index.fileSize(i), index.modifiedNs(i))) found.push_back(i);
    } else if (!query.needsStatus() && !query.hasKinds()) {
        found.resize(end - begin);
        for (uint32_t i = begin; i < end; ++i) found[i - begin] = i;
    } else {
        // The columns a stretch at a time, on several threads.
        constexpr uint32_t kStretch = 1 << 16;
        const size_t stretches = (size_t(end - begin) + kStretch - 1) / kStretch;
        std::vector<std::vector<uint32_t>> parts(stretches);
        parallelFor(stretches, [&](size_t s) {
            const uint32_t from = begin + uint32_t(s) * kStretch, to = std::min(end, from + kStretch);
            parts[s].reserve(to - from);  // only what is filled is touched
            for (uint32_t i = from; i < to; ++i)
                if (meets(i, index.fileSize(i), index.modifiedNs(i))) parts[s].push_back(i);
        }, queryThreads());
        size_t total = 0;
        for (const auto& p : parts) total += p.size();
        LargePages::reserve(found, total);
        for (const auto& p : parts) found.insert(found.end(), p.begin(), p.end());
    }
    // An entry whose status moved may meet the query now, as may a mount point of now (an empty
    // folder); one that no longer does is dropped when its status is read.
    std::vector<uint32_t> moved;
    if (updates && query.needsStatus())
        for (const auto& u : updates->between(begin, end))
            if (meets(u.entry, u.size, u.modifiedNs) && query.matchesFolded(index.folded(u.entry))) moved.push_back(u.entry);
    for (const uint32_t p : mounts.points())
        if (p >= begin && p < end && meets(p, 0, 0) && query.matchesFolded(index.folded(p))) moved.push_back(p);
    if (!moved.empty()) {
        std::sort(moved.begin(), moved.end());
        moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
        std::vector<uint32_t> all(found.size() + moved.size());
        all.erase(std::set_union(found.begin(), found.end(), moved.begin(), moved.end(), all.begin()), all.end());
        found = std::move(all);
    }
    return found;
}

std::optional<uint32_t> QueryAnswer::scopeEntry(const SearchIndex& index, const SearchIndexChanges* changes, std::string_view real) {
    const std::string_view root = index.root();
    std::string_view rest;
    if (root == "/") {
        rest = real.substr(1);
    } else if (real == root) {
        rest = {};
    } else if (real.size() > root.size() && real.substr(0, root.size()) == root && real[root.size()] == '/') {
        rest = real.substr(root.size() + 1);
    } else {
        return std::nullopt;
    }
    uint32_t top = 0;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const auto found = index.child(top, rest.substr(0, slash));
        if (!found) return std::nullopt;
        top = *found;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    const SearchIndex::Folder* folder = index.folder(top);
    if (!folder || !folder->listed) return std::nullopt;
    // Gone since the index was written (a folder of that name made since is not in it).
    if (changes && changes->removes(top)) return std::nullopt;
    return top;
}

namespace {

// The entries added since the index was written (SearchIndexChanges) that lie below the scope and
// meet the query by what the refresh read, each with its path below the scope. They are told from
// the index's entries by their numbers, which follow the index's: number first + k is the k-th.
struct AddedHits {
    uint32_t first = 0;
    std::vector<std::string> paths;
    std::vector<const SearchIndexChanges::Added*> entries;
    // Whether each is a network or FUSE mount point: what a walk passes over, as an empty folder.
    std::vector<uint8_t> passedOver;

    bool holds(uint32_t i) const { return i >= first && i - first < paths.size(); }
    const std::string& path(uint32_t i) const { return paths[i - first]; }
    const SearchIndexChanges::Added& entry(uint32_t i) const { return *entries[i - first]; }
    bool passesOver(uint32_t i) const { return passedOver[i - first] != 0; }
    // The shallowest-first key of hit `i` below the scope, as ResultOrder gives the index's.
    int64_t depthKey(uint32_t i, bool scopeInNodeModules) const {
        const std::string& p = path(i);
        const int64_t names = int64_t(std::count(p.begin(), p.end(), '/')) + 1;
        const size_t lastSlash = p.rfind('/');
        const bool inNodeModules = !scopeInNodeModules && lastSlash != std::string::npos &&
                                   ("/" + p.substr(0, lastSlash) + "/").find("/node_modules/") != std::string::npos;
        return names + (inNodeModules ? SearchOrder::kNodeModulesExtra : 0);
    }
    // The status (not following a link) of the entry at `path` below the scope's folder `topFd`
    // now, reached without following a link on the way.
    static bool stat(int topFd, const std::string& path, struct stat& st) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ::fstatat(topFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const UniqueFd folder(FileSystem::openBeneath(topFd, std::string_view(path).substr(0, slash), O_PATH | O_DIRECTORY));
        return folder.valid() && ::fstatat(folder.get(), path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
};

// The entries added since the index was written that lie below its entry `top` and meet `query`
// by what the refresh read, less those inside a mount of now (`mounts`).
AddedHits addedHits(const FindQuery& query, const SearchIndex& index, const SearchIndexChanges& changes, uint32_t top,
                    const IndexMounts& mounts) {
    AddedHits out;
    out.first = index.size();
    const SearchIndex::Folder* scope = index.folder(top);
    IndexPaths paths(index, top);
    // The path below the scope of every added entry there (empty for one elsewhere), its
    // parents' found before it.
    const auto& all = changes.added();
    std::vector<std::string> pathOf(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const SearchIndexChanges::Added& a = all[k];
        std::string& path = pathOf[k];
        if (a.parent & SearchIndexChanges::kAddedParent) {
            const std::string& above = pathOf[a.parent & ~SearchIndexChanges::kAddedParent];
            if (above.empty()) continue;
            path = above + "/";
        } else if (a.parent != top) {
            const bool below = a.parent >= scope->firstChild && a.parent < scope->contentsEnd && !changes.removes(a.parent);
            if (!below || !paths.append(a.parent, path)) continue;
            path.push_back('/');
        }
        path += a.name;
        if (a.name.find('\n') == std::string::npos && query.matchesFolded(a.folded) &&
            (!query.needsStatus() || query.matchesStatus(a.size, a.modifiedNs)) &&
            (!query.hasKinds() || query.matchesKind(a.name, SearchIndex::isFolderType(a.type))) && !mounts.hidesPath(path)) {
            out.paths.push_back(path);
            out.entries.push_back(&a);
            out.passedOver.push_back(a.type == SearchIndex::typeMount || (SearchIndex::isFolderType(a.type) && mounts.isMountPointAt(path)));
        }
    }
    return out;
}

// Reads the status of entries below the scope again, on several threads, each on a region of the
// index of its own from one round to the next (an equal share of the hits), so that the folders
// it holds open are those the next round needs again.
class StatusRereader {
public:
    // `hits`: every entry that may be asked for, rising.
    StatusRereader(const SearchIndex& index, const FindQuery& query, uint32_t top, int topFd, const AddedHits& added,
                   const IndexMounts& mounts, const std::vector<uint32_t>& hits)
        : index_(index), query_(query), topFd_(topFd), added_(added), threads_(queryThreads()) {
        const size_t heldPerThread = size_t(std::max(heldFolderLimit() / threads_, 2));
        for (int t = 0; t < threads_; ++t)
            readers_.push_back(std::make_unique<IndexStatusReader>(index, top, topFd, heldPerThread, &mounts));
        regionStarts_.push_back(0);
        for (int t = 1; t < threads_; ++t) regionStarts_.push_back(hits.empty() ? 0 : hits[hits.size() * size_t(t) / size_t(threads_)]);
        regionStarts_.push_back(std::numeric_limits<uint32_t>::max());
    }

    // Whether each of `count` entries, in the index's order, meets the query now; their sizes
    // when `sizes` is given.
    void read(const uint32_t* entries, size_t count, uint8_t* meets, int64_t* sizes) {
        const uint32_t* const end = entries + count;
        parallelFor(size_t(threads_), [&](size_t t) {
            const size_t from = size_t(std::lower_bound(entries, end, regionStarts_[t]) - entries);
            const size_t to = t + 1 == size_t(threads_) ? count : size_t(std::lower_bound(entries, end, regionStarts_[t + 1]) - entries);
            for (size_t h = from; h < to; ++h) {
                struct stat st {};
                const uint32_t e = entries[h];
                if (added_.holds(e)) {
                    // A mount point passed over is what the walk takes it for: an empty folder.
                    const bool passedOver = added_.passesOver(e);
                    if (passedOver) st.st_mode = S_IFDIR;
                    meets[h] = (passedOver || AddedHits::stat(topFd_, added_.path(e), st)) && query_.matches(added_.entry(e).name, st);
                } else {
                    meets[h] = readers_[t]->stat(e, st) && query_.matches(index_.name(e), st);
                }
                if (sizes) sizes[h] = int64_t(st.st_size);
            }
        }, threads_);
    }

private:
    const SearchIndex& index_;
    const FindQuery& query_;
    const int topFd_;
    const AddedHits& added_;
    const int threads_;
    std::vector<std::unique_ptr<IndexStatusReader>> readers_;
    // Where each thread's region of the index starts, and after the last, the end of all.
    std::vector<uint32_t> regionStarts_;
};

// The lines of an answer from the index: the scope's path and each entry's path below it, sent
// a piece at a time after the first line, which names the order they come in.
class AnswerLines {
public:
    AnswerLines(const SearchIndex& index, uint32_t top, const std::string& scope, std::string_view orderLine, const AddedHits& added,
                std::function<bool(const std::string&)> write)
        : paths_(index, top), added_(added), prefix_(scope), write_(std::move(write)) {
        if (prefix_.back() != '/') prefix_.push_back('/');
        lines_.reserve(kPiece);
        lines_.append(orderLine);
        lines_.push_back('\n');
    }

    const std::string& prefix() const { return prefix_; }
    // Whether the reader went away: nothing more is worth printing.
    bool readerGone() const { return readerGone_; }

    void print(uint32_t i) {
        const size_t before = lines_.size();
        lines_.append(prefix_);
        if (added_.holds(i)) {
            lines_.append(added_.path(i));
        } else if (!paths_.append(i, lines_)) {
            lines_.resize(before);
            return;
        }
        lines_.push_back('\n');
        if (lines_.size() >= kPiece - 4096) {
            readerGone_ = !write_(lines_);
            lines_.clear();
        }
    }

    // Writes what is gathered now, so that a reader waiting for the first lines does not wait
    // for the work that comes before the next ones.
    void flush() {
        if (readerGone_ || lines_.empty()) return;
        readerGone_ = !write_(lines_);
        lines_.clear();
    }

    void finish() {
        if (!readerGone_) write_(lines_);
    }

private:
    IndexPaths paths_;
    const AddedHits& added_;
    std::string prefix_;
    std::function<bool(const std::string&)> write_;
    std::string lines_;
    bool readerGone_ = false;
};

constexpr size_t kRound = 1 << 16;

// The sizes the index keeps for `hits` (in the index's order), with the moved statuses `updates`.
std::vector<std::pair<uint32_t, int64_t>> keptSizes(const SearchIndex& index, const SearchIndexUpdates* updates,
                                                    const std::vector<uint32_t>& hits, const AddedHits& added) {
    // Millions of pairs under a broad bound: filled on huge pages where the kernel offers them.
    std::vector<std::pair<uint32_t, int64_t>> kept;
    LargePages::reserve(kept, hits.size());
    for (const uint32_t hit : hits) kept.emplace_back(hit, added.holds(hit) ? added.entry(hit).size : index.fileSize(hit));
    if (updates && !hits.empty())
        for (const auto& u : updates->between(hits.front(), hits.back() + 1)) {
            const auto it = std::lower_bound(kept.begin(), kept.end(), u.entry, [](const auto& k, uint32_t e) { return k.first < e; });
            if (it != kept.end() && it->first == u.entry) it->second = u.size;
        }
    return kept;
}

// Largest first, without reading every hit's status before the first line: the hits go in
// rounds by the sizes the index keeps (with the moved statuses), largest first, each round
// holding every hit of the same kept size as its smallest; a hit read is printed once nothing
// left unread keeps a size as large (so equal sizes keep the index's order, as the searcher's
// sort does). `kept`: (entry, kept size) in the index's order.
void printBySize(std::vector<std::pair<uint32_t, int64_t>> kept, StatusRereader& status, AnswerLines& out) {
    auto larger = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
    // Read and meeting the query, not printed yet: a heap whose top is the largest, then the
    // first in the index.
    struct Read {
        int64_t size;
        uint32_t entry;
    };
    auto after = [](const Read& a, const Read& b) { return a.size != b.size ? a.size < b.size : a.entry > b.entry; };
    std::vector<Read> waiting;
    std::vector<uint32_t> entries;
    std::vector<uint8_t> meets;
    std::vector<int64_t> sizes;
    size_t done = 0, round = 1024;
    bool sorted = false;
    while (done < kept.size() && !out.readerGone()) {
        const auto rest = kept.begin() + ptrdiff_t(done);
        size_t count = std::min(round, kept.size() - done);
        if (count < kept.size() - done) {
            // The first round is picked out of the rest; the rounds after it come from the rest
            // sorted once.
            if (!sorted && done > 0) {
                std::sort(rest, kept.end(), larger);
                sorted = true;
            }
            if (!sorted) std::nth_element(rest, rest + ptrdiff_t(count - 1), kept.end(), larger);
            const int64_t least = (rest + ptrdiff_t(count - 1))->second;
            const auto tiesEnd = sorted ? std::find_if(rest + ptrdiff_t(count), kept.end(), [&](const auto& e) { return e.second < least; })
                                        : std::partition(rest + ptrdiff_t(count), kept.end(), [&](const auto& e) { return e.second >= least; });
            count = size_t(tiesEnd - rest);
        }
        // The round's status in the index's order.
        entries.resize(count);
        for (size_t h = 0; h < count; ++h) entries[h] = (rest + ptrdiff_t(h))->first;
        std::sort(entries.begin(), entries.end());
        meets.assign(count, 0);
        sizes.assign(count, 0);
        status.read(entries.data(), count, meets.data(), sizes.data());
        for (size_t h = 0; h < count; ++h)
            if (meets[h]) {
                waiting.push_back({sizes[h], entries[h]});
                std::push_heap(waiting.begin(), waiting.end(), after);
            }
        done += count;
        // Nothing left unread keeps a size as large as the smallest kept size of this round.
        const bool last = done == kept.size();
        const int64_t unreadBelow = last ? 0 : (rest + ptrdiff_t(count - 1))->second;
        while (!waiting.empty() && !out.readerGone() && (last || waiting.front().size >= unreadBelow)) {
            out.print(waiting.front().entry);
            std::pop_heap(waiting.begin(), waiting.end(), after);
            waiting.pop_back();
        }
        // The next round sorts what is left (millions of hits under a broad bound): the reader
        // has this round's lines first.
        out.flush();
        round = std::min(round * 4, kRound);
    }
}

// Shallowest first, in rounds that grow: the searcher's hundred usually lie in the first few
// hundred, and it stops reading soon after. Each round's status is read in the index's order
// (none is read when `status` is null: the name alone decides).
void printByDepth(std::vector<uint32_t> hits, const SearchIndex& index, uint32_t top, const AddedHits& added, StatusRereader* status,
                  AnswerLines& out) {
    // The index's hits come first (in the index's order), the added ones after them.
    const auto firstAdded = std::find_if(hits.begin(), hits.end(), [&](uint32_t i) { return added.holds(i); });
    std::vector<uint32_t> addedOnes(firstAdded, hits.end());
    hits.erase(firstAdded, hits.end());
    std::vector<uint32_t> keys;
    ResultOrder(index, top, out.prefix()).byDepth(hits, addedOnes.empty() ? nullptr : &keys);
    if (!addedOnes.empty()) {
        // Each added hit after the index's of the same depth, the added ones in their own order.
        const bool scopeInNodeModules = out.prefix().find("/node_modules/") != std::string::npos;
        std::vector<std::pair<int64_t, uint32_t>> byKey;
        for (const uint32_t i : addedOnes) byKey.emplace_back(added.depthKey(i, scopeInNodeModules), i);
        std::stable_sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> merged;
        merged.reserve(hits.size() + byKey.size());
        size_t a = 0;
        for (size_t h = 0; h < hits.size(); ++h) {
            for (; a < byKey.size() && byKey[a].first < int64_t(keys[h]); ++a) merged.push_back(byKey[a].second);
            merged.push_back(hits[h]);
        }
        for (; a < byKey.size(); ++a) merged.push_back(byKey[a].second);
        hits = std::move(merged);
    }
    std::vector<std::pair<uint32_t, uint32_t>> byEntry;  // (entry, place in the round)
    std::vector<uint32_t> entries;
    std::vector<uint8_t> meets, found;
    size_t round = 1024;
    for (size_t first = 0; first < hits.size() && !out.readerGone(); first += round, round = std::min(round * 4, kRound)) {
        const size_t count = std::min(round, hits.size() - first);
        meets.assign(count, 1);
        if (status) {
            byEntry.resize(count);
            for (size_t h = 0; h < count; ++h) byEntry[h] = {hits[first + h], uint32_t(h)};
            std::sort(byEntry.begin(), byEntry.end());
            entries.resize(count);
            for (size_t h = 0; h < count; ++h) entries[h] = byEntry[h].first;
            found.assign(count, 0);
            status->read(entries.data(), count, found.data(), nullptr);
            for (size_t h = 0; h < count; ++h) meets[byEntry[h].second] = found[h];
        }
        for (size_t h = 0; h < count && !out.readerGone(); ++h)
            if (meets[h]) out.print(hits[first + h]);
    }
}

}  // namespace

bool QueryAnswer::fromIndex(const SearchIndex& index, const SearchIndexUpdates* updates, const SearchIndexChanges* changes) {
    // The scope may be a link (the user's choice); the index never holds a link's target.
    const auto real = FileSystem::realPath(query_.scope());
    const auto top = real ? scopeEntry(index, changes, *real) : std::nullopt;
    if (!top) return false;
    // Network and FUSE mounts made since the index was written: the scope on one is walked, and
    // below it each is the empty folder a walk takes it for.
    const IndexMounts mounts(index, *top, *real);
    if (mounts.holdScope()) return false;
    // Sizes, dates and kinds are read again for the entries that met them as the index keeps
    // them, each relative to its folder held open: what is printed meets the query now (a name
    // alone is printed as the index holds it, as fast as it is found).
    const bool reread = query_.needsStatus() || query_.hasKinds();
    const UniqueFd scopeFd(reread ? FileSystem::openDirectoryFollowingLink(query_.scope()) : -1);
    if (reread && !scopeFd.valid()) return false;
    // Everything below the scope is one run of entries.
    const SearchIndex::Folder* folder = index.folder(*top);
    std::vector<uint32_t> hits = candidates(index, updates, mounts, folder->firstChild, folder->contentsEnd);
    if (mounts.hidesAny()) hits.erase(std::remove_if(hits.begin(), hits.end(), [&](uint32_t i) { return mounts.hides(i); }), hits.end());
    AddedHits added;
    added.first = index.size();
    if (changes && !changes->empty()) {
        // Less what is gone since, and with what was added since.
        if (!changes->removedRuns().empty())
            hits.erase(std::remove_if(hits.begin(), hits.end(), [&](uint32_t i) { return changes->removes(i); }), hits.end());
        added = addedHits(query_, index, *changes, *top, mounts);
        for (uint32_t k = 0; k < added.paths.size(); ++k) hits.push_back(added.first + k);
    }
    std::optional<StatusRereader> status;
    if (reread) status.emplace(index, query_, *top, scopeFd.get(), added, mounts, hits);
    // The lines go out in the searcher's order, said on the first line, so that it stops reading
    // (and this ends on a failed write) once nothing later can be among its results.
    AnswerLines out(index, *top, query_.scope(), query_.boundsSize() ? SearchOrder::kBySizeLine : SearchOrder::kByDepthLine, added,
                    [this](const std::string& bytes) { return write(bytes); });
    if (query_.boundsSize()) printBySize(keptSizes(index, updates, hits, added), *status, out);
    else printByDepth(std::move(hits), index, *top, added, status ? &*status : nullptr, out);
    out.finish();
    return true;
}

bool QueryAnswer::byWalking(const std::vector<std::string>& skippedFolders) {
    const FindQuery& query = query_;
    TreeWalker walker(skippedFolders, query.needsStatus());
    // Each worker gathers its lines in a buffer of its own and writes them in large pieces; the
    // buffers outlive the workers so that what is left in them is written at the end.
    std::mutex buffersLock;
    std::deque<std::string> buffers;
    // Told apart from the buffers of an earlier walk on the same worker thread.
    static std::atomic<uint64_t> walks{0};
    const uint64_t walk = ++walks;
    auto flush = [&](std::string& lines) {
        if (!lines.empty()) write(lines);
        lines.clear();
    };
    const bool opened = walker.walk(query.scope(), [&](const TreeWalker::Folder& folder, std::string_view name, const struct stat& st) {
        if (name.find('\n') != std::string_view::npos || !query.matches(name, st)) return true;
        thread_local std::string* lines = nullptr;
        thread_local uint64_t linesOf = 0;
        if (linesOf != walk) {
            linesOf = walk;
            std::lock_guard lock(buffersLock);
            lines = &buffers.emplace_back();
            lines->reserve(kPiece);
        }
        // The path's text is built here, for a printed entry only.
        folder.appendPath(*lines);
        if (lines->back() != '/') lines->push_back('/');
        lines->append(name).push_back('\n');
        if (lines->size() >= kPiece - 4096) flush(*lines);
        return !readerGone_;
    });
    for (std::string& b : buffers) flush(b);
    return opened;
}

}  // namespace kestrova
