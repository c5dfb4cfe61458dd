#pragma once

#include "finder/SearchIndexChanges.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

class FindQuery;
class IndexMounts;
class SearchIndex;

// The entries added since the index was written (SearchIndexChanges) that lie below a query's
// scope and meet the query by what the refresh read, each with its path below the scope. They are
// told from the index's entries by their numbers, which follow the index's: number first + k is
// the k-th.
class AddedHits {
public:
    // Those below entry `top` of `index` that meet `query`, less those inside a mount of now
    // (`mounts`).
    static AddedHits below(const FindQuery& query, const SearchIndex& index, const SearchIndexChanges& changes, uint32_t top,
                           const IndexMounts& mounts);
    // None, numbered after the entries of `index`.
    explicit AddedHits(const SearchIndex& index);

    // The number of the first one.
    uint32_t first() const { return first_; }
    size_t size() const { return paths_.size(); }
    // Whether number `i` is one of them.
    bool holds(uint32_t i) const { return i >= first_ && i - first_ < paths_.size(); }
    // Its path below the scope.
    const std::string& path(uint32_t i) const { return paths_[i - first_]; }
    // What the side file keeps of it.
    const SearchIndexChanges::Added& entry(uint32_t i) const { return *entries_[i - first_]; }
    // Whether it is a network or FUSE mount point: what a walk passes over, as an empty folder.
    bool passesOver(uint32_t i) const { return passedOver_[i - first_] != 0; }
    // The shallowest-first key of hit `i` below the scope, as LevelWalk gives the index's.
    int64_t depthKey(uint32_t i, bool scopeInNodeModules) const;
    // The status (not following a link) of the entry at `path` below the scope's folder `topFd`
    // now, reached without following a link on the way.
    static bool stat(int topFd, const std::string& path, struct stat& st);

private:
    uint32_t first_ = 0;
    std::vector<std::string> paths_;
    std::vector<const SearchIndexChanges::Added*> entries_;
    std::vector<uint8_t> passedOver_;
};

}  // namespace kestrova
