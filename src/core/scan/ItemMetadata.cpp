/*
 * Turns status results into ItemMetadata records. fromStat maps one stat structure; allMetadata
 * stats a single path through FileSystem; directoryNameEntries lists an open folder and stats each
 * entry relative to its descriptor; fileCreationDate asks statx for the birth time through the
 * parent folder. The listing and birth-time calls pass AT_SYMLINK_NOFOLLOW, so a link is described
 * as itself.
 */
#include "core/scan/ItemMetadata.h"

#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

ItemMetadata ItemMetadata::fromStat(const struct stat& st) {
    ItemMetadata m;
    // Only the S_IFMT bits name the type, so at most one of the three flags is set, and sockets,
    // pipes and devices set none.
    const mode_t type = st.st_mode & S_IFMT;
    m.isDirectory = type == S_IFDIR;
    m.isSymbolicLink = type == S_IFLNK;
    m.isRegularFile = type == S_IFREG;
    m.logicalSize = static_cast<int64_t>(st.st_size);
    // st_blocks counts 512-byte units whatever the file system's block size, so a 100-byte file in
    // 8 blocks gives 4096.
    m.sizeOnDisk = static_cast<int64_t>(st.st_blocks) * 512;
    // Nanoseconds are dropped.
    m.dateModified = static_cast<int64_t>(st.st_mtim.tv_sec);
    return m;
}

std::optional<ItemMetadata> allMetadata(const std::string& path) {
    struct stat st {};
    if (!FileSystem::statPath(path, st)) return std::nullopt;
    return ItemMetadata::fromStat(st);
}

std::optional<std::vector<DirectoryEntry>> directoryNameEntries(const std::string& path) {
    DirectoryReader reader(FileSystem::openDirectory(path));
    if (!reader.isOpen()) return std::nullopt;
    std::vector<DirectoryEntry> out;
    bool ok = reader.forEach([&](const char* name, size_t len) {
        struct stat st {};
        // An entry whose status fails, for example one removed since it was listed, is skipped,
        // and returning true keeps the listing going.
        if (::fstatat(reader.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        out.push_back({std::string(name, len), ItemMetadata::fromStat(st)});
        return true;
    });
    // A listing that forEach reports as failed gives nothing, even when some entries were already
    // collected.
    if (!ok) return std::nullopt;
    return out;
}

std::optional<int64_t> fileCreationDate(const std::string& path) {
    std::string leaf;
    // leaf receives the last name, which statx then looks up relative to the parent's descriptor.
    const UniqueFd dirfd(FileSystem::openParent(path, leaf));
    if (!dirfd.valid()) return std::nullopt;
    struct statx sx {};
    const int rc = ::statx(dirfd.get(), leaf.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx);
    // The kernel may answer without a birth time; stx_mask tells whether STATX_BTIME was filled
    // in.
    if (rc != 0 || !(sx.stx_mask & STATX_BTIME)) return std::nullopt;
    // Some file systems report a birth time of exactly 0 when they do not know it.
    if (sx.stx_btime.tv_sec == 0 && sx.stx_btime.tv_nsec == 0) return std::nullopt;
    return static_cast<int64_t>(sx.stx_btime.tv_sec);
}

}  // namespace kestrova
