#pragma once
// A chain of folders "level 1/level 2/…" far deeper than PATH_MAX allows to name in one path, built
// relative to open folders and kept between runs (a marker file beside it says it is complete).

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

// Builds `depth` folders below `top` unless an earlier run did; `inDeepest` (if given) is called
// with the deepest folder open, to put something there. False when the chain was already there.
template <typename Fn>
bool ensureFolderChain(const std::string& top, int depth, Fn inDeepest) {
    const std::string marker = top + ".complete";  // beside the chain, so it is not walked
    if (::access(marker.c_str(), F_OK) == 0) return false;
    std::printf("Building a chain of %d folders in %s ...\n", depth, top.c_str());
    ::mkdir(top.c_str(), 0755);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
        const std::string name = "level " + std::to_string(level);
        ::mkdirat(fd, name.c_str(), 0755);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) {
        inDeepest(fd);
        ::close(fd);
    }
    const int m = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) ::close(m);
    return true;
}

inline bool ensureFolderChain(const std::string& top, int depth) {
    return ensureFolderChain(top, depth, [](int) {});
}

}  // namespace bench
