#pragma once

// What the benchmarks of a hovered canvas's repaint share: their options, the dense tree they
// scan and its scan, and the timing of full repaints.

#include "state/AppState.h"

#include <QImage>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova::bench {

// [--dir PATH] [--frames N] [--size WxH]
struct PaintOptions {
    std::string dir;
    int frames = 60;
    int width = 2560, height = 1440;
};

// The options given, the tree kept at `dir` unless one is named.
inline PaintOptions paintOptions(int argc, char** argv, std::string dir) {
    PaintOptions o;
    o.dir = std::move(dir);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) o.dir = argv[++i];
        else if (a == "--frames" && i + 1 < argc) o.frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &o.width, &o.height);
    }
    return o;
}

// 200 folders of 60 files of 1 to 2 MB logical size under root/all; sparse, so the disk holds
// almost nothing.
inline void ensureDenseTree(const std::string& root) {
    const std::string marker = root + ".complete";  // beside the tree, so it adds no item
    if (::access(marker.c_str(), F_OK) == 0) return;
    std::printf("Building the dense tree in %s ...\n", root.c_str());
    ::mkdir(root.c_str(), 0755);
    ::mkdir((root + "/all").c_str(), 0755);
    for (int d = 0; d < 200; ++d) {
        const std::string dir = root + "/all/folder_" + std::to_string(d);
        ::mkdir(dir.c_str(), 0755);
        for (int f = 0; f < 60; ++f) {
            const std::string p = dir + "/file_" + std::to_string(f) + ".bin";
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            [[maybe_unused]] int rc = ::ftruncate(fd, off_t(1'000'000 + ((d * 100 + f) * 7919) % 1'000'000));
            ::close(fd);
        }
    }
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// Scans the folder with the views counting logical sizes, and waits for the scan's end.
inline void scanByLogicalSize(AppState& state, const std::string& dir) {
    state.setSizeMode(SizeMode::logical);
    state.startScan(dir);
    while (state.isScanning()) QSignalSpy(&state, &AppState::isScanningChanged).wait(60000);
}

// The times of `frames` full repaints of the view into an image, in milliseconds, sorted.
inline std::vector<double> repaintTimes(QWidget& view, int frames) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        image.fill(Qt::transparent);
        view.render(&image);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace kestrova::bench
