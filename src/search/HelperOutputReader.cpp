#include "search/HelperOutputReader.h"

#include "core/parallel/ParallelFor.h"
#include "core/search/FileKindClassifier.h"
#include "core/search/SearchOrder.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "state/LockedFlag.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Paths inside a Trash folder: the home Trash, "$topdir/.Trash-$uid", "$topdir/.Trash/$uid",
// and names ending in ".trash".
bool isInTrash(std::string_view path, const std::string& homeTrash) {
    if (endsWith(path, ".trash") || path.find("/.Trash/") != std::string_view::npos ||
        path.find("/.Trash-") != std::string_view::npos)
        return true;
    return !homeTrash.empty() && path.substr(0, homeTrash.size()) == homeTrash &&
           (path.size() == homeTrash.size() || path[homeTrash.size()] == '/');
}

// lstat() of printed paths. A path longer than PATH_MAX cannot be given to the kernel whole;
// its folder is opened once and kept, so the next path in the same folder, or one below it
// (the helper prints a deep chain level after level), costs one open at most, not a walk from
// the root per line.
class StatusReader {
public:
    bool read(const std::string& path, struct stat& st) {
        if (path.size() < PATH_MAX) return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        std::string_view p(path);
        while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
        const size_t slash = p.rfind('/');
        if (slash == std::string_view::npos || slash == 0) return false;
        const std::string_view parent = p.substr(0, slash);
        const std::string leaf(p.substr(slash + 1));
        if (!fd_.valid() || parent != folder_) {
            if (fd_.valid() && parent.size() > folder_.size() && parent.substr(0, folder_.size()) == folder_ &&
                parent[folder_.size()] == '/') {
                // Below the kept folder: only the new components are opened.
                fd_.reset(FileSystem::openBeneath(fd_.get(), parent.substr(folder_.size() + 1), O_RDONLY | O_DIRECTORY));
            } else {
                fd_.reset(FileSystem::openDirectory(std::string(parent)));
            }
            folder_.clear();
            if (!fd_.valid()) return false;
            folder_ = std::string(parent);
        }
        return ::fstatat(fd_.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    UniqueFd fd_;
    std::string folder_;
};

bool before(int64_t keyA, uint64_t orderA, int64_t keyB, uint64_t orderB) {
    return keyA != keyB ? keyA < keyB : orderA < orderB;
}

}  // namespace

HelperOutputReader::HelperOutputReader(std::optional<SearchFilterKind> kind, SearchFilters filters, std::string homeTrash,
                                       size_t maxResults, const LockedFlag* cancel, int statusThreads)
    : kind_(kind), filters_(filters), homeTrash_(std::move(homeTrash)), maxResults_(maxResults), cancel_(cancel),
      statusThreads_(std::max(1, statusThreads)), bySize_(filters.minBytes || filters.maxBytes) {
    batch_.reserve(kBatch);
    kept_.reserve(maxResults_ + 1);
    scopeMounts_ = mountTree_.at("/");
}

bool HelperOutputReader::cancelled() const { return cancel_ && cancel_->get(); }

void HelperOutputReader::setScope(std::string scope) {
    while (!scope.empty() && scope.back() == '/') scope.pop_back();
    scopeMounts_ = mountTree_.at(scope.empty() ? std::string_view("/") : std::string_view(scope));
    scopePrefix_ = std::move(scope) + '/';
}

bool HelperOutputReader::plainlyInScope(std::string_view line) const {
    // Below the scope, by names that each lead one folder down: no empty name, "." or "..",
    // which would make the path another one than it reads (the index is outside input).
    if (line.size() <= scopePrefix_.size() || line.substr(0, scopePrefix_.size()) != scopePrefix_) return false;
    std::string_view rest = line.substr(scopePrefix_.size());
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

void HelperOutputReader::feed(std::string_view bytes) {
    while (!bytes.empty() && !done_) {
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!skippingLongLine_) {
            if (partial_.size() + piece.size() > kMaxLine) {
                skippingLongLine_ = true;
                partial_.clear();
                partial_.shrink_to_fit();
            } else if (end != std::string_view::npos && partial_.empty()) {
                takeLine(piece);  // the common case: a whole line inside the piece, not copied
            } else {
                partial_.append(piece);
                if (end != std::string_view::npos) {
                    takeLine(partial_);
                    partial_.clear();
                }
            }
        }
        if (end == std::string_view::npos) return;
        skippingLongLine_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void HelperOutputReader::takeLine(std::string_view line) {
    const uint64_t order = lines_++;
    if (order == 0 && line == (bySize_ ? SearchOrder::kBySizeLine : SearchOrder::kByDepthLine)) {
        ordered_ = true;
        return;
    }
    if (line.empty() || line.front() != '/' || isInTrash(line, homeTrash_) || !plainlyInScope(line)) return;
    // A NUL byte would cut the path the kernel is given short of the one shown: another file.
    if (line.find('\0') != std::string_view::npos) return;
    // On a network or FUSE mount below the scope, nothing is looked up: its status may never
    // come back. The mount point itself is a result by its name alone, of unknown size and date,
    // so no size or date bound takes it.
    bool mountPoint = false;
    if (scopeMounts_) {
        const std::string_view relative = line.substr(scopePrefix_.size());
        if (scopeMounts_->passedOverAlong(relative)) {
            const size_t slash = relative.rfind('/');
            if (slash != std::string_view::npos && scopeMounts_->passedOverAlong(relative.substr(0, slash))) return;
            if (filters_.any()) return;
            mountPoint = true;
        }
    }
    const int64_t depthKey = bySize_ ? 0 : SearchOrder::depthKey(line);
    if (!bySize_ && ordered_) {
        // A helper that said otherwise is read to its end.
        if (depthKey < lastDepthKey_) ordered_ = false;
        // Every shallower path has come: those waiting are looked up when they may fill the results.
        else if (depthKey > lastDepthKey_ && kept_.size() + batch_.size() >= maxResults_) checkBatch();
        lastDepthKey_ = depthKey;
        // Shallowest first: once a path is no shallower than every kept one, so is the rest, and
        // one as deep comes later in the helper's order, which keeps the earlier. Millions of
        // paths may share the depth of the hundredth: none of them is waited for.
        if (ordered_ && full() && depthKey >= kept_.front().key) {
            done_ = true;
            return;
        }
    }
    // Ordered by depth, a line that cannot beat the worst kept result needs no look-up at all.
    if (!bySize_ && full() && !before(depthKey, order, kept_.front().key, kept_.front().order)) return;
    if (mountPoint) {
        SearchResult r = SearchResult::unreadMountPoint(std::string(line), line.substr(line.rfind('/') + 1));
        if (!kind_ || r.kind == resultKindOf(*kind_)) keep({depthKey, order, std::move(r)});
        return;
    }
    batch_.push_back({std::string(line), order, depthKey});
    batchBytes_ += line.size();
    // In order, the first few hundred paths usually hold the kept ones: they are looked up
    // early, so that reading can end soon after.
    if (batch_.size() >= (ordered_ ? kOrderedBatch : kBatch) || batchBytes_ >= kBatchBytes) checkBatch();
}

void HelperOutputReader::idle() {
    if (!ordered_ || done_ || batch_.empty() || kept_.size() + batch_.size() < maxResults_) return;
    checkBatch();
    // Every later path is at least as deep as the last one, and comes after the kept ones.
    if (!bySize_ && full() && lastDepthKey_ >= kept_.front().key) done_ = true;
}

void HelperOutputReader::keep(Kept k) {
    auto worse = [](const Kept& a, const Kept& b) { return before(a.key, a.order, b.key, b.order); };
    if (full() && !worse(k, kept_.front())) return;
    kept_.push_back(std::move(k));
    std::push_heap(kept_.begin(), kept_.end(), worse);
    if (kept_.size() > maxResults_) {
        std::pop_heap(kept_.begin(), kept_.end(), worse);
        kept_.pop_back();
    }
}

void HelperOutputReader::checkBatch() {
    if (batch_.empty()) return;
    batchBytes_ = 0;
    if (cancelled()) {
        batch_.clear();
        return;
    }
    // Chunks in the helper's order, each with a status reader of its own.
    constexpr size_t kChunk = 256;
    const size_t chunks = (batch_.size() + kChunk - 1) / kChunk;
    std::vector<std::vector<Kept>> found(chunks);
    // The size of the last path of each chunk that could be looked up, in the helper's order.
    std::vector<std::optional<int64_t>> lastSize(chunks);
    parallelFor(chunks, [&](size_t c) {
        if (cancelled()) return;
        StatusReader status;
        for (size_t i = c * kChunk; i < std::min(batch_.size(), (c + 1) * kChunk); ++i) {
            Waiting& w = batch_[i];
            struct stat st {};
            if (!status.read(w.path, st)) continue;
            std::string_view trimmed = w.path;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
            const std::string_view name = trimmed.substr(trimmed.rfind('/') + 1);
            SearchResult r;
            r.name = std::string(name);
            r.kind = FileKindClassifier::classify(name, S_ISDIR(st.st_mode));
            r.size = int64_t(st.st_size);
            r.modifiedMS = double(st.st_mtim.tv_sec) * 1000.0 + double(st.st_mtim.tv_nsec) / 1e6;
            lastSize[c] = r.size;
            if (kind_ && r.kind != resultKindOf(*kind_)) continue;
            if (filters_.minBytes && !(r.size > *filters_.minBytes)) continue;
            if (filters_.maxBytes && !(r.size < *filters_.maxBytes)) continue;
            if (filters_.fromMs && !(r.modifiedMS >= *filters_.fromMs)) continue;
            r.path = std::move(w.path);
            found[c].push_back({bySize_ ? -r.size : w.depthKey, w.order, std::move(r)});
        }
    }, statusThreads_);
    statusReads_ += batch_.size();
    batch_.clear();
    for (auto& chunk : found)
        for (auto& k : chunk) keep(std::move(k));
    if (bySize_ && ordered_ && full()) {
        // Largest first: once a path is no larger than every kept one, so is the rest, and one of
        // the same size comes later in the helper's order, which keeps the earlier.
        const auto last = std::find_if(lastSize.rbegin(), lastSize.rend(), [](const auto& size) { return size.has_value(); });
        if (last != lastSize.rend() && -**last >= kept_.front().key) done_ = true;
    }
}

std::vector<SearchResult> HelperOutputReader::finish() {
    if (!skippingLongLine_ && !partial_.empty()) takeLine(partial_);
    partial_.clear();
    skippingLongLine_ = false;
    checkBatch();
    std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return before(a.key, a.order, b.key, b.order); });
    std::vector<SearchResult> results;
    results.reserve(kept_.size());
    for (Kept& k : kept_) results.push_back(std::move(k.result));
    kept_.clear();
    return results;
}

}  // namespace kestrova
