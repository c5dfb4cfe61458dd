#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace kestrova {

class SearchIndex;

// The hits below a folder of the search index in the order the searcher shows them when the
// size is not bounded (core/search/SearchOrder.h): shallowest first, found level by level down
// the index's folders, so that the first ones come once the levels above them are read, not after
// a pass over everything below the scope. Equal keys come in the index's order, and nothing below
// a folder whose name cannot be printed comes (its path could not be told). Each entry is taken
// only from the entries of its own parent, and the entries read are bounded by the scope's, so
// a damaged index lists none twice and costs no more than a pass.
class LevelWalk {
public:
    // Appends the hits among entries [begin, end), all of one folder, rising. Called on several
    // threads at once.
    using RunHits = std::function<void(uint32_t begin, uint32_t end, std::vector<uint32_t>& hits)>;

    // Below entry `top` of `index`; `scopeInNodeModules`: the scope's own path lies inside a
    // node_modules folder (no entry then counts more for it); `threads`: the most a level is read on.
    LevelWalk(const SearchIndex& index, uint32_t top, bool scopeInNodeModules, RunHits runHits, int threads);

    // Appends the next `want` hits (fewer when fewer are left, or once `readLimit` entries are read
    // in all), with their keys.
    void next(size_t want, std::vector<uint32_t>& hits, std::vector<int64_t>& keys, uint64_t readLimit = UINT64_MAX);
    // The entries read so far.
    uint64_t entriesRead() const { return entriesRead_; }
    // Whether every hit has come.
    bool done() const { return done_; }

private:
    // Keys inside node_modules count this much more than their depth.
    static const int64_t kInsideExtra;
    // The folders of one level whose entries are read, in the order of their entries.
    struct Plane {
        std::vector<uint32_t> parents;  // folder records
        size_t at = 0;  // the folder read now
        uint32_t from = 0;  // the first entry of its not yet read
        uint32_t floor = 0;  // where the last folder's entries ended: no two overlap
    };
    // A stretch of one folder's entries.
    struct Piece {
        bool inside;
        uint32_t parent;  // the folder's entry
        uint32_t begin, end;
    };
    // What the pieces of a batch gave, in their order.
    struct Found {
        std::vector<uint32_t> hits;
        std::vector<std::pair<uint32_t, uint8_t>> folders;  // (record, where it goes)
    };
    enum : uint8_t { toNormal, toInsideFromNormal, toInsideFromInside };

    // The entries of the plane's folder read now, [begin, end), moving past folders that have none
    // left; false when the plane's level is read.
    bool current(Plane& plane, uint32_t& parent, uint32_t& begin, uint32_t& end) const;
    // Reads the piece into `found`.
    void read(const Piece& piece, Found& found) const;
    // On to the next key with folders to read; false when there is none.
    bool nextLevel();

    const SearchIndex& index_;
    const bool scopeInNodeModules_;
    const RunHits runHits_;
    const int threads_;
    uint32_t scopeBegin_ = 0, scopeEnd_ = 0;
    // Entries left to read before the index is taken for damaged.
    uint64_t budget_ = 0;
    // The level read now: `normal_` holds the folders of depth key_ - 1 outside node_modules, `inside_`
    // those of depth key_ - 1 - kInsideExtra inside one.
    int64_t key_ = 1;
    Plane normal_, inside_;
    std::vector<uint32_t> nextNormal_;
    // Folders inside node_modules by the depth of their entries' level: those found among the
    // folders outside, then those found inside (each in the order of their entries).
    std::map<int64_t, std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> insideLevels_;
    size_t batch_ = 1 << 14;
    uint64_t entriesRead_ = 0;
    // Hits read beyond those asked for, with their keys, the first at pendingAt_.
    std::vector<uint32_t> pending_;
    std::vector<int64_t> pendingKeys_;
    size_t pendingAt_ = 0;
    bool read_ = false;  // every level is read
    bool done_ = false;
};

}  // namespace kestrova
