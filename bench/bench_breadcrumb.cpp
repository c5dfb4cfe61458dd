// Focus changes in a deep folder chain: scans chains of folders 100, 3,000 and 20,000 levels
// deep, shows the analysis pane (breadcrumb, treemap, inspector) offscreen at 1400x900, and times
// focus changes on the GUI thread: the focus call with everything the pane does at once in
// answer (breadcrumb, treemap, inspector) and a repaint of the breadcrumb. The treemap's new
// layout, computed off the GUI thread, is awaited between the timed changes. Target: every focus
// change within 16 ms, whatever the depth.
//
//   bench_breadcrumb [--dir PATH] [--repeats N]

#include "FolderChain.h"
#include "core/scan/FileNode.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/TreemapView.h"
#include "visualisations/VisualizerHostView.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

// A chain of `depth` folders under root/chain-<depth> with a 1 MiB file at its bottom.
std::string ensureChain(const std::string& root, int depth) {
    ::mkdir(root.c_str(), 0755);
    const std::string top = root + "/chain-" + std::to_string(depth);
    bench::ensureFolderChain(top, depth, [](int deepest) {
        const int file = ::openat(deepest, "data.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0) {
            [[maybe_unused]] int rc = ::ftruncate(file, 1 << 20);
            ::close(file);
        }
    });
    return top;
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::string dir = "/tmp/kestrova-bench-breadcrumb";
    int repeats = 20;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    }
    test::ScopedHome home;  // settings of this run stay out of the real home

    std::printf("%8s  %10s  %10s  %10s  %10s\n", "depth", "median ms", "90th ms", "worst ms", "segments");
    for (int depth : {100, 3000, 20000}) {
        const std::string top = ensureChain(dir, depth);
        AppState state;
        state.startScan(top);
        while (state.isScanning()) QSignalSpy(&state, &AppState::isScanningChanged).wait(600000);
        if (!state.rootNode()) {
            std::printf("%8d  scan failed\n", depth);
            continue;
        }
        std::vector<FileNode*> chain{state.rootNode()};
        while (!chain.back()->children().empty() && chain.back()->children().front()->isDirectory())
            chain.push_back(chain.back()->children().front());

        VisualizerHostView host(state);
        host.resize(1400, 900);
        host.show();
        QCoreApplication::processEvents();
        auto* bar = host.findChild<BreadcrumbBar*>();
        auto* treemap = host.findChild<TreemapView*>();
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);

        // The deepest folder, the one above it, the middle and the top of the chain, in turn (never
        // the same twice running, so every change lays the treemap out anew).
        const std::vector<FileNode*> targets = {chain.back(), chain[chain.size() - 2], chain[chain.size() / 2],
                                                chain[1]};
        std::vector<double> times;
        // The first round warms the font and glyph caches and is not counted.
        for (int r = -1; r < repeats; ++r) {
            if (r == 0) times.clear();
            for (FileNode* target : targets) {
                QSignalSpy laid(treemap, &TreemapView::layoutApplied);
                const auto start = std::chrono::steady_clock::now();
                state.focus(target);
                bar->render(&image);
                times.push_back(millisSince(start));
                if (laid.count() == 0) laid.wait(5000);
            }
        }
        std::sort(times.begin(), times.end());
        state.focus(chain.back());  // the segments column: what the deepest focus shows
        std::printf("%8zu  %10.2f  %10.2f  %10.2f  %10zu\n", chain.size() - 1, times[times.size() / 2],
                    times[times.size() * 9 / 10], times.back(), bar->shownSegments().size());
    }
    return 0;
}
