/*
 * Reads and writes the small file of moved sizes and times kept beside a search index: a fixed
 * header tied to one index, then the updates as they lie in memory. read() takes the file whole
 * and keeps it only when its header matches the one headerOf() builds for that index, its length
 * matches its count, and its entries rise strictly inside the index. write() builds the same bytes
 * and leaves a file that already holds them untouched. between() answers ranges of entries by
 * binary search over the sorted updates.
 */
#include "finder/SearchIndexUpdates.h"

#include "finder/SearchIndex.h"
#include "platform/DurableFile.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// The whole file at `path`, read without following a link or blocking; nothing when it is not a
// regular file of at most `limit` bytes.
std::optional<std::string> readFile(const std::string& path, uint64_t limit) {
    // O_NONBLOCK keeps a FIFO at the path from stalling the open, and S_ISREG below turns it away.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit) {
        std::string all(size_t(st.st_size), '\0');
        size_t done = 0;
        while (done < all.size()) {
            const ssize_t n = ::read(fd.get(), all.data() + done, all.size() - done);
            // A read cut short by a signal is tried again; an error or an early end leaves `done`
            // short, and nothing is returned.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        if (done == all.size()) bytes = std::move(all);
    }
    return bytes;
}

SearchIndexUpdates::Header headerOf(const SearchIndex& index, size_t count, int64_t filesReadAtNs = 0, int64_t filesReadForNs = 0) {
    SearchIndexUpdates::Header h{};
    std::memcpy(h.magic, SearchIndexUpdates::kMagic, sizeof h.magic);
    h.indexChecksum = index.checksum();
    h.count = uint32_t(count);
    h.indexBuiltAtNs = index.builtAtNs();
    h.indexEntryCount = index.size();
    h.filesReadAtNs = filesReadAtNs;
    h.filesReadForNs = filesReadForNs;
    return h;
}

}  // namespace

std::optional<SearchIndexUpdates> SearchIndexUpdates::read(const std::string& path, const SearchIndex& index) {
    // No more updates than entries.
    const auto bytes = readFile(path, sizeof(Header) + uint64_t(index.size()) * sizeof(Update));
    if (!bytes || bytes->size() < sizeof(Header)) return std::nullopt;
    Header h;
    std::memcpy(&h, bytes->data(), sizeof h);
    // The expected header takes the file's own count and read times, so the compare tests only the
    // magic, checksum, build time and entry count against `index`.
    const Header expected = headerOf(index, h.count, h.filesReadAtNs, h.filesReadForNs);
    // A count of 2 needs exactly 48 + 2 * 24 = 96 bytes; a negative duration is refused too.
    if (std::memcmp(&h, &expected, sizeof h) != 0 || h.filesReadForNs < 0 || bytes->size() != sizeof(Header) + uint64_t(h.count) * sizeof(Update))
        return std::nullopt;
    SearchIndexUpdates u;
    u.filesReadAtNs_ = h.filesReadAtNs;
    u.filesReadForNs_ = h.filesReadForNs;
    u.updates_.resize(h.count);
    if (h.count > 0) std::memcpy(u.updates_.data(), bytes->data() + sizeof(Header), u.updates_.size() * sizeof(Update));
    // Entry 0 is refused, and each entry must be above the one before, so a duplicate fails as
    // well.
    for (size_t i = 0; i < u.updates_.size(); ++i)
        if (u.updates_[i].entry == 0 || u.updates_[i].entry >= index.size() || (i > 0 && u.updates_[i].entry <= u.updates_[i - 1].entry))
            return std::nullopt;
    return u;
}

bool SearchIndexUpdates::write(const std::string& path, const SearchIndex& index, const std::vector<Update>& updates, int64_t filesReadAtNs,
                               int64_t filesReadForNs) {
    std::string bytes(sizeof(Header) + updates.size() * sizeof(Update), '\0');
    const Header h = headerOf(index, updates.size(), filesReadAtNs, filesReadForNs);
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!updates.empty()) std::memcpy(bytes.data() + sizeof h, updates.data(), updates.size() * sizeof(Update));
    // Most refreshes find what the last one found: nothing to write then.
    if (readFile(path, bytes.size()) == bytes) return true;
    // Named like an unfinished index, so that what a refresh cut short leaves goes with the next.
    DurableFile::Options options;
    options.newFileMode = 0600;
    options.followLink = false;
    options.temporaryName = "search-index.new-updates-" + std::to_string(::getpid());
    DurableFile file(path, options);
    return file.open() && file.append(bytes) && ::fchmod(file.fd(), 0600) == 0 && file.commit();
}

std::span<const SearchIndexUpdates::Update> SearchIndexUpdates::between(uint32_t begin, uint32_t end) const {
    // With entries 3, 7 and 9, the range [4, 9) yields only 7; `to` is searched from `from` on.
    const auto byEntry = [](const Update& u, uint32_t e) { return u.entry < e; };
    const auto from = std::lower_bound(updates_.begin(), updates_.end(), begin, byEntry);
    const auto to = std::lower_bound(from, updates_.end(), end, byEntry);
    return {from, to};
}

}  // namespace kestrova
