#include "finder/SearchIndex.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Header-only: the helper links no more libraries for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kestrova {

namespace {

uint64_t roundUp8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

}  // namespace

SearchIndex::Layout SearchIndex::layout(uint64_t rootLength, uint64_t entryCount, uint64_t folderCount, uint64_t blockCount,
                                        uint32_t rowBits, uint64_t namesSize, uint64_t foldedSize) {
    // Callers bound every count far below 2^40, so that no sum here can wrap.
    Layout l{};
    l.root = sizeof(Header);
    l.parents = roundUp8(l.root + rootLength);
    l.nameEnds = roundUp8(l.parents + 4 * entryCount);
    l.foldedEnds = roundUp8(l.nameEnds + 4 * entryCount);
    l.types = roundUp8(l.foldedEnds + 4 * entryCount);
    l.sizes = roundUp8(l.types + entryCount);
    l.modified = l.sizes + 8 * entryCount;
    l.folders = l.modified + 8 * entryCount;
    l.blockStarts = l.folders + sizeof(Folder) * folderCount;
    l.rows = roundUp8(l.blockStarts + 4 * (blockCount + 1));
    l.rowBytes = roundUp8((blockCount + 7) / 8);
    l.names = l.rows + (l.rowBytes << rowBits);
    l.folded = l.names + namesSize;
    l.end = l.folded + foldedSize;
    return l;
}

std::unique_ptr<SearchIndex> SearchIndex::open(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat st {};
    Header header{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < off_t(sizeof(Header)) ||
        ::pread(fd.get(), &header, sizeof header, 0) != ssize_t(sizeof header) ||
        // Each entry takes some 30 bytes and more of the file (compressed by the file system,
        // still many more than kMinBytesPerEntry), so a file mostly of holes cannot claim more
        // entries than it holds, and a query of it costs what the file takes on the disk. (Some
        // file systems tell no allocated size: their zero says nothing.)
        (st.st_blocks > 0 && header.entryCount > uint64_t(st.st_blocks) * 512 / kMinBytesPerEntry))
        return nullptr;
    // Not read ahead as a whole: a query reads the folded names of its scope and little else.
    void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED) return nullptr;
    std::unique_ptr<SearchIndex> index(new SearchIndex);
    index->map_ = map;
    index->mapSize_ = size_t(st.st_size);
    if (!index->check(std::string_view(static_cast<const char*>(map), size_t(st.st_size)))) return nullptr;
    return index;
}

std::unique_ptr<SearchIndex> SearchIndex::fromBytes(std::string_view bytes) {
    std::unique_ptr<SearchIndex> index(new SearchIndex);
    if (!index->check(bytes)) return nullptr;
    return index;
}

SearchIndex::~SearchIndex() {
    if (map_) ::munmap(map_, mapSize_);
}

bool SearchIndex::check(std::string_view bytes) {
    // Columns are read in place: the bytes must be aligned for them.
    if (bytes.size() < sizeof(Header) || reinterpret_cast<uintptr_t>(bytes.data()) % 8 != 0) return false;
    std::memcpy(&header_, bytes.data(), sizeof(Header));
    if (std::memcmp(header_.magic, kMagic, sizeof kMagic) != 0 || header_.folderSize != sizeof(Folder)) return false;
    constexpr uint64_t kLimit = uint64_t(1) << 32;
    if (header_.entryCount == 0 || header_.entryCount >= kNone || header_.folderCount > header_.entryCount ||
        header_.blockCount == 0 || header_.blockCount > header_.entryCount || header_.rowBits > kRowBits ||
        header_.rootLength == 0 || header_.rootLength > 1 << 20 || header_.namesSize >= kLimit || header_.foldedSize >= kLimit)
        return false;
    const Layout l = layout(header_.rootLength, header_.entryCount, header_.folderCount, header_.blockCount, header_.rowBits, header_.namesSize,
                            header_.foldedSize);
    if (l.end != bytes.size()) return false;
    // The header's sizes must be the parts' own: where the last name and folded name end, and
    // the run of entries the blocks cover. (A file of zeros with a header that fits is refused.)
    auto at32 = [&](uint64_t offset, uint64_t i) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset + 4 * i, 4);
        return v;
    };
    const uint64_t last = header_.entryCount - 1;
    if (at32(l.nameEnds, last) != header_.namesSize || at32(l.foldedEnds, last) != header_.foldedSize ||
        at32(l.blockStarts, 0) != 0 || at32(l.blockStarts, header_.blockCount) != header_.entryCount)
        return false;
    bytes_ = bytes;
    root_ = bytes.substr(l.root, header_.rootLength);
    if (root_.front() != '/' || root_.find('\0') != std::string_view::npos) return false;
    const char* base = bytes.data();
    count_ = uint32_t(header_.entryCount);
    folderCount_ = uint32_t(header_.folderCount);
    parents_ = reinterpret_cast<const uint32_t*>(base + l.parents);
    nameEnds_ = reinterpret_cast<const uint32_t*>(base + l.nameEnds);
    foldedEnds_ = reinterpret_cast<const uint32_t*>(base + l.foldedEnds);
    types_ = reinterpret_cast<const uint8_t*>(base + l.types);
    sizes_ = reinterpret_cast<const int64_t*>(base + l.sizes);
    modified_ = reinterpret_cast<const int64_t*>(base + l.modified);
    folders_ = reinterpret_cast<const Folder*>(base + l.folders);
    blockCount_ = uint32_t(header_.blockCount);
    blockStarts_ = reinterpret_cast<const uint32_t*>(base + l.blockStarts);
    rows_ = reinterpret_cast<const uint8_t*>(base + l.rows);
    rowBytes_ = size_t(l.rowBytes);
    names_ = base + l.names;
    folded_ = base + l.folded;
    // The indexed folder must be a folder the walk went into.
    const Folder* top = folder(0);
    return top && types_[0] == typeFolder;
}

const SearchIndex::Folder* SearchIndex::folderAt(uint32_t f) const {
    if (f >= folderCount_) return nullptr;
    const Folder& r = folders_[f];
    // Its entries and contents lie after it and inside the index.
    if (r.entry >= count_ || r.firstChild > r.contentsEnd || r.contentsEnd > count_ || r.childCount > r.contentsEnd - r.firstChild ||
        (r.childCount > 0 && r.firstChild <= r.entry))
        return nullptr;
    return &r;
}

uint32_t SearchIndex::firstFolderFrom(uint32_t entry) const {
    // Folders are in the order of their entries.
    uint32_t low = 0, high = folderCount_;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (folders_[mid].entry < entry) low = mid + 1;
        else high = mid;
    }
    return low;
}

uint32_t SearchIndex::firstFolderFrom(uint32_t entry, uint32_t from) const {
    // The records before `from` must all come before `entry` (a damaged table may say otherwise).
    if (from > folderCount_ || (from > 0 && folders_[from - 1].entry >= entry)) return firstFolderFrom(entry);
    // Each record before `low` comes before `entry`; the one at `high` (or the end) does not.
    uint64_t low = from, high = from;
    for (uint64_t step = 1; high < folderCount_ && folders_[high].entry < entry; step *= 2) {
        low = high + 1;
        high = std::min<uint64_t>(low + step, folderCount_);
    }
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (folders_[mid].entry < entry) low = mid + 1;
        else high = mid;
    }
    return uint32_t(low);
}

const SearchIndex::Folder* SearchIndex::folder(uint32_t entry) const {
    const uint32_t f = firstFolderFrom(entry);
    if (f >= folderCount_ || folders_[f].entry != entry) return nullptr;
    return folderAt(f);
}

std::optional<uint32_t> SearchIndex::child(uint32_t folderEntry, std::string_view childName) const {
    const Folder* f = folder(folderEntry);
    if (!f) return std::nullopt;
    for (uint32_t c = f->firstChild; c < f->firstChild + f->childCount; ++c)
        if (name(c) == childName) return c;
    return std::nullopt;
}

bool SearchIndex::appendRelativePath(uint32_t top, uint32_t i, std::string& out) const {
    // Most paths are short: the chain up is kept on the stack, a deep one on the heap.
    uint32_t small[64];
    std::vector<uint32_t> large;
    size_t depth = 0;
    uint32_t at = i;
    for (; at != top && at != kNone; at = parent(at)) {
        if (depth < std::size(small)) small[depth] = at;
        else {
            if (large.empty()) large.assign(small, small + depth);
            large.push_back(at);
        }
        ++depth;
    }
    if (at != top) return false;
    const uint32_t* chain = large.empty() ? small : large.data();
    for (size_t k = depth; k-- > 0;) {
        out.append(name(chain[k]));
        if (k > 0) out.push_back('/');
    }
    return true;
}

std::string_view SearchIndex::foldedRun(uint32_t begin, uint32_t end) const {
    if (begin > end || end > count_ || begin == end) return {};
    const uint32_t from = foldedStart(begin), to = foldedStart(end);
    if (from > to || to > header_.foldedSize) return {};
    return {folded_ + from, to - from};
}

std::optional<SearchIndex::Run> SearchIndex::run(uint32_t begin, uint32_t end, bool checkEach) const {
    if (begin >= end || end > count_ || begin == 0) return std::nullopt;
    Run r{};
    r.nameStart = nameEnds_[begin - 1];
    r.foldedStart = foldedEnds_[begin - 1];
    const uint32_t name = nameEnds_[end - 1], folded = foldedEnds_[end - 1];
    if (name <= r.nameStart || folded <= r.foldedStart || name > header_.namesSize || folded > header_.foldedSize ||
        folded_[folded - 1] != '\0')
        return std::nullopt;
    if (checkEach) {
        // Every entry has a name and a folded name of its own, which also keeps each stretch
        // inside the run's; counted without a branch, so that it runs at the speed of memory.
        uint32_t bad = 0;
        for (uint32_t i = begin; i < end; ++i) bad |= uint32_t(nameEnds_[i] <= nameEnds_[i - 1]) | uint32_t(foldedEnds_[i] <= foldedEnds_[i - 1]);
        if (bad) return std::nullopt;
    }
    r.names = {names_ + r.nameStart, name - r.nameStart};
    r.folded = {folded_ + r.foldedStart, folded - r.foldedStart};
    r.nameEnds = nameEnds_ + begin;
    r.foldedEnds = foldedEnds_ + begin;
    r.types = types_ + begin;
    r.sizes = sizes_ + begin;
    r.modified = modified_ + begin;
    return r;
}

bool SearchIndex::verify() const {
    XXH3_state_t* state = XXH3_createState();
    if (!state) return false;
    XXH3_64bits_reset(state);
    constexpr size_t kStretch = 8 << 20;
    const std::string_view body = bytes_.substr(sizeof(Header));
    for (size_t at = 0; at < body.size(); at += kStretch) {
        const std::string_view part = body.substr(at, kStretch);
        XXH3_64bits_update(state, part.data(), part.size());
        if (map_) {
            // Whole pages only, inside the part just read.
            const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
            const uintptr_t from = (uintptr_t(part.data()) + page - 1) & ~(page - 1);
            const uintptr_t to = (uintptr_t(part.data()) + part.size()) & ~(page - 1);
            if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
        }
    }
    const uint32_t sum = uint32_t(XXH3_64bits_digest(state));
    XXH3_freeState(state);
    return sum == header_.checksum;
}

void SearchIndex::releasePages() const {
    if (map_) ::madvise(map_, mapSize_, MADV_DONTNEED);
}

std::optional<uint32_t> SearchIndex::entryAtFolded(const char* at, uint32_t begin, uint32_t end) const {
    if (at < folded_ || uint64_t(at - folded_) >= header_.foldedSize || end > count_) return std::nullopt;
    const uint32_t pos = uint32_t(at - folded_);
    // The first entry whose folded name ends after `at`, looked for in steps that double from
    // `begin`: a scan asks for places one after another, and this keeps to the pages near them.
    uint32_t low = begin, high = end;
    for (uint32_t step = 1; low < end;) {
        const uint32_t probe = end - low > step ? low + step : end;
        if (probe == end || foldedEnds_[probe - 1] > pos) {
            high = probe;
            break;
        }
        low = probe;
        step *= 2;
    }
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (foldedEnds_[mid] <= pos) low = mid + 1;
        else high = mid;
    }
    if (low >= end || foldedStart(low) > pos || foldedEnds_[low] <= pos) return std::nullopt;
    return low;
}

std::vector<std::pair<uint32_t, uint32_t>> SearchIndex::blocksHolding(std::string_view word, uint32_t begin, uint32_t end) const {
    // The rows of the word's groups of three, and of it all the bytes of the blocks it lies in.
    std::vector<const uint8_t*> rows;
    for (size_t k = 0; k + 3 <= word.size(); ++k) rows.push_back(rows_ + size_t(rowOf(word.data() + k, header_.rowBits)) * rowBytes_);
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    // Blocks are in the order of their entries: only those around [begin, end) are looked at.
    uint32_t low = 0, high = blockCount_;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (blockStarts_[mid + 1] <= begin) low = mid + 1;
        else high = mid;
    }
    for (uint32_t b = low; b < blockCount_; ++b) {
        const uint32_t from = std::max(blockStarts_[b], begin), to = std::min(blockStarts_[b + 1], end);
        if (blockStarts_[b] >= end) break;
        if (from >= to) continue;
        bool all = true;
        for (const uint8_t* row : rows)
            if (!(row[b / 8] & (1u << (b % 8)))) {
                all = false;
                break;
            }
        if (!all) continue;
        if (!blocks.empty() && blocks.back().second == from) blocks.back().second = to;
        else blocks.emplace_back(from, to);
    }
    return blocks;
}

}  // namespace kestrova
