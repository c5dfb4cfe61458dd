#include "platform/BeneathWalk.h"

#include "platform/FileSystem.h"
#include "platform/MountKinds.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::string_view parentOf(std::string_view relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

}  // namespace

BeneathWalk::BeneathWalk(int rootFd, const struct stat& rootStat, MountKinds& mounts)
    : rootFd_(rootFd), rootDevice_(rootStat.st_dev), mounts_(mounts), buffer_(kBufferSize) {
    rootIsPseudo_ = mounts_.isPseudo(rootFd, rootStat.st_dev);
}

BeneathWalk::~BeneathWalk() {
    if (heldFd_ >= 0) ::close(heldFd_);
}

void BeneathWalk::enter(const Folder& folder, std::string_view name, const struct stat& st) {
    std::string child;
    child.reserve(folder.relative.size() + 1 + name.size());
    child = folder.relative;
    if (!child.empty()) child += '/';
    child += name;
    pending_.push_back({std::move(child), st.st_dev, st.st_ino, folder.device});
}

int BeneathWalk::reopenRoot() {
    if (rootIsPseudo_) return -1;
    // A descriptor of its own, so that the caller's keeps its position.
    return ::openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int BeneathWalk::open(const Pending& pending) {
    int fd = -1;
    if (heldFd_ >= 0 && parentOf(pending.relative) == heldRelative_) {
        const size_t slash = pending.relative.rfind('/');
        const char* name = pending.relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        fd = ::openat(heldFd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) fd = FileSystem::openBeneath(rootFd_, pending.relative, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -1;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && st.st_dev == pending.device && st.st_ino == pending.inode;
    // A mount point: pseudo file systems stay unlisted.
    if (!same || (pending.device != pending.parentDevice && mounts_.isPseudo(fd, pending.device))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void BeneathWalk::hold(const std::string& relative, int fd) {
    if (heldFd_ >= 0) ::close(heldFd_);
    heldRelative_ = relative;
    heldFd_ = fd;
}

}  // namespace kestrova
