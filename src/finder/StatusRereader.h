#pragma once

#include "finder/IndexStatusReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrova {

class AddedHits;
class FindQuery;
class IndexMounts;
class SearchIndex;

// Reads the status of entries below the scope again, on several threads, each on a region of the
// index of its own from one round to the next (an equal share of the hits), so that the folders
// it holds open are those the next round needs again.
class StatusRereader {
public:
    // Entries below entry `top` of `index`, whose folder is open as `topFd`, and the added ones
    // of `added`, with the mounts of now; `regionStarts`: where each thread's region of the index
    // starts, one a thread (threads()), the first at 0.
    StatusRereader(const SearchIndex& index, const FindQuery& query, uint32_t top, int topFd, const AddedHits& added,
                   const IndexMounts& mounts, std::vector<uint32_t> regionStarts);

    // Whether each of `count` entries, in the index's order, meets the query now; their sizes
    // when `sizes` is given.
    void read(const uint32_t* entries, size_t count, uint8_t* meets, int64_t* sizes);

    // The threads a query from the index works on.
    static int threads();
    // Regions of an equal share of `hits` (rising) each, one a thread.
    static std::vector<uint32_t> regionsOf(const std::vector<uint32_t>& hits);
    // Regions of an equal share of the entries [begin, end) each, one a thread.
    static std::vector<uint32_t> regionsOf(uint32_t begin, uint32_t end);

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

}  // namespace kestrova
