#include "finder/TreeWalker.h"

#include "core/parallel/ParallelFor.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <cstring>
#include <new>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrova {

namespace {
constexpr size_t kWalkBufferSize = 64 * 1024;

// File systems whose listing gives each folder the inode number its status gives, on the one
// device of the mount. Overlays, FUSE, network file systems and subvolumes may not: there every
// subfolder's status is read.
bool typeListsTrueInodes(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"ext2", "ext3", "ext4", "xfs", "tmpfs", "f2fs"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}
}  // namespace

TreeWalker::Folder::Ref TreeWalker::Folder::make(const Ref& parent, std::string_view name, dev_t device, ino_t inode,
                                                  const MountNode* mounts, bool listingTells) {
    void* block = ::operator new(sizeof(Folder) + name.size() + 1);
    auto* folder = new (block) Folder(parent.get(), uint32_t(name.size()), device, inode, mounts, listingTells);
    char* text = reinterpret_cast<char*>(folder + 1);
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    if (parent) parent->refs_.fetch_add(1, std::memory_order_relaxed);
    return Ref(folder);
}

void TreeWalker::Folder::release(const Folder* folder) {
    // One level at a time: a deep chain let go of at once would otherwise recurse per level.
    while (folder && folder->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const Folder* above = folder->parent_;
        folder->~Folder();
        ::operator delete(const_cast<Folder*>(folder));
        folder = above;
    }
}

void TreeWalker::Folder::appendPath(std::string& out) const {
    // Names from the root down, gathered once per printed line.
    thread_local std::vector<const Folder*> chain;
    chain.clear();
    for (const Folder* f = this; f; f = f->parent_) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && (out.empty() || out.back() != '/')) out.push_back('/');
        out.append((*it)->name());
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
        if (FileSystem::statPath(path, st) && S_ISDIR(st.st_mode)) skippedFolders_.push_back(FileIdentity::of(st));
    }
    for (std::string_view path : skippedFolders) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        skippedNames_.emplace_back(path.substr(path.find_last_of('/') + 1));
    }
    heldFolderLimit_ = heldFolderLimit();
    // A few descriptors per worker beside the held ones wait to be closed together, far fewer
    // under a low limit.
    closer_ = std::make_unique<DescriptorBatch>(std::clamp(heldFolderLimit_ / threads_, 1, 32));
    findListingDevices();
}

TreeWalker::~TreeWalker() = default;

void TreeWalker::findListingDevices() {
    if (!mountTree_.known()) return;
    for (const MountTable::Mount& m : mountTable_.mounts())
        if (typeListsTrueInodes(m.type)) listingDevices_.push_back(m.device);
    std::sort(listingDevices_.begin(), listingDevices_.end());
}

bool TreeWalker::listsTrueInodes(dev_t device) const {
    return std::binary_search(listingDevices_.begin(), listingDevices_.end(), device);
}

bool TreeWalker::identityFromListing(const Folder& folder, std::string_view name, const MountNode* mounts,
                                     uint64_t inode) const {
    if (!folder.listingTells() || mounts || inode == 0 || mountsChanged_.load(std::memory_order_relaxed)) return false;
    return std::find(skippedNames_.begin(), skippedNames_.end(), name) == skippedNames_.end();
}

bool TreeWalker::walk(const std::string& root, const Visitor& visit) {
    // The root is the user's choice: a link to a folder elsewhere is followed, that one only.
    const UniqueFd rootFd(FileSystem::openDirectoryFollowingLink(root));
    if (!rootFd.valid()) return false;
    const int fd = rootFd.get();
    struct stat st {};
    const bool pseudo = MountTable::isPseudoFileSystem(fd);
    const bool statted = ::fstat(fd, &st) == 0;
    if (pseudo || !statted) return true;  // nothing to find inside a pseudo file system
    const MountNode* mounts = mountTree_.atFolder(fd);
    useListing_ = mounts != nullptr;
    Folder::Ref top = Folder::make({}, root, st.st_dev, st.st_ino, mounts, useListing_ && listsTrueInodes(st.st_dev));
    auto list = [&](const Pending& next, std::vector<Pending>& found) {
        thread_local std::unique_ptr<char[]> listing;
        if (!listing) listing = std::make_unique<char[]>(kWalkBufferSize);
        listFolder(next, visit, fd, listing.get(), found);
    };
    // While each folder holds a single subfolder (the top of many a scope, or a deep chain) there
    // is nothing to share: this thread goes down alone, and the workers start where it widens.
    std::vector<Pending> found;
    list(Pending{std::move(top), nullptr}, found);
    while (found.size() == 1 && !stopped_.load(std::memory_order_relaxed)) {
        const Pending next = std::move(found.front());
        found.clear();
        list(next, found);
    }
    if (!found.empty() && !stopped_.load(std::memory_order_relaxed)) stack_.run(std::move(found), threads_, stopped_, list);
    closer_->flush();
    return true;
}

bool TreeWalker::skipFolder(std::string_view name, const struct stat& st, const Folder& parent, const MountNode* mounts) const {
    // Trash folders: ".Trash" (also "$topdir/.Trash/$uid"), "$topdir/.Trash-$uid", and the
    // home Trash under the data folder.
    if (name == ".Trash" || name.substr(0, 7) == ".Trash-") return true;
    const FileIdentity id = FileIdentity::of(st);
    if (std::find(skippedFolders_.begin(), skippedFolders_.end(), id) != skippedFolders_.end()) return true;
    // Only a mount point can loop back: one the table names, or any folder when the table cannot
    // tell (unknown, or changed since the walk began).
    const bool mayBeMountPoint = !useListing_ || mountsChanged_.load(std::memory_order_relaxed) || (mounts && mounts->mountPoint);
    return MountTable::loopsBack(
        mayBeMountPoint, id, &parent, [](const Folder* f) { return f->parent(); },
        [](const Folder* f) { return FileIdentity{uint64_t(f->device()), uint64_t(f->inode())}; });
}

int TreeWalker::openFolder(const Pending& pending, int rootFd) const {
    const Folder& folder = *pending.folder;
    if (!folder.parent()) return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (pending.parent) {
        const auto open = [&] {
            return ::openat(pending.parent->fd, folder.nameData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        };
        int fd = open();
        // Out of descriptors: those waiting in this thread's batch go first, then the path still serves.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            closer_->flush();
            fd = open();
        }
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    }
    // Below the root, without following a link on the way.
    std::string relative;
    const Folder* f = &folder;
    std::vector<const Folder*> chain;
    for (; f->parent(); f = f->parent()) chain.push_back(f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!relative.empty()) relative.push_back('/');
        relative.append((*it)->name());
    }
    return FileSystem::openBeneath(rootFd, relative, O_RDONLY | O_DIRECTORY);
}

void TreeWalker::listFolder(const Pending& pending, const Visitor& visit, int rootFd, char* buffer, std::vector<Pending>& found) {
    // Looked at before every listing (a poll of the table, no read of it): a mount made meanwhile
    // is judged before anything in it is asked for its status.
    if (!mountsChanged_.load(std::memory_order_relaxed) && mountPoll_.changedNow()) mountsChanged_ = true;
    DirectoryReader reader(openFolder(pending, rootFd), buffer, kWalkBufferSize);
    if (!reader.isOpen()) return;
    const int dirfd = reader.fd();
    const Folder& folder = *pending.folder;
    reader.forEachWithTypeAndInode([&](const char* name, size_t length, unsigned char type, uint64_t inode) {
        if (stopped_.load(std::memory_order_relaxed)) return false;
        const std::string_view leaf(name, length);
        const MountNode* mounts = folder.mounts() ? folder.mounts()->child(leaf) : nullptr;
        struct stat st {};
        bool statted = false;
        // Told by the table read at the start, then, once it changed, also by the entry's device
        // as the kernel holds it (a mount made meanwhile).
        const bool passedOver = (mounts && mounts->passedOver()) ||
                                ((type == DT_DIR || type == DT_UNKNOWN) && mountsChanged_.load(std::memory_order_relaxed) &&
                                 MountTable::isNetworkMountPoint(dirfd, name, folder.device()));
        if (passedOver) {
            // A network or FUSE mount below the root: named, but never asked for its status,
            // which may not come back (a server gone away), nor entered.
            st.st_mode = S_IFDIR;
            if (!visit(folder, leaf, st)) {
                stopped_ = true;
                return false;
            }
            return true;
        }
        if (type == DT_DIR && !needStatus_ && identityFromListing(folder, leaf, mounts, inode)) {
            // Not a mount point, on a file system whose listing tells the truth: the parent's
            // device and the listed inode are what a status call would give.
            st.st_mode = S_IFDIR;
            st.st_dev = folder.device();
            st.st_ino = ino_t(inode);
        } else if (needStatus_ || type == DT_DIR || type == DT_UNKNOWN) {
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone meanwhile
            statted = true;
        } else {
            st.st_mode = DTTOIF(type);
        }
        if (!visit(folder, leaf, st)) {
            stopped_ = true;
            return false;
        }
        if (!S_ISDIR(st.st_mode) || leaf.find('\n') != std::string_view::npos) return true;
        if (skipFolder(leaf, st, folder, mounts)) return true;
        // A pseudo file system is told by the mount table (as the scanner tells it), since
        // opening an automount point would mount it: by the name of its mount point, or, for a
        // mount the table read at the start does not name there, by its device.
        if (mounts && mounts->mountPoint && !mountsChanged_.load(std::memory_order_relaxed)) {
            if (mounts->pseudo()) return true;
        } else if (st.st_dev != folder.device() && !MountTable::walksIntoDevice(st.st_dev)) {
            return true;
        }
        // A subfolder whose status was read may be a mount point (of another file system): its
        // own subfolders are taken from its listing only if that one tells the truth too.
        const bool listingTells = statted ? useListing_ && listsTrueInodes(st.st_dev) : folder.listingTells();
        found.push_back({Folder::make(pending.folder, leaf, st.st_dev, st.st_ino, mounts, listingTells), nullptr});
        return true;
    });
    // The subfolders share this folder's descriptor; it closes once the last of them is open.
    if (found.empty() || heldFolders_.load(std::memory_order_relaxed) >= heldFolderLimit_) {
        closer_->close(reader.release());
        return;
    }
    const auto open = std::make_shared<const HeldFolder>(reader.release(), heldFolders_, closer_.get());
    for (Pending& f : found) f.parent = open;
}

}  // namespace kestrova
