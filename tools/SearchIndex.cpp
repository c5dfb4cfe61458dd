/*
 * Opens the search index by mapping its file read-only, or wraps bytes already in memory, and
 * validates the whole layout in check() before anything reads it. check() copies the header and
 * sets the pointers to the root path, the records and the two name blobs. child() and
 * appendRelativePath() then rely on its proven bounds and on every parent preceding its children.
 */
#include "SearchIndex.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova {

namespace {

size_t roundUp8(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

std::unique_ptr<SearchIndex> SearchIndex::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(Header))) {
        ::close(fd);
        return nullptr;
    }
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    // map_ is set before the check, so an index that fails and is dropped on return still unmaps
    // the file.
    std::unique_ptr<SearchIndex> index(new SearchIndex);
    index->map_ = map;
    index->mapSize_ = size_t(st.st_size);
    if (!index->check(std::string_view(static_cast<const char*>(map), size_t(st.st_size)))) return nullptr;
    return index;
}

// map_ stays null, so the destructor unmaps nothing, and the caller keeps the bytes.
std::unique_ptr<SearchIndex> SearchIndex::fromBytes(std::string_view bytes) {
    std::unique_ptr<SearchIndex> index(new SearchIndex);
    if (!index->check(bytes)) return nullptr;
    return index;
}

SearchIndex::~SearchIndex() {
    if (map_) ::munmap(map_, mapSize_);
}

bool SearchIndex::check(std::string_view bytes) {
    // Records are read in place: the bytes must be aligned for them.
    if (bytes.size() < sizeof(Header) || reinterpret_cast<uintptr_t>(bytes.data()) % alignof(Record) != 0) return false;
    std::memcpy(&header_, bytes.data(), sizeof(Header));
    if (std::memcmp(header_.magic, kMagic, sizeof kMagic) != 0 || header_.recordSize != sizeof(Record)) return false;
    // A count below kNoParent keeps every record number within uint32_t and distinct from the
    // no-parent mark. It also lets the record bytes below fit in uint64_t.
    if (header_.recordCount == 0 || header_.recordCount >= kNoParent || header_.rootLength == 0 || header_.rootLength > 1 << 20)
        return false;
    const size_t rootAt = sizeof(Header);
    // For example, a 5-byte root ends at byte 53, so the records start at 56 and stay 8-byte
    // aligned.
    const size_t recordsAt = roundUp8(rootAt + header_.rootLength);
    const uint64_t recordBytes = header_.recordCount * sizeof(Record);
    // Each part fits in the file, checked so that no sum can wrap.
    if (recordsAt > bytes.size() || recordBytes > bytes.size() - recordsAt) return false;
    const size_t namesAt = recordsAt + size_t(recordBytes);
    if (header_.namesSize > bytes.size() - namesAt) return false;
    const size_t foldedAt = namesAt + size_t(header_.namesSize);
    // The folded blob must end exactly at the end of the bytes, so no trailing data is allowed.
    if (header_.foldedSize != bytes.size() - foldedAt) return false;

    root_ = bytes.substr(rootAt, header_.rootLength);
    if (root_.front() != '/' || root_.find('\0') != std::string_view::npos) return false;
    records_ = reinterpret_cast<const Record*>(bytes.data() + recordsAt);
    count_ = uint32_t(header_.recordCount);
    names_ = bytes.data() + namesAt;
    folded_ = bytes.data() + foldedAt;

    // Every record: names inside their blobs, a parent before it that lists it, and a folder's
    // entries right where it says. With parents always earlier, no walk up the tree can loop.
    uint32_t expectedNext = 1;  // children come folder after folder, in order
    for (uint32_t i = 0; i < count_; ++i) {
        const Record& r = records_[i];
        // Widened to 64 bits so that offset plus length cannot wrap.
        if (uint64_t(r.nameOffset) + r.nameLength > header_.namesSize) return false;
        if (uint64_t(r.foldedOffset) + r.foldedLength > header_.foldedSize) return false;
        if (r.type < typeFolder || r.type > typeOther) return false;
        if (i == 0) {
            if (r.parent != kNoParent || r.type != typeFolder) return false;
        } else {
            if (r.parent >= i) return false;
            const Record& p = records_[r.parent];
            if (i < p.firstChild || i - p.firstChild >= p.childCount) return false;
            const std::string_view n = name(i);
            if (n.empty() || n.find('/') != std::string_view::npos || n.find('\0') != std::string_view::npos ||
                n == "." || n == "..")
                return false;
        }
        if (r.childCount > 0) {
            if (r.type != typeFolder || !r.listed || r.firstChild != expectedNext ||
                uint64_t(r.firstChild) + r.childCount > count_)
                return false;
            // For example, if the first folder lists records 1 to 3, the next folder with entries
            // must start at 4.
            expectedNext = r.firstChild + r.childCount;
        }
    }
    // The runs cover records 1 to count - 1 with no gap, so each record after the first is listed
    // by exactly one folder.
    return expectedNext == count_;
}

// A linear scan of the folder's run, where a record with no entries gives nothing. folder must be
// below size().
std::optional<uint32_t> SearchIndex::child(uint32_t folder, std::string_view childName) const {
    const Record& f = records_[folder];
    for (uint32_t c = f.firstChild; c < f.firstChild + f.childCount; ++c)
        if (name(c) == childName) return c;
    return std::nullopt;
}

void SearchIndex::appendRelativePath(uint32_t top, uint32_t i, std::string& out) const {
    thread_local std::vector<uint32_t> chain;
    chain.clear();
    // Collected from the entry up to top but not including it, then written in reverse. If 9's
    // parent is 4 and 4's parent is 1, whose parent is top, the path is name(1)/name(4)/name(9).
    for (uint32_t at = i; at != top && at != kNoParent; at = records_[at].parent) chain.push_back(at);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) out.push_back('/');
        out.append(name(*it));
    }
}

}  // namespace kestrova
