#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <sys/sysmacros.h>

namespace kestrova {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

#ifndef CGROUP2_SUPER_MAGIC
#define CGROUP2_SUPER_MAGIC 0x63677270
#endif
#ifndef BPF_FS_MAGIC
#define BPF_FS_MAGIC 0xcafe4a11
#endif
#ifndef TRACEFS_MAGIC
#define TRACEFS_MAGIC 0x74726163
#endif
#ifndef PSTOREFS_MAGIC
#define PSTOREFS_MAGIC 0x6165676C
#endif
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif
#ifndef MQUEUE_MAGIC
#define MQUEUE_MAGIC 0x19800202
#endif

// Opens a long relative path below `dirfd` in pieces shorter than PATH_MAX.
// `flags` apply to the last piece; intermediate pieces are opened as folders.
int openInPieces(int dirfd, std::string_view rel, int flags) {
    int fd = dirfd;
    bool own = false;
    while (!rel.empty()) {
        size_t cut = rel.size();
        if (cut >= PATH_MAX) {
            cut = rel.rfind('/', PATH_MAX - 1);
            if (cut == std::string_view::npos || cut == 0) {  // a single component longer than PATH_MAX
                if (own) ::close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        std::string piece(rel.substr(0, cut));
        rel.remove_prefix(cut);
        while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
        int next = ::openat(fd, piece.c_str(), rel.empty() ? flags : kDirFlags);
        if (own) ::close(fd);
        if (next < 0) return -1;
        fd = next;
        own = true;
    }
    return own ? fd : ::openat(dirfd, ".", flags);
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
    int fd = openInPieces(base, rel, flags);
    if (base != AT_FDCWD) ::close(base);
    return fd;
}

}  // namespace

int FileSystem::openDirectory(const std::string& path) {
    return openPath(path, kDirFlags);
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
    if (leaf.empty()) leaf = ".";  // the path is "/"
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

bool FileSystem::isPseudoFileSystemType(int64_t magic) {
    switch (static_cast<uint32_t>(magic)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case CONFIGFS_MAGIC:
    case MQUEUE_MAGIC:
    case AUTOFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool FileSystem::isPseudoFileSystem(int fd) {
    struct statfs sfs {};
    if (::fstatfs(fd, &sfs) != 0) return false;
    if (isPseudoFileSystemType(static_cast<int64_t>(sfs.f_type))) return true;
    if (static_cast<uint32_t>(sfs.f_type) != TMPFS_MAGIC) return false;
    // devtmpfs shares the tmpfs magic; only the mount table tells them apart.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return mountTypeOfDevice(st.st_dev) == "devtmpfs";
}

std::string FileSystem::mountTypeOfDevice(dev_t device) {
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return {};
    std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string type;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
        // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
        std::string_view l(line);
        size_t a = l.find(' ');
        size_t b = a == std::string_view::npos ? a : l.find(' ', a + 1);
        size_t c = b == std::string_view::npos ? b : l.find(' ', b + 1);
        if (c == std::string_view::npos || l.substr(b + 1, c - b - 1) != wanted) continue;
        size_t dash = l.find(" - ");
        if (dash == std::string_view::npos) continue;
        std::string_view rest = l.substr(dash + 3);
        type = std::string(rest.substr(0, rest.find(' ')));
        break;
    }
    std::free(line);
    std::fclose(f);
    return type;
}

std::string FileSystem::join(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

int FileSystem::openRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG) {
        std::string leaf;
        const int parent = openParent(path, leaf);
        if (parent < 0) return -1;
        fd = ::openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ::close(parent);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace kestrova
