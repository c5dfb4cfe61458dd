// The floating search panel: from the toggle to the first painted panel, one keystroke's repaint
// with 100 result rows, and the filter bar's look-up of 100 results in a 1,000,000-node scan
// (found at once, found last, and never found in the largest folder). Then every query form on
// a tree shaped as a whole computer the day a developer unpacked 2,000,000 files (TodayTree.h),
// indexed by the helper: the helper's first line, the panel's searcher from the search to its
// answer, and the panel from the query typed to its rows painted (its 150 ms pause included),
// each answer checked against the rows made of the helper's whole output.
//
//   bench_search_panel [--dir PATH] [--runs N] [--forms-only]
//   (the tree is kept at PATH, default /tmp/kestrova-bench-today, and reused the same day)
#include "InMemoryTrees.h"
#include "RoundFigures.h"
#include "TodayTree.h"

#include "platform/GlobalHotKey.h"
#include "search/panel/GlobalSearch.h"
#include "search/panel/ScanPathLookup.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "search/SearchQueryParser.h"
#include "search/SpotlightSearcher.h"
#include "platform/SystemPaths.h"
#include "state/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kestrova;
namespace {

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

// One query form as typed into the panel.
struct Form {
    const char* typed;
    ParsedSearch parsed;
    SearchFilters filters;
};

Form formOf(const char* typed) {
    Form f{typed, SearchQueryParser::parse(QString::fromUtf8(typed), std::string()), {}};
    if (f.parsed.size) {
        f.filters.minBytes = f.parsed.size->minBytes;
        f.filters.maxBytes = f.parsed.size->maxBytes;
    }
    if (f.parsed.date) f.filters.fromMs = f.parsed.date->fromMs;
    return f;
}

// Seconds from the helper's start to its first path (the line after the one naming the order).
double helperFirstLine(const QStringList& args) {
    QElapsedTimer timer;
    timer.start();
    QProcess helper;
    helper.start(QStringLiteral(KESTROVA_FIND_PATH), args);
    QByteArray seen;
    while (helper.waitForReadyRead(60000)) {
        seen += helper.readAllStandardOutput();
        const qsizetype first = seen.indexOf('\n');
        if (first >= 0 && (seen.startsWith('/') ? true : seen.indexOf('\n', first + 1) >= 0)) break;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    helper.kill();
    helper.waitForFinished();
    return seconds;
}

// Every query form on the tree, indexed; `runs` of each, interleaved form by form. A kind comes
// with a word: alone, in a folder other than the whole computer's, it lists that folder.
void queryForms(const std::string& root, int runs) {
    bench::ensureTodayTree(root);
    const std::string cache = root + ".bench-cache";
    ::mkdir(cache.c_str(), 0700);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("KESTROVA_INDEX_ROOT", root.c_str(), 1);
    QElapsedTimer indexing;
    indexing.start();
    QProcess::execute(QStringLiteral(KESTROVA_FIND_PATH), {QStringLiteral("-refresh")});
    std::printf("\nindex of the tree of 2,000,000 files made today brought up to date: %.1f s  [load %s]\n",
                double(indexing.nsecsElapsed()) / 1e9, bench::loadAverage().c_str());
    const std::string homeTrash = SystemPaths::dataHome() + "/Trash";
    std::vector<Form> forms;
    for (const char* typed : {"today", "week", "month", "item image", "part folder", ">1kb", "<5kb", "item_07"}) forms.push_back(formOf(typed));

    // The rows made of the helper's whole output, and each form's own figures.
    struct Figures {
        std::vector<std::string> whole;
        size_t lines = 0;
        std::vector<double> firstLine, searcher, panel;
        bool sameRows = true;
        size_t rows = 0;
    };
    std::vector<Figures> figures(forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form& f = forms[i];
        QProcess helper;
        helper.start(QStringLiteral(KESTROVA_FIND_PATH), SpotlightSearcher::mdfindArgs(f.parsed.termQuery(), root, f.parsed.kind, f.filters,
                                                                                       double(QDateTime::currentMSecsSinceEpoch())));
        helper.waitForFinished(-1);
        QByteArray output = helper.readAllStandardOutput();
        figures[i].lines = size_t(output.count('\n'));
        // Without the line naming the order: read to its end.
        if (output.startsWith('#')) output.remove(0, output.indexOf('\n') + 1);
        for (const SearchResult& r : SpotlightSearcher::resultsOfOutput(output, f.parsed.kind, f.filters, homeTrash, nullptr, root))
            figures[i].whole.push_back(r.path);
    }

    AppState app;
    SearchPanel panel(app, QString(), [] {}, QApplication::palette(), QColor(Qt::blue));
    SearchOverlayRoot* overlay = panel.root();
    std::unique_ptr<SpotlightSearcher> searcher;
    // The panel's scope, the whole computer, stands for the tree.
    overlay->setSearcher([&](const QString& q, const std::string&, std::optional<SearchFilterKind> kind, const SearchFilters& filters,
                             std::function<void(std::vector<SearchResult>)> answer) {
        searcher->search(q, root, kind, filters, std::move(answer));
    });
    panel.show();
    QCoreApplication::processEvents();

    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < forms.size(); ++i) {
            const Form& f = forms[i];
            Figures& fig = figures[i];
            const double nowMs = double(QDateTime::currentMSecsSinceEpoch());
            fig.firstLine.push_back(helperFirstLine(SpotlightSearcher::mdfindArgs(f.parsed.termQuery(), root, f.parsed.kind, f.filters, nowMs)));
            // The searcher alone, a new one each time (nothing cached).
            searcher = std::make_unique<SpotlightSearcher>(QStringLiteral(KESTROVA_FIND_PATH));
            bool answered = false;
            std::vector<std::string> rows;
            QElapsedTimer timer;
            timer.start();
            searcher->search(f.parsed.termQuery(), root, f.parsed.kind, f.filters, [&](std::vector<SearchResult> found) {
                for (const SearchResult& x : found) rows.push_back(x.path);
                answered = true;
            });
            while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            fig.searcher.push_back(double(timer.nsecsElapsed()) / 1e9);
            fig.sameRows = fig.sameRows && rows == fig.whole;
            fig.rows = rows.size();
            // The panel: typed, searched after its pause, rows painted.
            searcher = std::make_unique<SpotlightSearcher>(QStringLiteral(KESTROVA_FIND_PATH));
            overlay->setQuery(QString());
            QCoreApplication::processEvents();
            timer.restart();
            overlay->setQuery(QString::fromUtf8(f.typed));
            while (overlay->isSearching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QPixmap shot = panel.grab();
            (void)shot;
            fig.panel.push_back(double(timer.nsecsElapsed()) / 1e9);
            std::vector<std::string> shown;
            for (const SearchResult& x : overlay->results()) shown.push_back(x.path);
            fig.sameRows = fig.sameRows && shown == fig.whole;
        }
    }
    searcher.reset();
    std::printf("query form    helper's lines  helper's first line  panel's searcher  panel, typed to rows painted  rows  same rows as the whole output\n");
    for (size_t i = 0; i < forms.size(); ++i) {
        const Figures& fig = figures[i];
        std::printf("%-11s %15zu %17.3f s %15.3f s %27.3f s %5zu  %s\n", forms[i].typed, fig.lines, bench::median(fig.firstLine),
                    bench::median(fig.searcher), bench::median(fig.panel), fig.rows, fig.sameRows ? "yes" : "NO");
    }
    std::printf("(medians of %d; goal: every form's rows within 0.5 s of the search)  [load %s]\n", runs, bench::loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    std::string todayRoot = "/tmp/kestrova-bench-today";
    int runs = 5;
    bool formsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) todayRoot = argv[++i];
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--forms-only") formsOnly = true;
    }
    if (formsOnly) {
        queryForms(todayRoot, runs);
        return 0;
    }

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
        const double ms = bench::medianMs(9, [&, paths = paths] { found = firstHit(*paths); });
        std::printf("filter bar look-up when a result set arrives, %s: %.3f ms, found=%d (target 2 ms; redraws reuse it)\n",
                    name, ms, int(found));
    }

    AppState app;
    // From the toggle to the first painted panel.
    GlobalSearch search;
    search.setHotKey(new GlobalHotKey);
    search.install(app);
    const double openMs = bench::medianMs(9, [&] {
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
    const double keyMs = bench::medianMs(15, [&] {
        // A key that keeps the rows (the selection moves) and is painted at once.
        overlay->setSelectedIndex(++step % 100);
        QPixmap shot = panel.grab();
        (void)shot;
    });
    std::printf("keystroke repaint with %zu rows: %.1f ms (target 16 ms)\n", overlay->results().size(), keyMs);
    const double typeMs = bench::medianMs(15, [&] {
        overlay->setQuery(QStringLiteral("report") + QString::number(++step));
        QPixmap shot = panel.grab();
        (void)shot;
    });
    std::printf("typed character repaint: %.1f ms (target 16 ms)\n", typeMs);
    queryForms(todayRoot, runs);
    return 0;
}
