#pragma once

// What the benchmarks that build their fixtures on disk once, and reuse them, share.

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::bench {

// Whether anything stands at the path (a link followed).
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes `content` to a file made anew or emptied first; nothing when it cannot be opened.
inline void writeFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
    ::close(fd);
}

// Makes the fixture in `folder` with `make`, saying `what` it makes, unless an earlier run made
// it whole (its marker is there). False when `make` failed.
inline bool makeOnce(const std::string& folder, const char* what, const std::function<bool()>& make) {
    const std::string marker = folder + "/.ready";
    if (exists(marker)) return true;
    std::printf("  (making %s once)\n", what);
    std::fflush(stdout);
    std::filesystem::create_directories(folder);
    if (!make()) return false;
    writeFile(marker, "");
    return true;
}

}  // namespace kestrova::bench
