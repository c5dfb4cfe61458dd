#include "platform/FileSystem.h"
#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <atomic>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kestrova {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// Opens a relative path with `open` one piece at a time, each piece shorter than PATH_MAX and
// cut at a slash; a single component longer than PATH_MAX fails with ENAMETOOLONG.
template <typename Open>
int openPieceByPiece(int dirfd, std::string_view rel, int flags, Open open) {
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (rel.empty()) return open(dirfd, ".", flags);
    int fd = dirfd;
    bool own = false;
    while (!rel.empty()) {
        size_t cut = rel.size();
        if (cut >= PATH_MAX) {
            cut = rel.rfind('/', PATH_MAX - 1);
            if (cut == std::string_view::npos || cut == 0) {
                if (own) ::close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string piece(rel.substr(0, cut));
        rel.remove_prefix(cut);
        while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
        int next = open(fd, piece.c_str(), rel.empty() ? flags : kDirFlags);
        int e = errno;
        if (own) ::close(fd);
        if (next < 0) {
            errno = e;
            return -1;
        }
        fd = next;
        own = true;
    }
    return fd;
}

// Whether openat2() answered ENOSYS once (an older kernel, or a seccomp filter).
std::atomic<bool> noOpenat2 {false};

int openat2Beneath(int dirfd, const char* path, int flags) {
    open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        if (fd >= 0 || errno != EINTR) return int(fd);
    }
}

// One component at a time: every folder on the way with O_NOFOLLOW|O_DIRECTORY, the last
// component with O_NOFOLLOW, and ".." refused.
int openStepByStep(int dirfd, const char* path, int flags) {
    std::string_view rest(path);
    int fd = dirfd;
    bool own = false;
    auto fail = [&](int e) {
        if (own) ::close(fd);
        errno = e;
        return -1;
    };
    for (;;) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        size_t slash = rest.find('/');
        std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (name == "..") return fail(EXDEV);
        if (name.empty()) name.push_back('.');  // not `= "."`, which g++ 12 -O2 misreads (-Wrestrict)
        const bool last = rest.empty();
        int next = ::openat(fd, name.c_str(), last ? (flags | O_NOFOLLOW | O_CLOEXEC) : kDirFlags);
        if (next < 0) return fail(errno);
        if (own) ::close(fd);
        fd = next;
        own = true;
        if (last) return fd;
    }
}

int openPath(const std::string& path, int flags) {
    if (path.size() < PATH_MAX) return ::open(path.c_str(), flags);
    std::string_view rel(path);
    int base = AT_FDCWD;
    if (!rel.empty() && rel.front() == '/') {
        base = ::open("/", kDirFlags);
        if (base < 0) return -1;
        while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    }
    int fd = openPieceByPiece(base, rel, flags, [](int dir, const char* piece, int f) { return ::openat(dir, piece, f); });
    if (base != AT_FDCWD) ::close(base);
    return fd;
}

}  // namespace

int FileSystem::openBeneath(int dirfd, std::string_view relative, int flags) {
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        int fd = openPieceByPiece(dirfd, relative, flags, openat2Beneath);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
        // EPERM is what some seccomp filters answer for system calls they do not know.
        if (errno == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
    }
    return openBeneathStepwise(dirfd, relative, flags);
}

int FileSystem::openBeneathStepwise(int dirfd, std::string_view relative, int flags) {
    return openPieceByPiece(dirfd, relative, flags, openStepByStep);
}

int FileSystem::openDirectory(const std::string& path) {
    return openPath(path, kDirFlags);
}

int FileSystem::openDirectoryFollowingLink(const std::string& path) {
    return openPath(path, kDirFlags & ~O_NOFOLLOW);
}

int FileSystem::openStartFolder(const std::string& path, std::string* failure) {
    const int fd = openDirectoryFollowingLink(path);
    if (fd < 0 && failure) *failure = startFolderFailure(path, errno);
    return fd;
}

std::string FileSystem::startFolderFailure(const std::string& path, int error) {
    return "This folder could not be read: " + path + ": " + errorText(error);
}

int FileSystem::openParent(const std::string& path, std::string& leaf) {
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        leaf = std::string(p);
        return ::open(".", kDirFlags);
    }
    leaf = std::string(p.substr(slash + 1));
    if (leaf.empty()) leaf.push_back('.');  // the path is "/"
    std::string parent(slash == 0 ? std::string_view("/") : p.substr(0, slash));
    return openPath(parent, kDirFlags);
}

bool FileSystem::statPath(const std::string& path, struct stat& st) {
    if (path.empty()) return false;
    if (path.size() < PATH_MAX) return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::string leaf;
    int fd = openParent(path, leaf);
    if (fd < 0) return false;
    bool ok = ::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    return ok;
}

std::string FileSystem::join(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

namespace {

// Opens the path itself for reading: a final link is not followed and a pipe is not waited on.
// Paths longer than PATH_MAX are opened from their folder. Returns a descriptor or -1.
int openNoFollowNonBlocking(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG) {
        std::string leaf;
        const int parent = FileSystem::openParent(path, leaf);
        if (parent < 0) return -1;
        fd = ::openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ::close(parent);
    }
    return fd;
}

}  // namespace

bool FileSystem::readRegularFilePrefix(const std::string& path, size_t maxBytes, std::string& content) {
    content.clear();
    const int fd = openNoFollowNonBlocking(path);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && readPrefix(fd, st, maxBytes, content);
    ::close(fd);
    return ok;
}

std::optional<std::string> FileSystem::realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool FileSystem::readPrefix(int fd, const struct stat& st, size_t maxBytes, std::string& content) {
    content.clear();
    if (!S_ISREG(st.st_mode)) return false;
    // The size the file has now; a file that grows meanwhile is read up to it. O_NONBLOCK does
    // not affect reads of a regular file.
    content.resize(std::min(maxBytes, size_t(std::max<off_t>(st.st_size, 0))));
    size_t got = 0;
    bool ok = true;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += size_t(n);
    }
    content.resize(ok ? got : 0);
    return ok;
}

namespace {

// Keeps `fd` when it is a regular file (its status in `status` when given), else closes it.
// The file was opened non-blocking so that a FIFO in its place cannot hold the open; the flag
// is left set, as it changes nothing for the reads of a regular file.
int keptWhenRegular(int fd, struct stat* status) {
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (status) *status = st;
    return fd;
}

}  // namespace

int FileSystem::openRegularFile(const std::string& path, struct stat* status) {
    return keptWhenRegular(openNoFollowNonBlocking(path), status);
}

int FileSystem::openRegularFileAt(int dir, const char* relative, struct stat* status) {
    return keptWhenRegular(::openat(dir, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), status);
}

int FileSystem::openRegularFileBeneath(int top, std::string_view relative, struct stat* status) {
    if (top < 0) return -1;
    return keptWhenRegular(openBeneath(top, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK), status);
}

}  // namespace kestrova

namespace kestrova {

int FileSystem::moveWithoutReplacing(int fromDir, const std::string& fromName, int toDir, const std::string& toName,
                                     bool isFolder) {
    if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    if ((e == EINVAL || e == ENOSYS) && !isFolder) {
        // Some file systems (FUSE ones among them) refuse RENAME_NOREPLACE. A new hard link
        // never replaces an existing name either, so a non-folder can still move safely.
        if (::linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) != 0) return errno;
        if (::unlinkat(fromDir, fromName.c_str(), 0) == 0) return 0;
        int unlinkError = errno;
        ::unlinkat(toDir, toName.c_str(), 0);
        return unlinkError;
    }
    return e;
}

std::optional<int64_t> FileSystem::birthTime(const std::string& path) {
    std::string leaf;
    const int dir = openParent(path, leaf);
    if (dir < 0) return std::nullopt;
    struct statx sx {};
    const int rc = ::statx(dir, leaf.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &sx);
    ::close(dir);
    if (rc != 0 || !(sx.stx_mask & STATX_BTIME)) return std::nullopt;
    return int64_t(sx.stx_btime.tv_sec);
}

bool FileSystem::readRegularFile(const std::string& path, int64_t maxBytes, std::string& content, struct stat* status) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    if (ok && status) *status = st;
    if (ok) {
        content.reserve(size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            content.append(buffer, size_t(n));
            // The file may grow while it is read.
            if (int64_t(content.size()) > maxBytes) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok) content.clear();
    return ok;
}

}  // namespace kestrova
