/*
 * Reads, checks and writes the small file of names added and removed beside a search index, and
 * answers whether an index entry is gone. read() takes the whole file, checks its header against
 * the index it is read with, its size and the body's checksum, then checks each removed and added
 * entry before keeping it. It then turns each removed entry and everything the index holds below
 * it into merged runs, which removes() and removesAnyIn() search by halving. write() lays out the
 * same bytes, and outdatedBy() reads only the header.
 */
#include "finder/SearchIndexChanges.h"

#include "finder/IndexFiles.h"
#include "finder/IndexPaths.h"
#include "finder/SearchIndex.h"
#include "platform/DurableFile.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kestrova {

namespace {

// The tag each such file starts with; read() compares it as part of the whole header, outdatedBy()
// on its own.
constexpr char kMagic[8] = {'K', 'S', 'I', 'C', 'H', 'G', '0', '1'};

struct Header {
    char magic[8];
    uint32_t indexChecksum;
    uint32_t bodyChecksum;  // the low half of the XXH3 hash of every byte after the header
    int64_t indexBuiltAtNs;
    uint64_t indexEntryCount;
    uint32_t removedCount;
    uint32_t addedCount;
    uint32_t namesSize;
    uint32_t foldedSize;
};
// An added entry as stored; its name and folded name follow in two blobs, in the same order.
struct Record {
    uint32_t parent;
    uint32_t nameLength;
    uint32_t foldedLength;
    uint8_t type;
    uint8_t pad[3];
    int64_t size;
    int64_t modifiedNs;
};
// The file's layout rests on these sizes with no padding: 8+4+4+8+8+4+4+4+4 bytes of header,
// 4+4+4+1+3+8+8 of record.
static_assert(sizeof(Header) == 48 && sizeof(Record) == 32);

// Only the fields that tie the file to one index; the counts, sizes and body checksum are left
// zero for the caller to fill in.
Header headerOf(const SearchIndex& index) {
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof h.magic);
    h.indexChecksum = index.checksum();
    h.indexBuiltAtNs = index.builtAtNs();
    h.indexEntryCount = index.size();
    return h;
}

// Only the low 32 bits of the 64-bit hash are kept, as the header holds them.
uint32_t checksumOf(std::string_view body) { return uint32_t(XXH3_64bits(body.data(), body.size())); }

// The whole regular file at `path`, of at most `limit` bytes, read without following a link or
// waiting on a pipe.
std::optional<std::string> readWhole(const std::string& path, uint64_t limit) {
    std::string why;
    const UniqueFd fd = IndexFiles::openRegular(path, O_RDONLY, why);
    struct stat st {};
    // A file larger than `limit` is refused before anything is allocated for it.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || uint64_t(st.st_size) > limit) return std::nullopt;
    std::string all(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < all.size()) {
        const ssize_t n = ::read(fd.get(), all.data() + done, all.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read that returns nothing before `st_size` bytes came means the file shrank meanwhile;
        // it is refused rather than returned short.
        if (n <= 0) return std::nullopt;
        done += size_t(n);
    }
    return all;
}

bool isFolder(uint8_t type) { return type == SearchIndex::typeFolder; }

}  // namespace

uint64_t SearchIndexChanges::bytesFor(const std::vector<uint32_t>& removed, const std::vector<Added>& added) {
    uint64_t bytes = sizeof(Header) + removed.size() * 4 + added.size() * sizeof(Record);
    for (const Added& a : added) bytes += a.name.size() + a.folded.size();
    return bytes;
}

// 16 MiB plus 64 bytes per index entry: for an index of 1,000,000 entries, 16,777,216 + 64,000,000
// = 80,777,216 bytes.
uint64_t SearchIndexChanges::largestFor(const SearchIndex& index) {
    return (uint64_t(16) << 20) + uint64_t(index.size()) * 64;
}

std::optional<SearchIndexChanges> SearchIndexChanges::read(const std::string& path, const SearchIndex& index) {
    const auto bytes = readWhole(path, largestFor(index));
    if (!bytes || bytes->size() < sizeof(Header)) return std::nullopt;
    Header h;
    std::memcpy(&h, bytes->data(), sizeof h);
    // The expected header takes the file's own counts and body checksum, so the comparison below
    // demands only the tag and this index's checksum, build time and entry count.
    Header expected = headerOf(index);
    expected.bodyChecksum = h.bodyChecksum;
    expected.removedCount = h.removedCount;
    expected.addedCount = h.addedCount;
    expected.namesSize = h.namesSize;
    expected.foldedSize = h.foldedSize;
    // Counted in 64 bits, so that counts near 2^32 cannot wrap round and match a short file.
    const uint64_t size = sizeof(Header) + uint64_t(h.removedCount) * 4 + uint64_t(h.addedCount) * sizeof(Record) + h.namesSize + h.foldedSize;
    const std::string_view body = std::string_view(*bytes).substr(sizeof(Header));
    if (std::memcmp(&h, &expected, sizeof h) != 0 || bytes->size() != size || checksumOf(body) != h.bodyChecksum) return std::nullopt;

    SearchIndexChanges c;
    const char* at = body.data();
    c.removed_.resize(h.removedCount);
    if (h.removedCount > 0) std::memcpy(c.removed_.data(), at, size_t(h.removedCount) * 4);
    at += size_t(h.removedCount) * 4;
    // Entry 0 is the indexed folder and can never be removed; the strict rise also refuses
    // duplicates.
    for (size_t k = 0; k < c.removed_.size(); ++k)
        if (c.removed_[k] == 0 || c.removed_[k] >= index.size() || (k > 0 && c.removed_[k] <= c.removed_[k - 1])) return std::nullopt;
    const char* names = at + size_t(h.addedCount) * sizeof(Record);
    const char* folded = names + h.namesSize;
    uint64_t nameAt = 0, foldedAt = 0;
    c.added_.reserve(h.addedCount);
    for (uint32_t k = 0; k < h.addedCount; ++k) {
        Record r;
        std::memcpy(&r, at + size_t(k) * sizeof(Record), sizeof r);
        // A length running past its blob is refused before any name is copied out of it.
        if (nameAt + r.nameLength > h.namesSize || foldedAt + r.foldedLength > h.foldedSize) return std::nullopt;
        Added a{r.parent, r.type, r.size, r.modifiedNs, std::string(names + nameAt, r.nameLength), std::string(folded + foldedAt, r.foldedLength)};
        nameAt += r.nameLength;
        foldedAt += r.foldedLength;
        // An added parent must be an earlier added folder; otherwise it must be a folder of the
        // index that has a folder record.
        const bool parentFits = (a.parent & kAddedParent) ? (a.parent & ~kAddedParent) < k && isFolder(c.added_[a.parent & ~kAddedParent].type)
                                                          : a.parent < index.size() && isFolder(index.type(a.parent)) && index.folder(a.parent);
        if (!parentFits || a.type < SearchIndex::typeFolder || a.type > SearchIndex::typeMount || !IndexPaths::printableName(a.name) ||
            a.folded.find('\0') != std::string::npos)
            return std::nullopt;
        c.added_.push_back(std::move(a));
    }
    // Every byte of both blobs must belong to some name, so no trailing bytes pass.
    if (nameAt != h.namesSize || foldedAt != h.foldedSize) return std::nullopt;
    // Each removed entry goes with everything the index holds below it.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const uint32_t r : c.removed_) {
        runs.emplace_back(r, r + 1);
        if (const SearchIndex::Folder* f = index.folder(r); f && f->firstChild < f->contentsEnd) runs.emplace_back(f->firstChild, f->contentsEnd);
    }
    std::sort(runs.begin(), runs.end());
    for (const auto& run : runs) {
        // Runs that overlap or touch are merged: removed 5 with contents [9, 20), and removed 9,
        // give (5,6), (9,10), (9,20), which become (5,6) and (9,20).
        if (!c.runs_.empty() && run.first <= c.runs_.back().second) c.runs_.back().second = std::max(c.runs_.back().second, run.second);
        else c.runs_.push_back(run);
    }
    return c;
}

bool SearchIndexChanges::outdatedBy(const std::string& path, const SearchIndex& index) {
    struct stat st {};
    // No file means nothing is missing from the index; any other failure of lstat counts as not
    // outdated.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    std::string why;
    const UniqueFd fd = IndexFiles::openRegular(path, O_RDONLY, why);
    Header h;
    // A file that cannot be opened as a regular file, is short, or lacks the tag is not taken as
    // outdated.
    if (!fd.valid() || ::pread(fd.get(), &h, sizeof h, 0) != ssize_t(sizeof h) || std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return false;
    return h.indexBuiltAtNs < index.builtAtNs();
}

bool SearchIndexChanges::write(const std::string& path, const SearchIndex& index, const std::vector<uint32_t>& removed,
                               const std::vector<Added>& added) {
    // Room for the header is left first; the header is copied in at the end, once the checksum of
    // everything after it is known.
    std::string bytes(sizeof(Header), '\0');
    bytes.reserve(size_t(bytesFor(removed, added)));
    Header h = headerOf(index);
    h.removedCount = uint32_t(removed.size());
    h.addedCount = uint32_t(added.size());
    if (!removed.empty()) bytes.append(reinterpret_cast<const char*>(removed.data()), removed.size() * 4);
    std::string names, folded;
    for (const Added& a : added) {
        Record r{a.parent, uint32_t(a.name.size()), uint32_t(a.folded.size()), a.type, {}, a.size, a.modifiedNs};
        bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        names += a.name;
        folded += a.folded;
    }
    h.namesSize = uint32_t(names.size());
    h.foldedSize = uint32_t(folded.size());
    bytes += names;
    bytes += folded;
    h.bodyChecksum = checksumOf(std::string_view(bytes).substr(sizeof(Header)));
    std::memcpy(bytes.data(), &h, sizeof h);
    // Most refreshes find what the last one found: nothing to write then.
    if (readWhole(path, bytes.size()) == bytes) return true;
    // Named like an unfinished index, so that what a refresh cut short leaves goes with the next.
    DurableFile::Options options;
    options.newFileMode = 0600;
    options.followLink = false;
    options.temporaryName = "search-index.new-changes-" + std::to_string(::getpid());
    DurableFile file(path, options);
    // The new file is written under the temporary name and renamed over `path` by commit(); any
    // failing step returns false.
    return file.open() && file.append(bytes) && ::fchmod(file.fd(), 0600) == 0 && file.commit();
}

bool SearchIndexChanges::removesAnyIn(uint32_t begin, uint32_t end) const {
    // The first run that ends after `begin`; the runs are apart and rising.
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), begin, [](uint32_t e, const auto& r) { return e < r.second; });
    return run != runs_.end() && run->first < end;
}

bool SearchIndexChanges::removes(uint32_t i) const {
    // The last run starting at or before `i` is the only one that can hold it: for i = 12 that is
    // (9,20), and 12 < 20.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), i, [](uint32_t e, const auto& run) { return e < run.first; });
    return after != runs_.begin() && i < std::prev(after)->second;
}

}  // namespace kestrova
