// Repaint of the hovered flame graph, sunburst, mind map and bubbles: scans a dense tree (one
// folder of 200 folders of 60 sparse files of similar size, so every ring and band is full of
// small items), shows each view of the root offscreen at 2560x1440, hovers an item and times full
// repaints into an image. Target: a hover repaint within 8 ms.
//
//   bench_canvases_paint [--dir PATH] [--frames N] [--size WxH]

#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BubblesView.h"
#include "visualisations/FlameView.h"
#include "visualisations/MindMapView.h"
#include "visualisations/SunburstView.h"

#include <QApplication>
#include <QImage>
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
    const std::string marker = root + ".complete";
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

// Shows the view, hovers the first point that hits an item and prints its repaint times.
template <typename View>
void measure(AppState& state, const char* name, int width, int height, int frames) {
    View view(state);
    QSignalSpy laid(&view, &View::layoutApplied);
    view.resize(width, height);
    view.show();
    if (laid.count() == 0) laid.wait(60000);
    for (int y = 20; y < height && !view.hoveredID(); y += 7)
        for (int x = 60; x < width && !view.hoveredID(); x += 13) QTest::mouseMove(&view, QPoint(x, y));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        image.fill(Qt::transparent);
        view.render(&image);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-10s %s  %s  repaint median %.2f ms, best %.2f ms, 90th pct %.2f ms\n", name,
                view.accessibleDescription().toUtf8().constData(), view.hoveredID() ? "hovered" : "not hovered",
                times[times.size() / 2], times.front(), times[times.size() * 9 / 10]);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::string dir = "/tmp/kestrova-bench-canvases";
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
    if (FileNode* root = state.rootNode())
        for (FileNode* c : root->children())
            if (c->name() == "all") state.focus(c);

    measure<FlameView>(state, "flame", width, height, frames);
    measure<SunburstView>(state, "sunburst", width, height, frames);
    measure<MindMapView>(state, "mind map", width, height, frames);
    measure<BubblesView>(state, "bubbles", width, height, frames);
    return 0;
}
