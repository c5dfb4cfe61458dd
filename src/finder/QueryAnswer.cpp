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

// The entries in [begin, end) whose names hold the query's words and that meet it by what the
// index keeps: their kinds, and their sizes and modification times as the last refresh read them
// (`updates` holds those that moved since the index was written). In the order of the index;
// their status is read again before they are printed.
std::vector<uint32_t> QueryAnswer::candidates(const SearchIndex& index, const SearchIndexUpdates* updates, const IndexMounts& mounts,
                                              uint32_t begin, uint32_t end) const {
    std::vector<uint32_t> found;
    for (uint32_t i : namesHoldingWords(index, begin, end))
        if (meets(index, i, index.fileSize(i), index.modifiedNs(i))) found.push_back(i);
    const std::vector<uint32_t> more = moved(index, updates, mounts, begin, end);
    if (!more.empty()) {
        std::vector<uint32_t> all(found.size() + more.size());
        all.erase(std::set_union(found.begin(), found.end(), more.begin(), more.end(), all.begin()), all.end());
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
    if (!query_.longestWord().empty()) {
        // Words: the blocks of names that may hold them are scanned, and their hits sorted.
        std::vector<uint32_t> hits = candidates(index, updates, mounts, begin, end);
        std::erase_if(hits, [&](uint32_t i) { return !stands(i); });
        readStatus(StatusRereader::regionsOf(hits));
        if (query_.boundsSize()) {
            for (uint32_t k = 0; k < added.size(); ++k) hits.push_back(added.first() + k);
            AnswerRounds::bySize([band = AnswerRounds::keptSizes(index, updates, hits, added)]() mutable { return std::move(band); }, *status, out);
        } else {
            AnswerRounds::byDepth(AnswerRounds::sortedByDepth(std::move(hits), index, *top, out.prefix()), added, scopeInNodeModules,
                                  status ? &*status : nullptr, out);
        }
        out.finish();
        return true;
    }
    // Otherwise each entry is tested by what the index keeps, as far as the answer's order needs.
    const std::vector<uint32_t> movedHits = moved(index, updates, mounts, begin, end);
    const bool everything = !query_.needsStatus() && !query_.hasKinds();
    auto runHits = [&](uint32_t from, uint32_t to, std::vector<uint32_t>& found) {
        // Most runs hold nothing moved, removed or hidden: their entries are tested by the columns alone.
        const auto m = std::lower_bound(movedHits.begin(), movedHits.end(), from);
        const bool anyMoved = m != movedHits.end() && *m < to;
        const bool anyGone = (removing && changes->removesAnyIn(from, to)) || mounts.hidesAnyIn(from, to);
        const size_t first = found.size();
        if (everything) {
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
    if (query_.boundsSize()) {
        KeptSizeBands bands(index, updates, added, begin, end, runHits, threads);
        readStatus(bands.regionStarts(threads));
        AnswerRounds::bySize([&] { return bands.next(); }, *status, out);
    } else {
        LevelWalk walk(index, *top, scopeInNodeModules, runHits, threads);
        readStatus(StatusRereader::regionsOf(begin, end));
        AnswerRounds::byDepth(
            [&](size_t want, std::vector<uint32_t>& hits, std::vector<int64_t>& keys) {
                walk.next(want, hits, keys);
                return !walk.done();
            },
            added, scopeInNodeModules, status ? &*status : nullptr, out);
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
