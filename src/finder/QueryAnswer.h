#pragma once

#include "finder/FindQuery.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class IndexMounts;
class SearchIndex;
class SearchIndexChanges;
class SearchIndexUpdates;
class WordScan;

// Answers a query: writes the absolute path of every entry below its scope that meets it, one a
// line, to a descriptor (the helper's standard output), from the index when the scope is a
// folder the index lists, else by walking the scope. A name holding a line feed is never
// printed: it would read as two lines, the second a path it spells. Writing stops once the
// reader has gone away.
class QueryAnswer {
public:
    QueryAnswer(const FindQuery& query, int outputFd) : query_(query), outputFd_(outputFd) {}

    // Answers from `index` (read with the names added and removed since, `changes`, and the
    // moved statuses `updates`, either maybe none), in the order
    // the searcher shows its results, said on a first line of its own (core/search/SearchOrder.h):
    // largest first when the size is bounded, else shallowest first. A name of the index that is
    // not one plain component is never printed, nor anything below it. False, with nothing
    // written, when it cannot: the scope lies outside the indexed folder or was made after the
    // last refresh, or lies on a network or FUSE mount made since.
    bool fromIndex(const SearchIndex& index, const SearchIndexUpdates* updates, const SearchIndexChanges* changes = nullptr);
    // Answers by walking the scope in parallel, never into `skippedFolders` (absolute paths).
    // False when the scope cannot be opened.
    bool byWalking(const std::vector<std::string>& skippedFolders);

    // Whether the reader went away before the whole answer was written.
    bool readerGone() const { return readerGone_; }

private:
    // The index's entry of the query's scope, whose path with its links resolved is `real`: a
    // folder the index lists; none when the scope lies outside the indexed folder or was made
    // after the last refresh.
    static std::optional<uint32_t> scopeEntry(const SearchIndex& index, const SearchIndexChanges* changes, std::string_view real);
    // Writes all of `bytes`; false once the reader has gone away.
    bool write(const std::string& bytes);
    // Whether entry `i` of `index` meets the query with this size and modification time.
    bool meets(const SearchIndex& index, uint32_t i, int64_t size, int64_t modifiedNs) const;
    // The entries in [begin, end) that may meet the query though what the index keeps of them does
    // not: their status moved since (`updates`), or they are mount points of `mounts` (empty
    // folders). Rising.
    std::vector<uint32_t> moved(const SearchIndex& index, const SearchIndexUpdates* updates, const IndexMounts& mounts,
                                uint32_t begin, uint32_t end) const;
    // Appends the entries in [begin, end) whose folded names hold every word of the query, rising;
    // `scan` finds the longest.
    void namesHoldingWords(const SearchIndex& index, const WordScan& scan, uint32_t begin, uint32_t end, std::vector<uint32_t>& found) const;

    const FindQuery& query_;
    int outputFd_;
    std::mutex outputLock_;
    std::atomic<bool> readerGone_{false};
};

}  // namespace kestrova
