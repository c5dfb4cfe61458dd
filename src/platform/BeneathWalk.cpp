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
    // Where the walk starts is the user's choice, also inside a network mount; only the mounts
    // below it are left out.
    rootMounts_ = mounts_.tree().atFolder(rootFd);
}

void BeneathWalk::enter(const Folder& folder, std::string_view name, const struct stat& st) {
    if (passedOver(folder, name)) return;
    const MountTree::Node* below = folder.mounts ? folder.mounts->child(name) : nullptr;
    // With no mount point below it, a child knows of none either.
    if (below && below->children.empty()) below = nullptr;
    std::string child;
    child.reserve(folder.relative.size() + 1 + name.size());
    child = folder.relative;
    if (!child.empty()) child += '/';
    child += name;
    pending_.push_back({std::move(child), FileIdentity::of(st), folder.device, below});
}

bool BeneathWalk::changedMounts() { return mounts_.changedSinceRead(); }

int BeneathWalk::reopenRoot() {
    if (rootIsPseudo_) return -1;
    // A descriptor of its own, so that the caller's keeps its position.
    return ::openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int BeneathWalk::open(const Pending& pending) {
    UniqueFd fd;
    if (heldFd_.valid() && parentOf(pending.relative) == heldRelative_) {
        const size_t slash = pending.relative.rfind('/');
        const char* name = pending.relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        fd.reset(::openat(heldFd_.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.valid()) fd.reset(FileSystem::openBeneath(rootFd_, pending.relative, O_RDONLY | O_DIRECTORY));
    if (!fd.valid()) return -1;
    struct stat st {};
    const bool same = ::fstat(fd.get(), &st) == 0 && pending.identity.matches(st);
    // A mount point: pseudo file systems stay unlisted.
    if (!same || (st.st_dev != pending.parentDevice && mounts_.isPseudo(fd.get(), st.st_dev))) return -1;
    return fd.release();
}

void BeneathWalk::hold(const std::string& relative, int fd) {
    heldFd_.reset(fd);
    heldRelative_ = relative;
}

}  // namespace kestrova
