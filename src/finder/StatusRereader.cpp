/*
 * Rereads the status of index entries on several threads, setting for each entry whether it meets
 * the query and, optionally, its size. Entries are split into contiguous regions by start values,
 * such as those from regionsOf, and each thread works only on its own region with its own
 * IndexStatusReader. Entries held in the added hits are stat'ed by path from topFd; all others go
 * through that thread's reader.
 */
#include "finder/StatusRereader.h"

#include "finder/AddedHits.h"
#include "finder/FindQuery.h"
#include "finder/FolderStack.h"
#include "finder/SearchIndex.h"
#include "core/parallel/ParallelFor.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace kestrova {

int StatusRereader::threads() { return std::min(parallelForThreadCount(0), 8); }

StatusRereader::StatusRereader(const SearchIndex& index, const FindQuery& query, uint32_t top, int topFd, const AddedHits& added,
                               const IndexMounts& mounts, std::vector<uint32_t> regionStarts)
    : index_(index), query_(query), topFd_(topFd), added_(added), threads_(threads()), regionStarts_(std::move(regionStarts)) {
    // The held-folder limit is shared among the readers, with at least 2 for each.
    const size_t heldPerThread = size_t(std::max(heldFolderLimit() / threads_, 2));
    for (int t = 0; t < threads_; ++t)
        readers_.push_back(std::make_unique<IndexStatusReader>(index, top, topFd, heldPerThread, &mounts));
    // One start per thread, with the last start repeated so that extra threads get empty regions;
    // a maximum sentinel then closes the last region.
    regionStarts_.resize(size_t(threads_), regionStarts_.empty() ? 0 : regionStarts_.back());
    regionStarts_.front() = 0;
    regionStarts_.push_back(std::numeric_limits<uint32_t>::max());
}

std::vector<uint32_t> StatusRereader::regionsOf(const std::vector<uint32_t>& hits) {
    const int n = threads();
    std::vector<uint32_t> starts{0};
    // Example: 8 hits and 4 threads give starts 0, hits[2], hits[4], hits[6].
    for (int t = 1; t < n; ++t) starts.push_back(hits.empty() ? 0 : hits[hits.size() * size_t(t) / size_t(n)]);
    return starts;
}

std::vector<uint32_t> StatusRereader::regionsOf(uint32_t begin, uint32_t end) {
    const int n = threads();
    std::vector<uint32_t> starts{0};
    // The 64-bit product cannot overflow; begin 0, end 100 and 4 threads give 0, 25, 50, 75.
    for (int t = 1; t < n; ++t) starts.push_back(begin + uint32_t(uint64_t(end - begin) * uint64_t(t) / uint64_t(n)));
    return starts;
}

void StatusRereader::read(const uint32_t* entries, size_t count, uint8_t* meets, int64_t* sizes) {
    const uint32_t* const end = entries + count;
    parallelFor(size_t(threads_), [&](size_t t) {
        // lower_bound needs entries in rising order; thread t takes the entries from its start up
        // to the next thread's start.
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
            // When stat fails, st stays zeroed, so the size is 0.
            if (sizes) sizes[h] = int64_t(st.st_size);
        }
    }, threads_);
}

}  // namespace kestrova
