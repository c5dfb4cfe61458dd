// Repaint of a hovered treemap: scans a tree built for a dense layout (one folder of 200 folders
// of 60 sparse files of similar logical size, so that the whole slice budget goes to one tile
// and nearly every file gets a tile of its own), shows the treemap of the root offscreen at 2560x1440, hovers one tile, and times full repaints into an
// image. Target: a repaint within 8 ms for a layout of about 12,000 slices.
//
//   bench_treemap_paint [--dir PATH] [--frames N] [--size WxH]

#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/TreemapView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// 200 folders of 60 files of 1 to 2 MB logical size; sparse, so the disk holds almost nothing.
void ensureDenseTree(const std::string& root) {
    const std::string marker = root + ".complete";  // beside the tree, so it adds no tile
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::string dir = "/tmp/kestrova-bench-treemap";
    int frames = 60;
    int width = 2560, height = 1440;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    ensureDenseTree(dir);
    test::ScopedHome home;  // settings of this run stay out of the real home

    AppState state;
    state.setSizeMode(SizeMode::logical);
    state.startScan(dir);
    while (state.isScanning()) QSignalSpy(&state, &AppState::isScanningChanged).wait(60000);

    TreemapView view(state);
    QSignalSpy laid(&view, &TreemapView::layoutApplied);
    view.resize(width, height);
    view.show();
    if (laid.count() == 0) laid.wait(60000);
    const size_t slices = view.slices().size();

    // Hover the middle of the canvas so every other tile is dimmed.
    QTest::mouseMove(&view, QPoint(width / 2, height / 2));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        image.fill(Qt::transparent);
        view.render(&image);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("slices:              %zu\n", slices);
    std::printf("hovered:             %s\n", view.hoveredID() ? "yes" : "no");
    std::printf("repaint median:      %.2f ms\n", times[times.size() / 2]);
    std::printf("repaint best:        %.2f ms\n", times.front());
    std::printf("repaint 90th pct:    %.2f ms\n", times[times.size() * 9 / 10]);
    return 0;
}
