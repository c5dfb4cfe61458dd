#pragma once

// The on-disk tree the whole-process benchmarks share: 10x10x10x10 folders of 100 files
// (about 1,000,000 entries), built once under a folder and reused while its marker exists.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

inline void makeLeafFiles(const std::string& dir) {
    for (int f = 0; f < 100; ++f) {
        std::string p = dir + "/file_" + std::to_string(f) + ".dat";
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        if (f % 4 == 0) {  // a quarter of the files hold a little data, so sizes are not all zero
            char buf[600];
            std::memset(buf, 'x', sizeof buf);
            [[maybe_unused]] auto n = ::write(fd, buf, size_t(100 + f * 5));
        }
        ::close(fd);
    }
}

inline void buildLevel(const std::string& dir, int level) {
    ::mkdir(dir.c_str(), 0755);
    if (level == 4) {
        makeLeafFiles(dir);
        return;
    }
    for (int i = 0; i < 10; ++i) buildLevel(dir + "/dir_" + std::to_string(i), level + 1);
}

// Builds the tree in `root` unless a complete one is there already.
inline void ensureSyntheticTree(const std::string& root) {
    const std::string marker = root + "/.complete";
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return;
    std::printf("Building the synthetic tree in %s ...\n", root.c_str());
    ::mkdir(root.c_str(), 0755);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) threads.emplace_back([&, i] { buildLevel(root + "/dir_" + std::to_string(i), 1); });
    for (auto& t : threads) t.join();
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

}  // namespace kestrova::bench
