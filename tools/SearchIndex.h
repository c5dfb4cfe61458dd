#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The whole-computer search index as stored: a header, fixed-size records of every entry under
// the indexed folder in breadth-first order (a folder's entries side by side, every parent
// before its children), then the raw names and the names folded for case and diacritics.
// The file is read as untrusted bytes: every count, offset and link between records is checked
// once when it is opened, so that reading it afterwards stays inside it and walks no cycle.
class SearchIndex {
public:
    static constexpr char kMagic[8] = {'K', 'S', 'I', 'D', 'X', '0', '0', '1'};
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;

    enum Type : uint8_t { typeFolder = 1, typeFile = 2, typeLink = 3, typeOther = 4 };

    struct Header {
        char magic[8];
        uint32_t recordSize;
        uint32_t rootLength;  // bytes of the indexed folder's path, after the header
        uint64_t recordCount;
        uint64_t namesSize;
        uint64_t foldedSize;
        int64_t builtAtNs;
    };
    struct Record {
        uint32_t parent;  // kNoParent for the first record, the indexed folder itself
        uint32_t firstChild;
        uint32_t childCount;  // entries listed in this folder (0 for the rest)
        uint32_t nameOffset;
        uint32_t foldedOffset;
        uint16_t nameLength;
        uint16_t foldedLength;
        uint8_t type;
        uint8_t listed;  // 1 when the folder's entries are in the index (not a skipped folder)
        uint8_t pad[6];
        int64_t size;
        int64_t modifiedNs;
        int64_t changedNs;  // a folder's change time when it was listed
        uint64_t inode;
    };
    static_assert(sizeof(Header) == 48 && sizeof(Record) == 64);

    // The index in `path`: opened without following a link and without blocking, checked to be
    // a regular file, mapped read-only and checked whole. Nothing when any check fails.
    static std::unique_ptr<SearchIndex> open(const std::string& path);
    // The same checks on bytes in memory (which must outlive the index).
    static std::unique_ptr<SearchIndex> fromBytes(std::string_view bytes);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    const std::string_view root() const { return root_; }
    int64_t builtAtNs() const { return header_.builtAtNs; }
    uint32_t size() const { return count_; }
    const Record& record(uint32_t i) const { return records_[i]; }
    std::string_view name(uint32_t i) const { return {names_ + records_[i].nameOffset, records_[i].nameLength}; }
    std::string_view folded(uint32_t i) const { return {folded_ + records_[i].foldedOffset, records_[i].foldedLength}; }
    // The entry called `name` in folder `folder`, if it is listed there.
    std::optional<uint32_t> child(uint32_t folder, std::string_view name) const;
    // Appends the path of entry `i` below entry `top` (one of its ancestors): names joined by '/'.
    void appendRelativePath(uint32_t top, uint32_t i, std::string& out) const;

private:
    SearchIndex() = default;
    bool check(std::string_view bytes);

    void* map_ = nullptr;
    size_t mapSize_ = 0;
    Header header_{};
    std::string_view root_;
    const Record* records_ = nullptr;
    uint32_t count_ = 0;
    const char* names_ = nullptr;
    const char* folded_ = nullptr;
};

}  // namespace kestrova
