#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

class AddedHits;
class FindQuery;
class SearchIndex;
class SearchIndexUpdates;

// The hits of a size-bounded query below the scope in bands by the size the index keeps (with
// the moved statuses), the largest band first: one pass counts the hits by size and keeps the
// first few thousand of each stretch of the index, the first band; each band after it is picked
// out of the stretches that hold any of it. The first lines need the largest few thousand hits
// only, not every hit of a broad bound gathered and sorted.
class KeptSizeBands {
public:
    // Appends the hits among entries [begin, end), rising. Called on several threads at once.
    using RunHits = std::function<void(uint32_t begin, uint32_t end, std::vector<uint32_t>& hits)>;
    // Whether the hits among entries [begin, end) are those whose size and time as the index keeps
    // them meet the query: no word, kind, moved status, removed or hidden entry decides among them.
    // Their columns are then read as they lie, with no list of hits made (most of the index).
    using ColumnsDecide = std::function<bool(uint32_t begin, uint32_t end)>;
    // (entry, kept size) in the index's order.
    using Band = std::vector<std::pair<uint32_t, int64_t>>;

    // The hits of `runHits` in [begin, end) of `index` (its moved statuses `updates`, maybe none),
    // where `columnsDecide` says so those of `query`'s status test, and every one of `added`,
    // counted on `threads` threads.
    KeptSizeBands(const SearchIndex& index, const FindQuery& query, const SearchIndexUpdates* updates, const AddedHits& added,
                  uint32_t begin, uint32_t end, RunHits runHits, ColumnsDecide columnsDecide, int threads);

    // The next band: every kept size in it is below those of the bands before and above those
    // after. Empty once every hit has come.
    Band next();
    // Where each of `threads` regions of about as many hits starts, the first at 0.
    std::vector<uint32_t> regionStarts(int threads) const;

private:
    // The stretch of the index counted as one, and the classes of sizes they are counted in.
    static constexpr uint32_t kStretch = 1 << 16;
    static constexpr size_t kClasses = 64 + 57 * 32;
    // The class of a size: rising with it, exact below 64, then 32 to each power of two.
    static size_t classOf(int64_t size);
    // The smallest size of class `c`: every size of a class at or above it is at least this.
    static int64_t smallestOf(size_t c);
    // The hits of one stretch with their kept sizes: read from the columns where they decide,
    // else gathered.
    struct Stretch {
        uint32_t from = 0, to = 0;
        bool columns = false;
        std::vector<uint32_t> hits;
        std::vector<int64_t> sizes;
    };
    // Stretch `s` (the added ones after the last), gathered unless the columns decide.
    void read(size_t s, Stretch& stretch) const;
    // Calls take(entry, kept size) for each hit of `stretch` of at least `floor` bytes, rising.
    template <typename Take>
    void each(const Stretch& stretch, int64_t floor, Take take) const;
    // Whether hit `a` comes before hit `b`: the larger kept size first, then the first in the index.
    static bool before(const std::pair<uint32_t, int64_t>& a, const std::pair<uint32_t, int64_t>& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    }

    const SearchIndex& index_;
    const FindQuery& query_;
    const SearchIndexUpdates* updates_;
    const AddedHits& added_;
    const uint32_t begin_, end_;
    const RunHits runHits_;
    const ColumnsDecide columnsDecide_;
    const int threads_;
    size_t stretches_ = 0;  // the index's, then one of the added hits
    // Hits by class of each stretch, and of all.
    std::vector<std::vector<uint32_t>> counts_;
    std::vector<uint64_t> total_;
    // The first hits of each stretch, picked as it is counted: the first band is among them.
    std::vector<Band> firstOf_;
    // The hits given so far are those up to the last of the last band; every hit of a class at and
    // above this one is among them.
    std::optional<std::pair<uint32_t, int64_t>> last_;
    size_t below_ = kClasses;
    uint64_t given_ = 0;
};

}  // namespace kestrova
