/*
 * Measures the allocated bytes, files and folders under a path. ofPath() opens the folder holding
 * the item, reads the item's status without following a link, and for a folder opens it, checks it
 * is still the same inode, and hands it to ofFolder(). ofFolder() drives a BeneathWalk whose
 * callback reads each entry's status, counts each folder and each multiply linked file once by
 * identity, and queues subfolders for the walk.
 */
#include "platform/DiskUsage.h"

#include "platform/BeneathWalk.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/MountKinds.h"
#include "platform/UniqueFd.h"

#include <climits>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

namespace kestrova {

namespace {

// st_blocks is in 512-byte units whatever the file system's block size: a one-byte file holding
// one 4 KiB block reports 8, so 4096 bytes.
int64_t allocatedBytes(const struct stat& st) {
    return int64_t(st.st_blocks) * 512;
}

}  // namespace

std::optional<DiskUsage::Totals> DiskUsage::ofPath(const std::string& path, const std::atomic<bool>* cancel,
                                                   MountKinds* mounts) {
    // Trailing slashes go, but a lone "/" stays: "/a/b//" becomes "/a/b".
    std::string_view trimmed(path);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;

    // The folder that holds the item is opened as the path names it; the item itself is read
    // without following a link, so a link there is measured as the link.
    const size_t slash = trimmed.rfind('/');
    UniqueFd parentFd;
    // The last name is what gets measured: "/a/b" gives "b", and the root itself is "." within the
    // opened "/".
    std::string leaf(trimmed == "/" ? std::string_view(".") : trimmed.substr(slash == std::string_view::npos ? 0 : slash + 1));
    if (trimmed == "/") {
        parentFd.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else if (slash == std::string_view::npos) {
        parentFd.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } else {
        const std::string parent(slash == 0 ? std::string_view("/") : trimmed.substr(0, slash));
        // A parent as long as PATH_MAX cannot be handed to open(), so FileSystem::openParent()
        // gets the whole path instead.
        if (parent.size() < PATH_MAX) {
            parentFd.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        } else {
            std::string ignored;
            parentFd.reset(FileSystem::openParent(std::string(trimmed), ignored));
        }
    }
    if (!parentFd.valid()) return std::nullopt;

    std::optional<Totals> result;
    struct stat st {};
    if (::fstatat(parentFd.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            result = Totals {allocatedBytes(st), 1, 0, int64_t(st.st_mtim.tv_sec)};
        } else {
            const UniqueFd fd(::openat(parentFd.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened {};
            // A folder swapped for another item between the two calls is not measured.
            if (fd.valid() && ::fstat(fd.get(), &opened) == 0 && FileIdentity::of(st).matches(opened))
                result = ofFolder(fd.get(), opened, cancel, mounts);
        }
    }
    return result;
}

std::optional<DiskUsage::Totals> DiskUsage::ofFolder(int rootFd, const struct stat& rootStat, const std::atomic<bool>* cancel,
                                                     MountKinds* mounts) {
    // Used only when the caller shares no MountKinds.
    MountKinds ownMounts;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    Totals totals;
    // The measured folder's own blocks count toward bytes but not toward folders.
    totals.bytes = allocatedBytes(rootStat);
    std::unordered_set<FileIdentity> linkedFiles;  // files with more than one link, seen once
    // The root is seeded so that a bind mount of it inside the tree is not walked again.
    std::unordered_set<FileIdentity> folders {FileIdentity::of(rootStat)};
    BeneathWalk walk(rootFd, rootStat, mounts ? *mounts : ownMounts);
    const bool complete = walk.run(cancelled, [&](const BeneathWalk::Folder& folder) {
        const int dirfd = folder.reader.fd();
        folder.reader.forEach([&](const char* name, size_t length) {
            if (BeneathWalk::passedOver(folder, std::string_view(name, length))) return true;
            struct stat st {};
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone meanwhile
            if (S_ISDIR(st.st_mode)) {
                // A folder reached twice (a bind mount inside the tree) is counted and walked once.
                if (!folders.insert(FileIdentity::of(st)).second) return true;
                totals.bytes += allocatedBytes(st);
                ++totals.folders;
                walk.enter(folder, std::string_view(name, length), st);
                return true;
            }
            // Only files with more than one link can be reached twice, so only they go into the
            // set.
            if (st.st_nlink > 1 && !linkedFiles.insert(FileIdentity::of(st)).second) return true;
            totals.bytes += allocatedBytes(st);
            ++totals.files;
            const int64_t modified = int64_t(st.st_mtim.tv_sec);
            if (!totals.newestModified || *totals.newestModified < modified) totals.newestModified = modified;
            return true;
        });
    });
    // run() returns true when cancel is set during the last folder's listing, so cancel is read
    // once more.
    if (!complete || cancelled()) return std::nullopt;
    return totals;
}

}  // namespace kestrova
