#pragma once

// The on-disk tree the whole-process benchmarks share: 10x10x10x10 folders of 100 files
// (about 1,000,000 entries), built once under a folder and reused while its marker exists.
// Its entries carry modification dates spread over the four years before it was made, as on a
// disk in use, so that a date bound selects part of it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

// The date the entry numbered `n` in the tree is given: whole days and a few hours before `now`,
// 1 to 1,461 days, evenly spread over the entries.
inline timespec spreadDate(uint32_t n, time_t now) {
    uint32_t x = n * 2654435761u;
    x ^= x >> 15;
    const time_t ago = time_t(x % 1461 + 1) * 86400 + time_t((x >> 11) % 86400);
    return timespec{now - ago, 0};
}

// Gives every entry under the tree's folders (not the tree's own folder) its spread date,
// files first, each folder after what it holds.
inline void dateLevel(const std::string& dir, int level, uint32_t number, time_t now) {
    if (level == 4) {
        for (int f = 0; f < 100; ++f) {
            const timespec date = spreadDate(number * 101 + uint32_t(f), now);
            const timespec times[2] = {date, date};
            ::utimensat(AT_FDCWD, (dir + "/file_" + std::to_string(f) + ".dat").c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    } else {
        for (int i = 0; i < 10; ++i) dateLevel(dir + "/dir_" + std::to_string(i), level + 1, number * 10 + uint32_t(i), now);
    }
    const timespec date = spreadDate(number * 101 + 100, now);
    const timespec times[2] = {date, date};
    ::utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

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

// Builds the tree in `root` unless a complete one is there already (a tree made before its
// entries were dated is dated).
inline void ensureSyntheticTree(const std::string& root) {
    const std::string marker = root + "/.complete", dated = root + "/.dated";
    struct stat st {};
    if (::stat(dated.c_str(), &st) == 0) return;
    std::vector<std::thread> threads;
    if (::stat(marker.c_str(), &st) != 0) {
        std::printf("Building the synthetic tree in %s ...\n", root.c_str());
        ::mkdir(root.c_str(), 0755);
        for (int i = 0; i < 10; ++i) threads.emplace_back([&, i] { buildLevel(root + "/dir_" + std::to_string(i), 1); });
        for (auto& t : threads) t.join();
        threads.clear();
        int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
    }
    std::printf("Dating the synthetic tree in %s ...\n", root.c_str());
    const time_t now = ::time(nullptr);
    for (int i = 0; i < 10; ++i) threads.emplace_back([&, i] { dateLevel(root + "/dir_" + std::to_string(i), 1, uint32_t(i), now); });
    for (auto& t : threads) t.join();
    int fd = ::open(dated.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

}  // namespace kestrova::bench
