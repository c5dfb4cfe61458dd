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

TreeWalker::TreeWalker(std::vector<std::string> skippedFolders, bool needStatus, int threads)
    : skippedFolders_(std::move(skippedFolders)), needStatus_(needStatus), threads_(parallelForThreadCount(threads)) {
    rlimit limit{};
    heldFolderLimit_ = kHeldFolderLimit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        heldFolderLimit_ = int(std::min<rlim_t>(rlim_t(kHeldFolderLimit), limit.rlim_cur / 4));
}

bool TreeWalker::walk(const std::string& root, const Visitor& visit) {
    const int fd = FileSystem::openDirectory(root);
    if (fd < 0) return false;
    struct stat st {};
    const bool pseudo = FileSystem::isPseudoFileSystem(fd);
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (pseudo || !statted) return true;  // nothing to find inside a pseudo file system
    stack_.push_back({root, st.st_dev, nullptr});
    parallelFor(size_t(threads_), [&](size_t) { work(visit); }, threads_);
    return true;
}

bool TreeWalker::skipFolder(std::string_view name, const std::string& path) const {
    // Trash folders: ".Trash" (also "$topdir/.Trash/$uid"), "$topdir/.Trash-$uid", and the
    // home Trash under the data folder.
    if (name == ".Trash" || name.substr(0, 7) == ".Trash-") return true;
    return std::find(skippedFolders_.begin(), skippedFolders_.end(), path) != skippedFolders_.end();
}

void TreeWalker::work(const Visitor& visit) {
    auto buffer = std::make_unique<char[]>(kBufferSize);
    std::vector<Pending> found;
    for (;;) {
        Pending next;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopped_) return;
                if (!stack_.empty()) {
                    next = std::move(stack_.back());
                    stack_.pop_back();
                    ++inFlight_;
                    break;
                }
                if (inFlight_ == 0) {
                    condition_.notify_all();
                    return;
                }
                condition_.wait(lock);
            }
        }
        found.clear();
        listFolder(next, visit, buffer.get(), found);
        std::lock_guard lock(mutex_);
        --inFlight_;
        for (auto& f : found) stack_.push_back(std::move(f));
        condition_.notify_all();
    }
}

TreeWalker::OpenFolder::OpenFolder(int fd, std::atomic<int>& held) : fd(fd), held(held) { held.fetch_add(1); }

TreeWalker::OpenFolder::~OpenFolder() {
    ::close(fd);
    held.fetch_sub(1);
}

int TreeWalker::openFolder(const Pending& folder) {
    if (folder.parent) {
        const std::string_view leaf = std::string_view(folder.path).substr(folder.path.rfind('/') + 1);
        const int fd = ::openat(folder.parent->fd, std::string(leaf).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        // Out of descriptors: the path still serves.
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    }
    return FileSystem::openDirectory(folder.path);
}

void TreeWalker::listFolder(const Pending& folder, const Visitor& visit, char* buffer, std::vector<Pending>& found) {
    DirectoryReader reader(openFolder(folder), buffer, kBufferSize);
    if (!reader.isOpen()) return;
    const int dirfd = reader.fd();
    reader.forEachWithType([&](const char* name, size_t length, unsigned char type) {
        if (stopped_.load(std::memory_order_relaxed)) return false;
        const std::string_view leaf(name, length);
        struct stat st {};
        if (needStatus_ || type == DT_DIR || type == DT_UNKNOWN) {
            if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;  // gone meanwhile
        } else {
            st.st_mode = DTTOIF(type);
        }
        if (!visit(folder.path, leaf, st)) {
            stopped_ = true;
            return false;
        }
        if (!S_ISDIR(st.st_mode) || leaf.find('\n') != std::string_view::npos) return true;
        std::string path = FileSystem::join(folder.path, leaf);
        if (skipFolder(leaf, path)) return true;
        if (st.st_dev != folder.device) {
            const int fd = ::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY);
            const bool pseudo = fd >= 0 && FileSystem::isPseudoFileSystem(fd);
            if (fd >= 0) ::close(fd);
            if (pseudo) return true;
        }
        found.push_back({std::move(path), st.st_dev, nullptr});
        return true;
    });
    // The subfolders share this folder's descriptor; it closes once the last of them is open.
    if (found.empty() || heldFolders_.load(std::memory_order_relaxed) >= heldFolderLimit_) return;
    const auto open = std::make_shared<const OpenFolder>(reader.release(), heldFolders_);
    for (Pending& f : found) f.parent = open;
}

}  // namespace kestrova
