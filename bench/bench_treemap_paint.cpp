// Repaint of a hovered treemap: scans a tree built for a dense layout (one folder of 200 folders
// of 60 sparse files of similar logical size, so that the whole slice budget goes to one tile
// and nearly every file gets a tile of its own), shows the treemap of the root offscreen at 2560x1440, hovers one tile, and times full repaints into an
// image. Target: a repaint within 8 ms for a layout of about 12,000 slices.
//
//   bench_treemap_paint [--dir PATH] [--frames N] [--size WxH]

#include "DenseTreePaint.h"

#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/TreemapView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <vector>

using namespace kestrova;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const bench::PaintOptions o = bench::paintOptions(argc, argv, "/tmp/kestrova-bench-treemap");
    const int width = o.width, height = o.height;
    bench::ensureDenseTree(o.dir);
    test::ScopedHome home;  // settings of this run stay out of the real home

    AppState state;
    bench::scanByLogicalSize(state, o.dir);

    TreemapView view(state);
    QSignalSpy laid(&view, &TreemapView::layoutApplied);
    view.resize(width, height);
    view.show();
    if (laid.count() == 0) laid.wait(60000);
    const size_t slices = view.slices().size();

    // Hover the middle of the canvas so every other tile is dimmed.
    QTest::mouseMove(&view, QPoint(width / 2, height / 2));
    const std::vector<double> times = bench::repaintTimes(view, o.frames);
    std::printf("slices:              %zu\n", slices);
    std::printf("hovered:             %s\n", view.hoveredID() ? "yes" : "no");
    std::printf("repaint median:      %.2f ms\n", times[times.size() / 2]);
    std::printf("repaint best:        %.2f ms\n", times.front());
    std::printf("repaint 90th pct:    %.2f ms\n", times[times.size() * 9 / 10]);
    return 0;
}
