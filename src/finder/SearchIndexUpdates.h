#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

class SearchIndex;

// The sizes and modification times that moved since the search index was written, of entries
// whose folder did not change: a file written in place (a log that grew, a document saved over
// itself) moves nothing a refresh sees in its folder. A refresh that finds only such changes
// keeps them in this small file beside the index instead of writing the whole index again, and a
// query reads them with the index's columns.
//
// It belongs to one index (its checksum, build time and entry count): beside any other it is not
// read. Its bytes are untrusted: the entries must rise and lie inside the index.
class SearchIndexUpdates {
public:
    struct Update {
        uint32_t entry;
        uint32_t pad;
        int64_t size;
        int64_t modifiedNs;
    };
    struct Header {
        char magic[8];
        uint32_t indexChecksum;
        uint32_t count;
        int64_t indexBuiltAtNs;
        uint64_t indexEntryCount;
        int64_t filesReadAtNs;  // when the status of every file was last read
        int64_t filesReadForNs;  // how long that took
    };
    static constexpr char kMagic[8] = {'K', 'S', 'I', 'U', 'P', 'D', '0', '1'};
    static_assert(sizeof(Update) == 24 && sizeof(Header) == 48);

    // The updates of `index` kept in `path`; nothing when the file is missing, belongs to another
    // index or does not read right.
    static std::optional<SearchIndexUpdates> read(const std::string& path, const SearchIndex& index);
    // Keeps `updates` (in rising order of entry, maybe none) of `index` in `path`: written beside
    // it and renamed over it, for the user only. A file that holds them already is left as it
    // is. False when it cannot be written.
    static bool write(const std::string& path, const SearchIndex& index, const std::vector<Update>& updates, int64_t filesReadAtNs,
                      int64_t filesReadForNs);

    // The updates of the entries in [begin, end).
    std::span<const Update> between(uint32_t begin, uint32_t end) const;
    const std::vector<Update>& all() const { return updates_; }
    // When the status of every file was last read (a refresh does it from time to time: see
    // FileStatusPacing), and how long it took then.
    int64_t filesReadAtNs() const { return filesReadAtNs_; }
    int64_t filesReadForNs() const { return filesReadForNs_; }

private:
    std::vector<Update> updates_;
    int64_t filesReadAtNs_ = 0, filesReadForNs_ = 0;
};

}  // namespace kestrova
