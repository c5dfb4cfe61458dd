#pragma once

// A tree in the shape of a whole computer on the day a developer unpacked (or built) a large
// tree: a few thousand old system files, a handful of notes changed this week and this month, and
// 2,000,000 files made today in 20 flat folders of 100,000, all at one depth, so that the hundred
// shallowest entries changed today, this week or this month lie at the depth that holds millions.
// The files are sparse (sizes from 0 to 8 KiB, no blocks); a fifth of them are images. Built once
// under a folder and reused the same day (its marker says when); dated anew on a later day.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

struct TodayTree {
    static constexpr int kParts = 20;
    static constexpr int kPerPart = 100000;

    // The entry's name in part folder `part`: its number and an extension of five.
    static std::string itemName(int part, int i) {
        static const char* const kinds[] = {"c", "o", "json", "jpg", "txt"};
        char name[64];
        std::snprintf(name, sizeof name, "item_%02d_%06d.%s", part, i, kinds[i % 5]);
        return name;
    }
};

inline void setDate(const std::string& path, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline void makeSparseFile(const std::string& path, off_t size, time_t when = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const int r = ::ftruncate(fd, size);
    ::close(fd);
    if (when) setDate(path, when);
}

// Builds the tree in `root` unless one made today is there (its marker, made last, says when).
inline void ensureTodayTree(const std::string& root) {
    const std::string marker = root + "/.today-tree-complete";
    const time_t now = ::time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) {
        struct tm made {};
        localtime_r(&st.st_mtime, &made);
        if (made.tm_year == today.tm_year && made.tm_yday == today.tm_yday) return;
    }
    std::printf("Building the tree of 2,000,000 files made today in %s ...\n", root.c_str());
    std::fflush(stdout);
    constexpr time_t day = 86400;
    for (const char* folder : {"", "/system", "/home", "/home/dev", "/home/dev/notes", "/home/dev/unpacked"})
        ::mkdir((root + folder).c_str(), 0755);
    // The old system: 10 x 10 folders of 50 files, one to four years old.
    for (int a = 0; a < 10; ++a) {
        const std::string top = root + "/system/lib_" + std::to_string(a);
        ::mkdir(top.c_str(), 0755);
        for (int b = 0; b < 10; ++b) {
            const std::string folder = top + "/part_" + std::to_string(b);
            ::mkdir(folder.c_str(), 0755);
            for (int f = 0; f < 50; ++f)
                makeSparseFile(folder + "/module_" + std::to_string(f) + ".so", off_t((a * 131 + b * 17 + f * 7919) % 65536),
                               now - (400 + (a * 100 + b * 10 + f) % 1000) * day);
            setDate(folder, now - (400 + b) * day);
        }
        setDate(top, now - (500 + a) * day);
    }
    setDate(root + "/system", now - 600 * day);
    // Notes changed three days and twenty days ago.
    for (int f = 0; f < 10; ++f) {
        makeSparseFile(root + "/home/dev/notes/week " + std::to_string(f) + ".txt", off_t(100 + f * 300), now - 3 * day);
        makeSparseFile(root + "/home/dev/notes/month " + std::to_string(f) + ".txt", off_t(200 + f * 300), now - 20 * day);
    }
    setDate(root + "/home/dev/notes", now - 3 * day);
    // The unpacked tree, made now.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&root, now, t] {
            for (int part = t; part < TodayTree::kParts; part += 4) {
                const std::string folder = root + "/home/dev/unpacked/part_" + std::to_string(part);
                ::mkdir(folder.c_str(), 0755);
                for (int i = 0; i < TodayTree::kPerPart; ++i)
                    makeSparseFile(folder + "/" + TodayTree::itemName(part, i), off_t((uint32_t(i) * 2654435761u >> 7) % 8192), now);
                setDate(folder, now);
            }
        });
    for (auto& t : threads) t.join();
    for (const char* folder : {"/home/dev/unpacked", "/home/dev", "/home", ""}) setDate(root + folder, now);
    makeSparseFile(marker, 0);
}

}  // namespace kestrova::bench
