// Repaint of the hovered flame graph, sunburst, mind map and bubbles: scans a dense tree (one
// folder of 200 folders of 60 sparse files of similar size, so every ring and band is full of
// small items), shows each view of the root offscreen at 2560x1440, hovers an item and times full
// repaints into an image. Target: a hover repaint within 8 ms.
//
//   bench_canvases_paint [--dir PATH] [--frames N] [--size WxH]

#include "DenseTreePaint.h"

#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BubblesView.h"
#include "visualisations/FlameView.h"
#include "visualisations/MindMapView.h"
#include "visualisations/SunburstView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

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
    const std::vector<double> times = bench::repaintTimes(view, frames);
    std::printf("%-10s %s  %s  repaint median %.2f ms, best %.2f ms, 90th pct %.2f ms\n", name,
                view.accessibleDescription().toUtf8().constData(), view.hoveredID() ? "hovered" : "not hovered",
                times[times.size() / 2], times.front(), times[times.size() * 9 / 10]);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const bench::PaintOptions o = bench::paintOptions(argc, argv, "/tmp/kestrova-bench-canvases");
    bench::ensureDenseTree(o.dir);
    test::ScopedHome home;  // settings of this run stay out of the real home

    AppState state;
    bench::scanByLogicalSize(state, o.dir);
    if (FileNode* root = state.rootNode())
        for (FileNode* c : root->children())
            if (c->name() == "all") state.focus(c);

    measure<FlameView>(state, "flame", o.width, o.height, o.frames);
    measure<SunburstView>(state, "sunburst", o.width, o.height, o.frames);
    measure<MindMapView>(state, "mind map", o.width, o.height, o.frames);
    measure<BubblesView>(state, "bubbles", o.width, o.height, o.frames);
    return 0;
}
