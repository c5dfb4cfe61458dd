// The floating search panel: from the toggle to the first painted panel, one keystroke's repaint
// with 100 result rows, and the filter bar's look-up of 100 results in a 1,000,000-node scan
// (found at once, found last, and never found in the largest folder).
#include "InMemoryTrees.h"

#include "platform/GlobalHotKey.h"
#include "search/panel/GlobalSearch.h"
#include "search/panel/ScanPathLookup.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "state/AppState.h"

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace kestrova;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Fn>
double median(int runs, Fn fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every node's path, in a walk from the root.
std::vector<std::string> somePaths(FileNode* root, size_t every) {
    std::vector<std::string> paths;
    std::vector<FileNode*> stack{root};
    size_t seen = 0;
    while (!stack.empty()) {
        FileNode* n = stack.back();
        stack.pop_back();
        if (++seen % every == 0) paths.push_back(n->path());
        for (FileNode* c : n->children()) stack.push_back(c);
    }
    return paths;
}

std::vector<SearchResult> rowsOf(int n) {
    std::vector<SearchResult> out;
    for (int i = 0; i < n; ++i) {
        SearchResult r;
        r.path = "/home/user/Documents/report " + std::to_string(i) + ".pdf";
        r.name = "report " + std::to_string(i) + ".pdf";
        r.kind = ResultKind::pdf;
        r.size = 1000 * i;
        r.modifiedMS = 1.7e12;
        out.push_back(r);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);

    // The filter bar's test: is any of the results in the scan?
    auto tree = bench::TreeBuilder().build();
    FileNode* root = tree->root();
    const std::vector<std::string> all = somePaths(root, 9973);
    std::vector<std::string> hits(all.begin(), all.begin() + std::min<size_t>(100, all.size()));
    std::vector<std::string> misses;
    for (int i = 0; i < 100; ++i) misses.push_back("/flat/not-in-the-scan-" + std::to_string(i) + ".jpg");
    std::vector<std::string> lastHit = misses;
    lastHit.back() = hits.front();
    auto firstHit = [&](const std::vector<std::string>& paths) {
        const std::vector<std::string_view> views(paths.begin(), paths.end());
        return ScanPathLookup::containsAny(root, views);
    };
    for (const auto& [name, paths] : {std::pair{"first result in the scan", &hits}, std::pair{"only the last in the scan", &lastHit},
                                      std::pair{"none in the scan (folder of 100,000)", &misses}}) {
        bool found = false;
        const double ms = median(9, [&, paths = paths] { found = firstHit(*paths); });
        std::printf("filter bar look-up when a result set arrives, %s: %.3f ms, found=%d (target 2 ms; redraws reuse it)\n",
                    name, ms, int(found));
    }

    AppState app;
    // From the toggle to the first painted panel.
    GlobalSearch search;
    search.setHotKey(new GlobalHotKey);
    search.install(app);
    const double openMs = median(9, [&] {
        search.toggle();
        QPixmap shot = search.panel()->grab();
        (void)shot;
        search.toggle();
        QCoreApplication::processEvents();
    });
    std::printf("toggle to the first painted panel: %.1f ms (target 150 ms)\n", openMs);

    // One keystroke's repaint with 100 rows shown.
    SearchPanel panel(app, QString(), [] {}, QApplication::palette(), QColor(Qt::blue));
    SearchOverlayRoot* overlay = panel.root();
    overlay->setSearcher([](const QString&, const std::string&, std::optional<SearchFilterKind>, const SearchFilters&,
                            std::function<void(std::vector<SearchResult>)> answer) { answer(rowsOf(100)); });
    panel.show();
    QCoreApplication::processEvents();
    overlay->setQuery(QStringLiteral("report"));
    while (overlay->isSearching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int step = 0;
    const double keyMs = median(15, [&] {
        // A key that keeps the rows (the selection moves) and is painted at once.
        overlay->setSelectedIndex(++step % 100);
        QPixmap shot = panel.grab();
        (void)shot;
    });
    std::printf("keystroke repaint with %zu rows: %.1f ms (target 16 ms)\n", overlay->results().size(), keyMs);
    const double typeMs = median(15, [&] {
        overlay->setQuery(QStringLiteral("report") + QString::number(++step));
        QPixmap shot = panel.grab();
        (void)shot;
    });
    std::printf("typed character repaint: %.1f ms (target 16 ms)\n", typeMs);
    return 0;
}
