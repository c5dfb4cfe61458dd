#include "finder/IndexStatusReader.h"

#include "finder/IndexMounts.h"
#include "finder/SearchIndex.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kestrova {

namespace {

// Whether `name` names an entry of the folder it is looked up in, and nothing else.
bool singleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

IndexStatusReader::IndexStatusReader(const SearchIndex& index, uint32_t top, int topFd, size_t limit, const IndexMounts* mounts)
    : index_(index), top_(top), topFd_(topFd), limit_(std::max<size_t>(limit, 2)), mounts_(mounts) {}

IndexStatusReader::~IndexStatusReader() { truncate(0); }

void IndexStatusReader::truncate(size_t levels) {
    while (path_.size() > levels) {
        if (path_.back().fd >= 0) {
            ::close(path_.back().fd);
            --open_;
        }
        path_.pop_back();
    }
    shallowestOpen_ = std::min(shallowestOpen_, path_.size());
}

void IndexStatusReader::opened(size_t k, int fd) {
    path_[k].fd = fd < 0 ? kFailed : fd;
    if (fd < 0) return;
    ++open_;
    shallowestOpen_ = std::min(shallowestOpen_, k);
    // The folder highest up is let go of first: the next entries lie below the deepest ones.
    while (open_ > limit_) {
        while (path_[shallowestOpen_].fd < 0) ++shallowestOpen_;
        ::close(path_[shallowestOpen_].fd);
        path_[shallowestOpen_].fd = kClosed;
        --open_;
    }
}

int IndexStatusReader::levelFd(size_t k) {
    if (path_[k].fd != kClosed) return path_[k].fd >= 0 ? path_[k].fd : -1;
    size_t from = k;
    while (from > 0 && path_[from - 1].fd == kClosed) --from;
    int parent = from == 0 ? topFd_ : path_[from - 1].fd;
    // The way down from the nearest folder still open is opened a stretch of names at a time,
    // never following a link, rather than folder by folder: a thread coming back into a chain
    // thousands deep that it let go of costs a few opens, not one per folder. Once the mount
    // table changed, each folder on the way is asked first whether it is a mount passed over.
    const bool stepwise = mounts_ && mounts_->changedNow();
    size_t j = from;
    while (j <= k && parent >= 0) {
        size_t to = j;
        std::string way(index_.name(path_[j].entry));
        while (!stepwise && to < k && way.size() + 1 + index_.name(path_[to + 1].entry).size() <= kWayBytes) {
            way.push_back('/');
            way.append(index_.name(path_[++to].entry));
        }
        opened(to, to == j ? openFolder(parent, path_[j].entry, way) : FileSystem::openBeneath(parent, way, O_PATH | O_DIRECTORY));
        parent = path_[to].fd;
        j = to + 1;
    }
    for (; j <= k; ++j) path_[j].fd = kFailed;
    return path_[k].fd >= 0 ? path_[k].fd : -1;
}

int IndexStatusReader::folderFd(uint32_t folder) {
    if (folder == top_) return topFd_;
    // Up from `folder` to the deepest folder of the path that holds it (or to the top).
    chain_.clear();
    size_t keep = 0;
    for (uint32_t at = folder; at != top_; at = index_.parent(at)) {
        if (at == SearchIndex::kNone) return -1;  // not below the top
        const auto it = std::lower_bound(path_.begin(), path_.end(), at, [](const Level& l, uint32_t e) { return l.entry < e; });
        if (it != path_.end() && it->entry == at) {
            keep = size_t(it - path_.begin()) + 1;
            break;
        }
        chain_.push_back(at);
    }
    truncate(keep);
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) path_.push_back({*c, singleComponent(index_.name(*c)) ? kClosed : kFailed});
    return path_.empty() ? topFd_ : levelFd(path_.size() - 1);
}

int IndexStatusReader::openFolder(int parent, uint32_t entry, const std::string& name) const {
    if (index_.type(entry) == SearchIndex::typeMount || (mounts_ && mounts_->isMountPoint(entry))) return -1;
    // Polled at every folder opened, as a walk polls at every listing.
    if (mounts_ && mounts_->changedNow() && mountedMeanwhile(parent, name.c_str())) return -1;
    return ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IndexStatusReader::mountedMeanwhile(int fd, const char* name) const {
    struct stat folder {};
    // A folder whose device cannot be told is not asked about what is in it.
    return ::fstat(fd, &folder) != 0 || MountTable::isNetworkMountPoint(fd, name, folder.st_dev);
}

bool IndexStatusReader::stat(uint32_t i, struct stat& st) {
    const std::string_view name = index_.name(i);
    if (!singleComponent(name)) return false;
    const bool isFolder = SearchIndex::isFolderType(index_.type(i));
    // A mount point passed over is what the walk takes it for: an empty folder.
    if (isFolder && (index_.type(i) == SearchIndex::typeMount || (mounts_ && mounts_->isMountPoint(i)))) {
        st = {};
        st.st_mode = S_IFDIR;
        return true;
    }
    if (mounts_ && mounts_->hides(i)) return false;
    const uint32_t parent = index_.parent(i);
    const int fd = folderFd(parent);
    if (fd < 0) return false;
    // Asked again at each folder whose entries come, as a walk asks at each listing.
    const bool changed = mounts_ && (parent != lastParent_ ? mounts_->changedNow() : mounts_->changed());
    lastParent_ = parent;
    const std::string terminated(name);
    if (isFolder && changed && mountedMeanwhile(fd, terminated.c_str())) {
        st = {};
        st.st_mode = S_IFDIR;
        return true;
    }
    return ::fstatat(fd, terminated.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace kestrova
