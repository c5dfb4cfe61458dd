// The folder search over a 1,000,000-node scan: folding every name once per scan (time and
// memory), one ranking per keystroke, and filling the list with 300 ranked rows.
#include "InMemoryTrees.h"
#include "RoundFigures.h"

#include "search/FolderSearchRanking.h"
#include "search/FolderSearchResultsModel.h"
#include "search/FolderSearchRowDelegate.h"
#include "search/FolderSearchView.h"
#include "state/ScanOutcome.h"
#include "state/foldersearch/FolderSearchNames.h"

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kestrova;
int main(int argc, char** argv) {
    // Keeps a platform the caller already set; otherwise Qt renders offscreen, so the benchmark
    // needs no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    auto tree = bench::TreeBuilder().build();
    // The index is what each ranking searches, alongside the folded names; its size is the node
    // count printed above the timings.
    const auto index = ScanOutcome::indexOf(*tree);
    std::printf("tree: %zu nodes\n", index.size());

    FolderSearchNames names;
    // The lambda assigns to names on every run, so after the timing names holds a finished fold,
    // and its memoryBytes is what gets reported.
    const double foldMs = bench::medianMs(3, [&] { names = FolderSearchNames::build(tree->root()); });
    std::printf("fold names once per scan: %.1f ms, %.1f MB (targets 1000 ms, 32 MB)\n", foldMs,
                double(names.memoryBytes()) / (1024.0 * 1024.0));

    using Kind = FolderSearchRanking::KindFilter;
    using Bytes = FolderSearchRanking::ByteFilter;
    using Age = FolderSearchRanking::AgeFilter;
    // Queries grow one keystroke at a time from "f" to "file12 jpg", then come a capitalised name,
    // "zzz", one request with every filter set, and a blank query filtered only by size.
    const FolderSearchRanking::Request requests[] = {
        {QStringLiteral("f"), {}, {}, {}, {}},
        {QStringLiteral("fi"), {}, {}, {}, {}},
        {QStringLiteral("file"), {}, {}, {}, {}},
        {QStringLiteral("file12"), {}, {}, {}, {}},
        {QStringLiteral("file12 jpg"), {}, {}, {}, {}},
        {QStringLiteral("Photos"), {}, {}, {}, {}},
        {QStringLiteral("zzz"), {}, {}, {}, {}},
        {QStringLiteral("file"), Kind::files, FileTypeCategory::image, Bytes::mb1, Age::lastYear},
        {QStringLiteral(" "), {}, {}, Bytes::mb100, {}},
    };
    // The slowest request, not the average, is what gets compared with the 40 ms per keystroke
    // target.
    double worst = 0;
    std::vector<FileNode*> last;
    for (const auto& r : requests) {
        // last keeps the result of the final timed run, so the printed count belongs to this
        // request.
        const double ms = bench::medianMs(5, [&] { last = FolderSearchRanking::ranked(index, names, r, bench::kNow); });
        worst = std::max(worst, ms);
        std::printf("rank \"%s\" kind=%s size=%s age=%s: %.1f ms, %zu results\n", r.query.toUtf8().constData(),
                    r.kind.id().toUtf8().constData(), r.minBytes.id().toUtf8().constData(), r.age.id().toUtf8().constData(),
                    ms, last.size());
    }
    std::printf("worst ranking per keystroke: %.1f ms (target 40 ms)\n", worst);

    // Filling the list: the model takes 300 ranked nodes and the list paints its visible rows.
    const auto rows = FolderSearchRanking::ranked(index, names, {QStringLiteral("file"), {}, {}, {}, {}}, bench::kNow);
    FolderSearchResultsModel model;
    QListView list;
    list.setModel(&model);
    // The delegate is parented to the list, so the list owns and deletes it.
    list.setItemDelegate(new FolderSearchRowDelegate(&list));
    list.resize(900, 640);
    list.show();
    const FolderSearchView::Clock clock;
    // One clock is shared by every fill, so the same date turns into the same text on each run.
    const auto dateText = [&clock](std::optional<int64_t> s) { return FolderSearchView::shortDate(s, clock); };
    // Each run replaces the model's results and then grabs the list into a pixmap, which makes it
    // paint its visible rows; the pixmap itself is thrown away.
    const double fillMs = bench::medianMs(9, [&] {
        model.setResults(rows, QStringLiteral("file"), QStringLiteral("/"), dateText);
        QPixmap shot = list.grab();
        (void)shot;
    });
    std::printf("fill the list with %zu rows and paint it: %.1f ms (target 16 ms)\n", rows.size(), fillMs);
    return 0;
}
