#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class SearchIndex;

// The names added and removed since the search index was written, kept in a small file beside
// it: a refresh that finds a few folders changed writes them here instead of writing the whole
// index again (a new file in a tree of a million names would otherwise cost all of its bytes),
// and a query reads them with the index. Each refresh writes them anew, as they stand against the
// index, so the file never holds more than what differs from the index now.
//
// Removed: entries of the index that are gone (or are of another kind now), each with everything
// the index holds below it. Added: entries that are new, each under a folder of the index or under
// an added folder before it, with the kind, size and modification time the refresh read.
//
// It belongs to one index (its checksum, build time and entry count): beside any other it is not
// read. Its bytes are untrusted: they are checked against their own checksum, the entries must
// rise and lie inside the index, every parent must be a folder that comes before, and every name
// must be one plain component of a path.
class SearchIndexChanges {
public:
    // An added entry's parent: an entry of the index, or with this bit, an earlier added entry.
    static constexpr uint32_t kAddedParent = 0x80000000u;

    struct Added {
        uint32_t parent;
        uint8_t type;  // SearchIndex::Type
        int64_t size;
        int64_t modifiedNs;
        std::string name;
        std::string folded;  // NameFolder's form of the name
    };

    // The changes of `index` kept in `path`; nothing when the file is missing, belongs to another
    // index or does not read right.
    static std::optional<SearchIndexChanges> read(const std::string& path, const SearchIndex& index);
    // Whether the file at `path` holds nothing `index` lacks: there is none, or it was written
    // for an index built before `index`, which holds every change it kept. A file that does not
    // read right otherwise may hide names removed since the index was written.
    static bool outdatedBy(const std::string& path, const SearchIndex& index);
    // Keeps `removed` (rising entries of `index`) and `added` in `path`: written beside it and
    // renamed over it, for the user only. A file that holds them already is left as it is. False
    // when it cannot be written.
    static bool write(const std::string& path, const SearchIndex& index, const std::vector<uint32_t>& removed,
                      const std::vector<Added>& added);
    // The bytes such a file takes.
    static uint64_t bytesFor(const std::vector<uint32_t>& removed, const std::vector<Added>& added);
    // The most bytes such a file beside `index` may take to be read.
    static uint64_t largestFor(const SearchIndex& index);

    bool empty() const { return removed_.empty() && added_.empty(); }
    const std::vector<uint32_t>& removedEntries() const { return removed_; }
    const std::vector<Added>& added() const { return added_; }
    // Whether entry `i` of the index is gone: removed, or below a removed folder.
    bool removes(uint32_t i) const;
    // Whether it removes any entry in [begin, end).
    bool removesAnyIn(uint32_t begin, uint32_t end) const;
    // The entries of the index that are gone, as rising runs [begin, end) that do not touch.
    const std::vector<std::pair<uint32_t, uint32_t>>& removedRuns() const { return runs_; }

private:
    std::vector<uint32_t> removed_;
    std::vector<Added> added_;
    std::vector<std::pair<uint32_t, uint32_t>> runs_;
};

}  // namespace kestrova
