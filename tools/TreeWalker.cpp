#include "TreeWalker.h"

#include "core/parallel/ParallelFor.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrova {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

void TreeWalker::Folder::appendPath(std::string& out) const {
    // Names from the root down, gathered once per printed line.
    thread_local std::vector<const Folder*> chain;
    chain.clear();
    for (const Folder* f = this; f; f = f->parent.get()) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && (out.empty() || out.back() != '/')) out.push_back('/');
        out.append((*it)->name);
    }
}

std::string TreeWalker::Folder::path() const {
    std::string out;
    appendPath(out);
    return out;
}

TreeWalker::TreeWalker(const std::vector<std::string>& skippedFolders, bool needStatus, int threads)
    : needStatus_(needStatus), threads_(parallelForThreadCount(threads)) {
    for (const std::string& path : skippedFolders) {
        struct stat st {};
        if (FileSystem::statPath(path, st) && S_ISDIR(st.st_mode)) skippedFolders_.emplace_back(st.st_dev, st.st_ino);
    }
    mountPoints_ = FileSystem::mountPointIdentities();
    heldFolderLimit_ = heldFolderLimit();
}

bool TreeWalker::walk(const std::string& root, const Visitor& visit) {
    // The root is the user's choice: a link to a folder elsewhere is followed, that one only.
    const int fd = FileSystem::openDirectoryFollowingLink(root);
    if (fd < 0) return false;
    struct stat st {};
    const bool pseudo = FileSystem::isPseudoFileSystem(fd);
    const bool statted = ::fstat(fd, &st) == 0;
    if (pseudo || !statted) {  // nothing to find inside a pseudo file system
        ::close(fd);
        return true;
    }
    auto top = std::make_shared<Folder>(Folder{nullptr, root, st.st_dev, st.st_ino});
    stack_.run(Pending{top, nullptr}, threads_, stopped_, [&](const Pending& next, std::vector<Pending>& found) {
        thread_local std::unique_ptr<char[]> listing;
        if (!listing) listing = std::make_unique<char[]>(kBufferSize);
        listFolder(next, visit, fd, listing.get(), found);
    });
    ::close(fd);
    return true;
}

bool TreeWalker::skipFolder(std::string_view name, const struct stat& st, const Folder& parent) const {
    // Trash folders: ".Trash" (also "$topdir/.Trash/$uid"), "$topdir/.Trash-$uid", and the
    // home Trash under the data folder.
    if (name == ".Trash" || name.substr(0, 7) == ".Trash-") return true;
    for (const auto& [device, inode] : skippedFolders_)
        if (st.st_dev == device && st.st_ino == inode) return true;
    // A bind mount of a folder above, which would be walked again below itself without end.
    // Only a mount point can be that: the ancestors are asked about those alone, which keeps a
    // deep chain of folders from costing the square of its depth.
    if (!mountPoints_.empty() && !std::binary_search(mountPoints_.begin(), mountPoints_.end(), std::pair(st.st_dev, st.st_ino)))
        return false;
    for (const Folder* f = &parent; f; f = f->parent.get())
        if (f->inode == st.st_ino && f->device == st.st_dev) return true;
    return false;
}

int TreeWalker::openFolder(const Pending& pending, int rootFd) const {
    const Folder& folder = *pending.folder;
    if (!folder.parent) return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (pending.parent) {
        const int fd = ::openat(pending.parent->fd, folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        // Out of descriptors: the path still serves.
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    }
    // Below the root, without following a link on the way.
    std::string relative;
    const Folder* f = &folder;
    std::vector<const Folder*> chain;
    for (; f->parent; f = f->parent.get()) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!relative.empty()) relative.push_back('/');
        relative.append((*it)->name);
    }
    return FileSystem::openBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY);
}

void TreeWalker::listFolder(const Pending& pending, const Visitor& visit, int rootFd, char* buffer, std::vector<Pending>& found) {
    DirectoryReader reader(openFolder(pending, rootFd), buffer, kBufferSize);
    if (!reader.isOpen()) return;
    const int dirfd = reader.fd();
    const Folder& folder = *pending.folder;
    reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (stopped_.load(std::memory_order_relaxed)) return false;
        const std::string_view leaf(name, length);
        struct stat st {};
        if (needStatus_ || type == DT_DIR || type == DT_UNKNOWN) {
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone meanwhile
        } else {
            st.st_mode = DTTOIF(type);
        }
        if (!visit(folder, leaf, st)) {
            stopped_ = true;
            return false;
        }
        if (!S_ISDIR(st.st_mode) || leaf.find('\n') != std::string_view::npos) return true;
        if (skipFolder(leaf, st, folder)) return true;
        // Another device is a mount point: a pseudo file system is told by the mount table
        // (as the scanner tells it), since opening an automount point would mount it.
        if (st.st_dev != folder.device && FileSystem::isPseudoDevice(st.st_dev)) return true;
        found.push_back({std::make_shared<Folder>(Folder{pending.folder, std::string(leaf), st.st_dev, st.st_ino}), nullptr});
        return true;
    });
    // The subfolders share this folder's descriptor; it closes once the last of them is open.
    if (found.empty() || heldFolders_.load(std::memory_order_relaxed) >= heldFolderLimit_) return;
    const auto open = std::make_shared<const HeldFolder>(reader.release(), heldFolders_);
    for (Pending& f : found) f.parent = open;
}

}  // namespace kestrova
