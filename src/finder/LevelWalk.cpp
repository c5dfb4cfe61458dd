/*
 * Yields the hits below one folder of the search index level by level, lowest key first. The
 * constructor seeds the normal plane with the scope folder's record. next gathers batches of
 * pieces from the normal and inside planes in entry order, reads them with runHits (on several
 * threads for large batches) and queues the hits with the current key; the folders it finds go to
 * nextNormal_ or insideLevels_. When a level runs out, nextLevel turns those lists into the planes
 * and raises the key, skipping ahead when only node_modules levels are left. Hits beyond what the
 * caller wants wait in pending_ for the next call.
 */
#include "finder/LevelWalk.h"

#include "core/parallel/ParallelFor.h"
#include "core/search/SearchOrder.h"
#include "finder/IndexPaths.h"
#include "finder/SearchIndex.h"

#include <algorithm>
#include <iterator>

namespace kestrova {

const int64_t LevelWalk::kInsideExtra = SearchOrder::kNodeModulesExtra;

namespace {

// A batch smaller than this is read on the calling thread.
constexpr size_t kParallelFrom = 1 << 15;
// The cap on batch_, which doubles from 1 << 14 after each batch: 16384, 32768, and so on up to
// 1048576 entries.
constexpr size_t kLargestBatch = 1 << 20;

}  // namespace

LevelWalk::LevelWalk(const SearchIndex& index, uint32_t top, bool scopeInNodeModules, RunHits runHits, int threads)
    : index_(index), scopeInNodeModules_(scopeInNodeModules), runHits_(std::move(runHits)), threads_(std::max(threads, 1)) {
    const uint32_t record = index.firstFolderFrom(top);
    const SearchIndex::Folder* folder = index.folderAt(record);
    // Unless the first folder record from `top` is top's own, top is no folder of the index, and
    // the walk is done before it starts.
    if (!folder || folder->entry != top) {
        read_ = done_ = true;
        return;
    }
    scopeBegin_ = folder->firstChild;
    scopeEnd_ = folder->contentsEnd;
    // Allows twice the scope's entries, plus one; a batch that would pass it ends the walk.
    budget_ = 2 * uint64_t(scopeEnd_ - scopeBegin_) + 1;
    // The first level reads top's own children, with key 1.
    normal_.parents.push_back(record);
}

bool LevelWalk::current(Plane& plane, uint32_t& parent, uint32_t& begin, uint32_t& end) const {
    for (; plane.at < plane.parents.size(); ++plane.at, plane.from = 0) {
        const SearchIndex::Folder* folder = index_.folderAt(plane.parents[plane.at]);
        if (!folder) continue;
        // Raising begin to the plane's floor keeps a folder whose claimed children overlap the
        // previous folder's from reading any entry twice.
        begin = std::max({folder->firstChild, scopeBegin_, plane.floor, plane.from});
        end = std::min(folder->firstChild + folder->childCount, scopeEnd_);  // checked to lie inside the index
        if (begin >= end) continue;
        parent = folder->entry;
        return true;
    }
    return false;
}

void LevelWalk::read(const Piece& piece, Found& found) const {
    const size_t first = found.hits.size();
    runHits_(piece.begin, piece.end, found.hits);
    // Only the folder's own entries: a damaged index may claim another's.
    found.hits.erase(std::remove_if(found.hits.begin() + ptrdiff_t(first), found.hits.end(),
                                    [&](uint32_t i) { return index_.parent(i) != piece.parent; }),
                     found.hits.end());
    uint32_t last = 0;
    bool any = false;
    // Walks the folder records whose entries lie in the piece; an entry not above the last one
    // kept is skipped, so no folder is queued twice.
    for (uint32_t r = index_.firstFolderFrom(piece.begin); r < index_.folderCount() && index_.folderEntry(r) < piece.end; ++r) {
        const SearchIndex::Folder* folder = index_.folderAt(r);
        if (!folder) continue;
        const uint32_t e = folder->entry;
        if ((any && e <= last) || index_.parent(e) != piece.parent || !SearchIndex::isFolderType(index_.type(e)) ||
            !IndexPaths::printableName(index_.name(e)))
            continue;
        any = true;
        last = e;
        // A scope already inside node_modules gives no folder the extra key.
        const bool nodeModules = !scopeInNodeModules_ && index_.name(e) == SearchOrder::kNodeModules;
        found.folders.emplace_back(r, piece.inside ? toInsideFromInside : nodeModules ? toInsideFromNormal : toNormal);
    }
}

bool LevelWalk::nextLevel() {
    ++key_;
    normal_ = Plane{std::move(nextNormal_), 0, 0, 0};
    nextNormal_.clear();
    inside_ = Plane{};
    // With no normal folders left, keys that hold nothing are skipped, up to the shallowest
    // node_modules level.
    if (normal_.parents.empty() && !insideLevels_.empty()) key_ = std::max(key_, insideLevels_.begin()->first + kInsideExtra);
    const auto level = insideLevels_.find(key_ - kInsideExtra);
    if (level != insideLevels_.end()) {
        auto& [fromNormal, fromInside] = level->second;
        inside_.parents.resize(fromNormal.size() + fromInside.size());
        // Both lists are merged into one rising list, so the inside plane is read in the order of
        // its entries, like the normal one.
        std::merge(fromNormal.begin(), fromNormal.end(), fromInside.begin(), fromInside.end(), inside_.parents.begin());
        insideLevels_.erase(level);
    }
    return !normal_.parents.empty() || !inside_.parents.empty();
}

void LevelWalk::next(size_t want, std::vector<uint32_t>& hits, std::vector<int64_t>& keys, uint64_t readLimit) {
    // Once every pending hit has been handed out, the buffers are emptied rather than left to
    // grow.
    if (pendingAt_ == pending_.size()) {
        pending_.clear();
        pendingKeys_.clear();
        pendingAt_ = 0;
    }
    std::vector<Piece> pieces;
    std::vector<Found> found;
    while (!read_ && pending_.size() - pendingAt_ < want && entriesRead_ < readLimit) {
        // The next pieces of this level, from both planes in the order of their entries.
        pieces.clear();
        size_t entries = 0;
        while (entries < batch_) {
            uint32_t normalParent = 0, normalBegin = 0, normalEnd = 0, insideParent = 0, insideBegin = 0, insideEnd = 0;
            const bool normal = current(normal_, normalParent, normalBegin, normalEnd);
            const bool inside = current(inside_, insideParent, insideBegin, insideEnd);
            if (!normal && !inside) break;
            // The plane whose next entries come first in the index supplies the piece, so one
            // batch interleaves both planes in entry order.
            const bool takeInside = inside && (!normal || insideBegin < normalBegin);
            Plane& plane = takeInside ? inside_ : normal_;
            const uint32_t begin = takeInside ? insideBegin : normalBegin;
            // The piece is cut short so that the batch holds at most batch_ entries; plane.from
            // then resumes the same folder in the next batch.
            const uint32_t end = uint32_t(std::min<uint64_t>(takeInside ? insideEnd : normalEnd, uint64_t(begin) + (batch_ - entries)));
            pieces.push_back({takeInside, takeInside ? insideParent : normalParent, begin, end});
            entries += end - begin;
            plane.from = end;
            plane.floor = std::max(plane.floor, end);
        }
        if (pieces.empty()) {
            if (!nextLevel()) read_ = true;
            continue;
        }
        if (entries > budget_) {
            read_ = true;  // more than the scope holds: the index is damaged
            break;
        }
        budget_ -= entries;
        entriesRead_ += entries;
        // A large batch in parts of about equal entries, each read on a thread.
        const size_t parts = entries < kParallelFrom ? 1 : std::min(pieces.size(), size_t(threads_) * 4);
        std::vector<size_t> partStarts{0};
        // A part ends after the piece that brings its running sum to its share. With 100000
        // entries in 4 parts, the cuts fall after the pieces that reach 25000, 50000 and 75000.
        for (size_t p = 0, sum = 0; p < pieces.size() && partStarts.size() < parts; ++p) {
            sum += pieces[p].end - pieces[p].begin;
            if (sum * parts >= entries * partStarts.size() && p + 1 < pieces.size()) partStarts.push_back(p + 1);
        }
        partStarts.push_back(pieces.size());
        found.assign(partStarts.size() - 1, {});
        auto readPart = [&](size_t part) {
            for (size_t p = partStarts[part]; p < partStarts[part + 1]; ++p) read(pieces[p], found[part]);
        };
        if (found.size() == 1) readPart(0);
        else parallelFor(found.size(), readPart, threads_);
        // Parts are appended in order, so the hits keep the order of their pieces whatever thread
        // read them.
        for (Found& f : found) {
            pending_.insert(pending_.end(), f.hits.begin(), f.hits.end());
            pendingKeys_.insert(pendingKeys_.end(), f.hits.size(), key_);
            for (const auto& [record, to] : f.folders) {
                if (to == toNormal) nextNormal_.push_back(record);
                else if (to == toInsideFromNormal) insideLevels_[key_ + 1].first.push_back(record);
                else insideLevels_[key_ - kInsideExtra + 1].second.push_back(record);
            }
        }
        // Dense levels give their hits in the first batches; sparse ones are read in larger ones.
        batch_ = std::min(batch_ * 2, kLargestBatch);
    }
    const size_t take = std::min(want, pending_.size() - pendingAt_);
    hits.insert(hits.end(), pending_.begin() + ptrdiff_t(pendingAt_), pending_.begin() + ptrdiff_t(pendingAt_ + take));
    keys.insert(keys.end(), pendingKeys_.begin() + ptrdiff_t(pendingAt_), pendingKeys_.begin() + ptrdiff_t(pendingAt_ + take));
    pendingAt_ += take;
    // The walk is done only when every level is read and every pending hit has been handed out.
    done_ = read_ && pendingAt_ == pending_.size();
}

}  // namespace kestrova
