#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// The whole-computer search index as stored, laid out so that a query reads little more than
// the folded names: a header, then columns over every entry under the indexed folder (parent,
// where its names end, kind, size, modification time), a table of the folders, then the raw
// names and the names folded for case and diacritics, each folded name ended by a zero byte so
// that a word found in that blob never spans two names.
//
// The folded names are cut into blocks of about 64 KiB, and for each group of three bytes (its
// hash, one of 65,536) a row of bits tells which blocks hold it somewhere in a name: a query
// reads the rows of its word's groups and scans only the blocks whose bits are all set, so it
// reads a few megabytes where the names of a whole computer take a hundred.
//
// Entries are in the order of a walk that lists a folder's entries side by side and then the
// contents of each of its subfolders in turn: every parent comes before its children, and all
// that lies below a folder is one run of entries, so a query scans only its scope.
//
// The file is read as untrusted bytes, and a query touches only the pages it needs, so nothing
// is checked for the whole file when it is opened but the sizes of its parts and that they agree
// with the header: every offset and index is checked where it is read, and a walk up the parents
// only ever goes to lower indices. A refresh, which builds the next index on this one, first
// checks the whole file against its checksum.
class SearchIndex {
public:
    // A new layout gets a new magic: an older file is then rebuilt, never misread.
    static constexpr char kMagic[8] = {'K', 'S', 'I', 'D', 'X', '0', '0', '3'};
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // typeMount: a network or FUSE mount point the walk passed over. A folder to every query,
    // but its status is never read (it may not come back: a server gone away), nor kept.
    enum Type : uint8_t { typeFolder = 1, typeFile = 2, typeLink = 3, typeOther = 4, typeMount = 5 };
    static bool isFolderType(uint8_t type) { return type == typeFolder || type == typeMount; }

    struct Header {
        char magic[8];
        uint32_t rootLength;  // bytes of the indexed folder's path, after the header
        uint32_t folderSize;  // sizeof(Folder)
        uint64_t entryCount;  // the indexed folder itself is entry 0
        uint64_t folderCount;
        uint64_t namesSize;
        uint64_t foldedSize;
        uint64_t blockCount;
        uint32_t rowBits;  // the rows are 2^rowBits (at most kRowBits)
        uint32_t checksum;  // of every byte after the header: checksumOf()
        int64_t builtAtNs;
    };
    // A folder the walk went into, in the order of its entry.
    struct Folder {
        uint32_t entry;
        uint32_t firstChild;
        uint32_t childCount;  // its entries are [firstChild, firstChild + childCount)
        uint32_t contentsEnd;  // everything below it is [firstChild, contentsEnd)
        int64_t modifiedNs;
        int64_t changedNs;  // its change time when it was listed
        uint64_t inode;
        uint8_t listed;  // 1 when its entries are in the index (it could be read)
        uint8_t pad[7];
    };
    static_assert(sizeof(Header) == 72 && sizeof(Folder) == 48);
    static_assert(offsetof(Header, checksum) == 60);

    // Where each part starts in a file of this shape, each aligned to 8 bytes; `end` is the
    // file's size. Written and read by this one function.
    struct Layout {
        uint64_t root, parents, nameEnds, foldedEnds, types, sizes, modified, folders, blockStarts, rows, rowBytes, names, folded, end;
    };
    static Layout layout(uint64_t rootLength, uint64_t entryCount, uint64_t folderCount, uint64_t blockCount, uint32_t rowBits,
                         uint64_t namesSize, uint64_t foldedSize);
    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr uint32_t kRowBits = 16;
    // The row, of 2^bits, of three bytes of a folded name.
    static uint32_t rowOf(const char* three, uint32_t bits) {
        const uint32_t v = uint32_t(uint8_t(three[0])) | uint32_t(uint8_t(three[1])) << 8 | uint32_t(uint8_t(three[2])) << 16;
        return bits == 0 ? 0 : (v * 2654435761u) >> (32 - bits);
    }

    // Where the header keeps the checksum of the bytes after it (the low half of their XXH3 hash).
    static constexpr size_t kChecksumOffset = 60;

    // The fewest bytes of the file on the disk per entry it claims.
    static constexpr uint64_t kMinBytesPerEntry = 4;
    // The index in `path`: opened without following a link and without blocking, checked to be
    // a regular file, mapped read-only. Nothing when its parts do not fit, or when it claims more
    // entries than the space it takes on the disk can hold.
    static std::unique_ptr<SearchIndex> open(const std::string& path);
    // The same on bytes in memory (which must outlive the index).
    static std::unique_ptr<SearchIndex> fromBytes(std::string_view bytes);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Whether every byte after the header is as written. Reads the whole file, a stretch at a
    // time, letting go of each stretch's pages once it is read.
    bool verify() const;

    const std::string_view root() const { return root_; }
    int64_t builtAtNs() const { return header_.builtAtNs; }
    // The checksum the header keeps, which names this index among the ones made before it.
    uint32_t checksum() const { return header_.checksum; }
    uint32_t size() const { return count_; }
    uint32_t folderCount() const { return folderCount_; }

    // Entry `i`'s parent, always lower than `i`; kNone for entry 0 and for a broken link.
    uint32_t parent(uint32_t i) const {
        const uint32_t p = i < count_ ? parents_[i] : kNone;
        return p < i ? p : kNone;
    }
    uint8_t type(uint32_t i) const { return i < count_ ? types_[i] : 0; }
    int64_t fileSize(uint32_t i) const { return i < count_ ? sizes_[i] : 0; }
    int64_t modifiedNs(uint32_t i) const { return i < count_ ? modified_[i] : 0; }
    // Empty for an entry out of range or whose offsets do not fit.
    std::string_view name(uint32_t i) const { return slice(names_, nameEnds_, header_.namesSize, i, 0); }
    std::string_view folded(uint32_t i) const { return slice(folded_, foldedEnds_, header_.foldedSize, i, 1); }

    // The folder record of entry `i`, when the walk went into it and its record fits.
    const Folder* folder(uint32_t entry) const;
    const Folder* folderAt(uint32_t f) const;
    // The entry record `f` names, checked or not (for stepping through the records of a run).
    uint32_t folderEntry(uint32_t f) const { return f < folderCount_ ? folders_[f].entry : kNone; }
    // The first folder record whose entry is `entry` or after it (folderCount() when none is).
    uint32_t firstFolderFrom(uint32_t entry) const;
    // The same, looked for from record `from` on in steps that double, for an entry whose record
    // lies a little after `from`: the records of a folder's subfolders, from its own record.
    uint32_t firstFolderFrom(uint32_t entry, uint32_t from) const;
    // The place in the table of folder record `f`, one of this index's.
    uint32_t recordOf(const Folder* f) const { return uint32_t(f - folders_); }
    // The record of entry `entry`, looked for from record `cursor` on, which it leaves at the
    // first record whose entry is not below `entry`: for asking about entries in rising order.
    const Folder* folderFrom(uint32_t& cursor, uint32_t entry) const {
        while (cursor < folderCount_ && folders_[cursor].entry < entry) ++cursor;
        return cursor < folderCount_ && folders_[cursor].entry == entry ? folderAt(cursor) : nullptr;
    }
    // The entry called `name` in folder entry `folder`, if it is listed there.
    std::optional<uint32_t> child(uint32_t folder, std::string_view name) const;
    // Appends the path of entry `i` below entry `top` (one of its ancestors), names joined by
    // '/'. False, with `out` as it was, when `top` is not an ancestor of `i`.
    bool appendRelativePath(uint32_t top, uint32_t i, std::string& out) const;

    // Entries [begin, end) as stored, for copying them at once: their names and folded names
    // as stretches of the blobs, and the columns. Nothing unless they read right: each entry a
    // name and a folded name of its own, the last folded name ending with its zero. Without
    // `checkEach`, only the stretches are checked (for entries checked before in this mapping).
    struct Run {
        std::string_view names, folded;
        const uint32_t* nameEnds;  // where each name ends, from the start of the names blob
        const uint32_t* foldedEnds;
        uint32_t nameStart, foldedStart;  // where the first one starts
        const uint8_t* types;
        const int64_t* sizes;
        const int64_t* modified;
    };
    std::optional<Run> run(uint32_t begin, uint32_t end, bool checkEach = true) const;
    // Lets go of the pages of the file read so far: they stay in the page cache and come back
    // on the next read, but no longer count as this process's memory.
    void releasePages() const;

    // The folded names of entries [begin, end) as one stretch of the blob (each name followed by
    // a zero byte), and the entry holding byte `at` of it. Nothing when the offsets do not fit.
    std::string_view foldedRun(uint32_t begin, uint32_t end) const;
    std::optional<uint32_t> entryAtFolded(const char* at, uint32_t begin, uint32_t end) const;
    // The blocks that may hold `word` somewhere in a name (every block for a word shorter than
    // three bytes), each as its run of entries, clipped to [begin, end).
    std::vector<std::pair<uint32_t, uint32_t>> blocksHolding(std::string_view word, uint32_t begin, uint32_t end) const;

private:
    SearchIndex() = default;
    bool check(std::string_view bytes);
    // Entry i's bytes in `blob`: from the end of entry i-1 to its own end, less `trailer` bytes.
    std::string_view slice(const char* blob, const uint32_t* ends, uint64_t blobSize, uint32_t i, uint32_t trailer) const {
        if (i >= count_) return {};
        const uint32_t from = i == 0 ? 0 : ends[i - 1], to = ends[i];
        if (from > to || to > blobSize || to - from < trailer) return {};
        return {blob + from, to - from - trailer};
    }
    uint32_t foldedStart(uint32_t i) const { return i == 0 ? 0 : foldedEnds_[i - 1]; }

    std::string_view bytes_;
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    Header header_{};
    std::string_view root_;
    uint32_t count_ = 0;
    uint32_t folderCount_ = 0;
    const uint32_t* parents_ = nullptr;
    const uint32_t* nameEnds_ = nullptr;
    const uint32_t* foldedEnds_ = nullptr;
    const uint8_t* types_ = nullptr;
    const int64_t* sizes_ = nullptr;
    const int64_t* modified_ = nullptr;
    const Folder* folders_ = nullptr;
    uint32_t blockCount_ = 0;
    const uint32_t* blockStarts_ = nullptr;
    const uint8_t* rows_ = nullptr;
    size_t rowBytes_ = 0;
    const char* names_ = nullptr;
    const char* folded_ = nullptr;
};

}  // namespace kestrova
