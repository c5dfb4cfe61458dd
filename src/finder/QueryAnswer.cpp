#include "finder/QueryAnswer.h"

#include "finder/AddedHits.h"
#include "finder/AnswerLines.h"
#include "finder/AnswerRounds.h"
#include "finder/IndexMounts.h"
#include "finder/KeptSizeBands.h"
#include "finder/LevelWalk.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "finder/StatusRereader.h"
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
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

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

void QueryAnswer::namesHoldingWords(const SearchIndex& index, const WordScan& scan, uint32_t begin, uint32_t end,
                                    std::vector<uint32_t>& found) const {
    const std::string_view run = index.foldedRun(begin, end);
    const char* const runEnd = run.data() + run.size();
    uint32_t next = begin;  // places come in order: no entry before the last one found
    for (const char* at = run.data(); at && at < runEnd;) {
        at = scan.find(run, at);
        if (!at) break;
        const auto i = index.entryAtFolded(at, next, end);
        if (!i) break;  // offsets that do not fit: nothing more is read
        const std::string_view folded = index.folded(*i);
        if (query_.matchesFolded(folded)) found.push_back(*i);
        next = *i + 1;
        // On past the name's closing zero byte: each name is found once.
        at = folded.data() && folded.data() + folded.size() + 1 > at ? folded.data() + folded.size() + 1 : at + 1;
    }
}

bool QueryAnswer::meets(const SearchIndex& index, uint32_t i, int64_t size, int64_t modifiedNs) const {
    return (!query_.needsStatus() || query_.matchesStatus(size, modifiedNs)) &&
           (!query_.hasKinds() || query_.matchesKind(index.name(i), SearchIndex::isFolderType(index.type(i))));
}

std::vector<uint32_t> QueryAnswer::moved(const SearchIndex& index, const SearchIndexUpdates* updates, const IndexMounts& mounts,
                                         uint32_t begin, uint32_t end) const {
    // One that no longer meets the query is dropped when its status is read.
    std::vector<uint32_t> found;
    if (updates && query_.needsStatus())
        for (const auto& u : updates->between(begin, end))
            if (meets(index, u.entry, u.size, u.modifiedNs) && query_.matchesFolded(index.folded(u.entry))) found.push_back(u.entry);
    for (const uint32_t p : mounts.points())
        if (p >= begin && p < end && meets(index, p, 0, 0) && query_.matchesFolded(index.folded(p))) found.push_back(p);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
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
    const uint32_t begin = folder->firstChild, end = folder->contentsEnd;
    AddedHits added(index);
    if (changes && !changes->empty()) added = AddedHits::below(query_, index, *changes, *top, mounts);
    // Less what lies inside a mount of now and what is gone since the index was written.
    const bool removing = changes && !changes->empty() && !changes->removedRuns().empty();
    auto stands = [&](uint32_t i) { return !(mounts.hidesAny() && mounts.hides(i)) && !(removing && changes->removes(i)); };
    // The lines go out in the searcher's order, said on the first line, so that it stops reading
    // (and this ends on a failed write) once nothing later can be among its results.
    AnswerLines out(index, *top, query_.scope(), query_.boundsSize() ? SearchOrder::kBySizeLine : SearchOrder::kByDepthLine, added,
                    [this](const std::string& bytes) { return write(bytes); });
    const bool scopeInNodeModules = out.prefix().find("/node_modules/") != std::string::npos;
    const int threads = StatusRereader::threads();
    std::optional<StatusRereader> status;
    auto readStatus = [&](std::vector<uint32_t> regions) {
        if (reread) status.emplace(index, query_, *top, scopeFd.get(), added, mounts, std::move(regions));
    };
    // Each entry is tested by what the index keeps, as far as the answer's order needs; with
    // words, only the entries of the blocks of names that may hold the longest.
    const std::vector<uint32_t> movedHits = moved(index, updates, mounts, begin, end);
    const bool everything = !query_.needsStatus() && !query_.hasKinds();
    const std::string_view word = query_.longestWord();
    const WordScan scan(word);
    const auto blocks = word.empty() ? std::vector<std::pair<uint32_t, uint32_t>>() : index.blocksHolding(word, begin, end);
    // Most runs hold nothing moved, removed or hidden: their entries are tested by the columns alone.
    auto anyMovedIn = [&](uint32_t from, uint32_t to) {
        const auto m = std::lower_bound(movedHits.begin(), movedHits.end(), from);
        return m != movedHits.end() && *m < to;
    };
    auto anyGoneIn = [&](uint32_t from, uint32_t to) { return (removing && changes->removesAnyIn(from, to)) || mounts.hidesAnyIn(from, to); };
    auto runHits = [&](uint32_t from, uint32_t to, std::vector<uint32_t>& found) {
        const auto m = std::lower_bound(movedHits.begin(), movedHits.end(), from);
        const bool anyMoved = anyMovedIn(from, to);
        const bool anyGone = anyGoneIn(from, to);
        const size_t first = found.size();
        if (!word.empty()) {
            // The blocks are apart and rising: from the first that ends after `from`.
            auto b = std::upper_bound(blocks.begin(), blocks.end(), from, [](uint32_t e, const auto& block) { return e < block.second; });
            for (; b != blocks.end() && b->first < to; ++b) namesHoldingWords(index, scan, std::max(from, b->first), std::min(to, b->second), found);
            if (!everything)
                found.erase(std::remove_if(found.begin() + ptrdiff_t(first), found.end(),
                                           [&](uint32_t i) { return !meets(index, i, index.fileSize(i), index.modifiedNs(i)); }),
                            found.end());
        } else if (everything) {
            for (uint32_t i = from; i < to; ++i) found.push_back(i);
        } else if (!query_.hasKinds()) {
            for (uint32_t i = from; i < to; ++i)
                if (query_.matchesStatus(index.fileSize(i), index.modifiedNs(i))) found.push_back(i);
        } else {
            for (uint32_t i = from; i < to; ++i)
                if (meets(index, i, index.fileSize(i), index.modifiedNs(i))) found.push_back(i);
        }
        if (anyMoved) {
            const auto mEnd = std::lower_bound(m, movedHits.end(), to);
            std::vector<uint32_t> all(found.size() - first + size_t(mEnd - m));
            all.erase(std::set_union(found.begin() + ptrdiff_t(first), found.end(), m, mEnd, all.begin()), all.end());
            found.resize(first);
            found.insert(found.end(), all.begin(), all.end());
        }
        if (anyGone) found.erase(std::remove_if(found.begin() + ptrdiff_t(first), found.end(), [&](uint32_t i) { return !stands(i); }), found.end());
    };
    // Every hit below the scope in the index's order, the stretches on several threads.
    auto allHits = [&] {
        constexpr uint32_t kStretch = 1 << 16;
        const size_t stretches = (size_t(end - begin) + kStretch - 1) / kStretch;
        std::vector<std::vector<uint32_t>> parts(stretches);
        parallelFor(stretches, [&](size_t s) {
            const uint32_t from = begin + uint32_t(s) * kStretch;
            runHits(from, std::min(end, from + kStretch), parts[s]);
        }, threads);
        std::vector<uint32_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto blocksHold = [](const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
        uint64_t entries = 0;
        for (const auto& [from, to] : runs) entries += to - from;
        return entries;
    };
    if (query_.boundsSize()) {
        auto columnsDecide = [&](uint32_t from, uint32_t to) {
            return word.empty() && !query_.hasKinds() && !anyMovedIn(from, to) && !anyGoneIn(from, to);
        };
        KeptSizeBands bands(index, query_, updates, added, begin, end, runHits, columnsDecide, threads);
        readStatus(bands.regionStarts(threads));
        AnswerRounds::bySize([&] { return bands.next(); }, *status, out);
    } else if (!word.empty() && blocksHold(blocks) < (end - begin) / 2) {
        // A word in few blocks of names: its few hits are found at once, then sorted.
        readStatus(StatusRereader::regionsOf(begin, end));
        AnswerRounds::byDepth(AnswerRounds::sortedByDepth(allHits(), index, *top, out.prefix()), added, scopeInNodeModules,
                              status ? &*status : nullptr, out);
    } else {
        // Level by level while the hits are many; when a quarter of the scope holds too few for the
        // searcher's page, one pass over the rest and one sort cost less than the levels below.
        LevelWalk walk(index, *top, scopeInNodeModules, runHits, threads);
        std::vector<uint32_t> firstHits;
        std::vector<int64_t> firstKeys;
        constexpr size_t kFirstRound = 1024, kPage = 128;
        walk.next(kFirstRound, firstHits, firstKeys, (end - begin) / 4);
        readStatus(StatusRereader::regionsOf(begin, end));
        if (!walk.done() && firstHits.size() < kPage) {
            AnswerRounds::byDepth(AnswerRounds::sortedByDepth(allHits(), index, *top, out.prefix()), added, scopeInNodeModules,
                                  status ? &*status : nullptr, out);
        } else {
            AnswerRounds::byDepth(
                [&](size_t want, std::vector<uint32_t>& hits, std::vector<int64_t>& keys) {
                    // The hits read first, then the rest of the levels.
                    const size_t taken = std::min(want, firstHits.size());
                    hits.insert(hits.end(), firstHits.begin(), firstHits.begin() + ptrdiff_t(taken));
                    keys.insert(keys.end(), firstKeys.begin(), firstKeys.begin() + ptrdiff_t(taken));
                    firstHits.erase(firstHits.begin(), firstHits.begin() + ptrdiff_t(taken));
                    firstKeys.erase(firstKeys.begin(), firstKeys.begin() + ptrdiff_t(taken));
                    if (taken < want) walk.next(want - taken, hits, keys);
                    return !firstHits.empty() || !walk.done();
                },
                added, scopeInNodeModules, status ? &*status : nullptr, out);
        }
    }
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
            lines->reserve(AnswerLines::kPiece);
        }
        // The path's text is built here, for a printed entry only.
        folder.appendPath(*lines);
        if (lines->back() != '/') lines->push_back('/');
        lines->append(name).push_back('\n');
        if (lines->size() >= AnswerLines::kPiece - 4096) flush(*lines);
        return !readerGone_;
    });
    for (std::string& b : buffers) flush(b);
    return opened;
}

}  // namespace kestrova
