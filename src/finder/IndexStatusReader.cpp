#include "finder/IndexStatusReader.h"

#include "finder/SearchIndex.h"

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

IndexStatusReader::IndexStatusReader(const SearchIndex& index, uint32_t top, int topFd, size_t limit)
    : index_(index), top_(top), topFd_(topFd), limit_(std::max<size_t>(limit, 2)) {}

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
    for (size_t j = from; j <= k; ++j) {
        const int parent = j == 0 ? topFd_ : path_[j - 1].fd;
        const std::string name(index_.name(path_[j].entry));
        opened(j, parent < 0 ? -1 : ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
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
    for (auto c = chain_.rbegin(); c != chain_.rend(); ++c) {
        const int parent = path_.empty() ? topFd_ : levelFd(path_.size() - 1);
        const std::string_view name = index_.name(*c);
        path_.push_back({*c, kFailed});
        if (parent >= 0 && singleComponent(name))
            opened(path_.size() - 1, ::openat(parent, std::string(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return path_.empty() ? topFd_ : levelFd(path_.size() - 1);
}

bool IndexStatusReader::stat(uint32_t i, struct stat& st) {
    const std::string_view name = index_.name(i);
    if (!singleComponent(name)) return false;
    const int fd = folderFd(index_.parent(i));
    return fd >= 0 && ::fstatat(fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace kestrova
