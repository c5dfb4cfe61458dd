// The list-shaped visualisations on the 1,000,000-node trees of InMemoryTrees.h (realistic,
// bushy, and wide: one folder of 1,000,000 files):
// - Outline: the folders outline made off the GUI thread (its top rows; a row's children are
//   made on the GUI thread when it is first opened), with the heap per row and the page faults;
// - OutlineApply / OutlineExpandFlat / OutlineScroll: on the GUI thread, handing a built outline
//   to the tree view, expanding the realistic tree's folder of 100,000 files (its rows made the
//   first time only), and one frame of scrolling through it;
// - TopSizes: the hundred largest items; TopSizesFullSort: the same by sorting every item;
// - AgeMap: bytes by month and the big untouched files of the whole tree.
//
//   QT_QPA_PLATFORM=offscreen bench_lists [Google Benchmark flags]
//   bench_lists --scan DIR     scans DIR (for example /) and prints the time and page faults of
//                              each view's first layout of it, as the app's first layout pays them
//
// An outline takes some 24 MB of fresh memory per build, in one buffer that asks for huge
// pages: where a page fault is slow (some virtual machines take ~50 µs per page) faulting it in
// 4 KiB pages would dominate the figures, so the page faults per build are reported.

#include "InMemoryTrees.h"
#include "core/scan/DiskScanner.h"
#include "state/AppState.h"
#include "visualisations/FolderRow.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/layout/AgeMap.h"
#include "visualisations/layout/OutlineTree.h"
#include "visualisations/layout/TopSizesRanking.h"

#include <QApplication>
#include <QDateTime>
#include <QScrollBar>
#include <QTimeZone>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

using namespace kestrova;
using namespace kestrova::bench;

namespace {

const std::shared_ptr<ScanTree>& treeFor(int64_t which) {
    return which == 0 ? realisticTree() : which == 1 ? bushyTree() : wideTree();
}

void labelTree(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "realistic" : state.range(0) == 1 ? "bushy" : "wide");
}

// Page faults of this process so far (each first touch of a fresh page is one).
long minorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_Outline(benchmark::State& state) {
    const auto& tree = treeFor(state.range(0));
    // The heap an outline holds, measured once outside the timing (mallinfo2 walks the heap).
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    const double before = inUse();
    auto measured = std::make_unique<OutlineTree>(tree->root(), OutlineTree::BloatKeys{}, OutlineTree::Top::children);
    const double bytesPerRow = (inUse() - before) / double(measured->rowCount());
    measured.reset();
    size_t rows = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        auto outline = std::make_unique<OutlineTree>(tree->root(), OutlineTree::BloatKeys{}, OutlineTree::Top::children);
        rows = outline->rowCount();
        state.PauseTiming();
        outline.reset();  // freed off the GUI thread in the app; not part of the build
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["bytes_per_row"] = bytesPerRow;
    state.counters["faults_per_build"] = double(minorFaults() - faultsBefore) / double(state.iterations());
    labelTree(state);
}

// A folders view's tree view over the realistic tree's outline, as the app shows it.
struct OutlineWindow {
    AppState app;
    QTreeView view;
    OutlineModel model{{}};
    std::shared_ptr<const OutlineTree> outline;

    explicit OutlineWindow(const std::shared_ptr<ScanTree>& tree) {
        view.setModel(&model);
        view.setUniformRowHeights(true);
        view.setItemDelegate(new FolderRow(app, model, &view));
        view.setHeaderHidden(true);
        view.resize(1000, 800);
        view.show();
        outline = std::make_shared<const OutlineTree>(tree->root(), OutlineTree::BloatKeys{}, OutlineTree::Top::children);
    }

    QModelIndex flatFolder() const {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.node(model.topIndex(r))->name() == "flat") return model.topIndex(r);
        return {};
    }

    void frame() {
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
};

void BM_OutlineApply(benchmark::State& state) {
    OutlineWindow w(realisticTree());
    for (auto _ : state) {
        w.model.setOutline(w.outline, realisticTree());
        w.frame();
    }
}

void BM_OutlineExpandFlat(benchmark::State& state) {
    OutlineWindow w(realisticTree());
    w.model.setOutline(w.outline, realisticTree());
    w.frame();
    const QModelIndex flat = w.flatFolder();
    for (auto _ : state) {
        w.view.expand(flat);
        w.frame();
        state.PauseTiming();
        w.view.collapse(flat);
        w.frame();
        state.ResumeTiming();
    }
    state.counters["children"] = double(w.model.rowCount(flat));
}

void BM_OutlineScroll(benchmark::State& state) {
    OutlineWindow w(realisticTree());
    w.model.setOutline(w.outline, realisticTree());
    w.view.expand(w.flatFolder());
    w.frame();
    QScrollBar* bar = w.view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // A page down per frame, wrapping at the end.
        bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
        w.frame();
        ++step;
    }
    state.counters["range"] = bar->maximum();
}

void BM_TopSizes(benchmark::State& state) {
    FileNode* root = treeFor(state.range(0))->root();
    for (auto _ : state) benchmark::DoNotOptimize(TopSizesRanking::top(*root, SizeMode::disk, {}, 100).data());
    labelTree(state);
}

void BM_TopSizesFullSort(benchmark::State& state) {
    FileNode* root = treeFor(state.range(0))->root();
    for (auto _ : state) benchmark::DoNotOptimize(TopSizesRanking::flattenAndRank(*root, SizeMode::disk, {}).data());
    labelTree(state);
}

void BM_AgeMap(benchmark::State& state) {
    FileNode* root = treeFor(state.range(0))->root();
    const QTimeZone zone("Europe/Berlin");
    size_t buckets = 0, untouched = 0;
    for (auto _ : state) {
        AgeMap map = computeAgeMap(*root, SizeMode::disk, {}, kNow, zone);
        buckets = map.buckets.size();
        untouched = map.untouched.size();
    }
    state.counters["buckets"] = double(buckets);
    state.counters["untouched"] = double(untouched);
    labelTree(state);
}

// Scans `dir` as the app does and times each list-shaped view's first layout of the root once,
// in a process that has built no layout before.
int firstLayoutsOf(const std::string& dir) {
    // The scanner alone: the app's state would start its background searches over the scan,
    // which would share the process's time and page faults with the layouts measured.
    const std::shared_ptr<ScanTree> tree = DiskScanner().scan(dir);
    const FileNode* root = tree ? tree->root() : nullptr;
    if (!root) {
        std::fprintf(stderr, "could not scan %s\n", dir.c_str());
        return 1;
    }
    std::printf("%s: %lld files, %lld folders\n", dir.c_str(), (long long)root->fileCount(), (long long)root->directoryCount());
    // Processor time beside the wall time: on a busy machine the two differ widely.
    auto cpuMs = [] {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    auto time = [&](const char* what, auto&& layout) {
        const long faults = minorFaults();
        const double cpu = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        const size_t size = layout();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-12s %9.1f ms (%7.1f ms processor) %8ld page faults  (%zu rows)\n", what, ms, cpuMs() - cpu,
                    minorFaults() - faults, size);
    };
    // Twice: the first pass pays for fresh memory and cold caches, as the app's first layout does.
    for (const char* pass : {"first", "again"}) {
        std::printf("%s:\n", pass);
        time("folders", [&] { return OutlineTree(root, {}, OutlineTree::Top::children).rowCount(); });
        time("list", [&] { return OutlineTree(root, {}, OutlineTree::Top::node).rowCount(); });
        time("top sizes", [&] { return TopSizesRanking::top(*root, SizeMode::disk, {}, 100).size(); });
        time("age map", [&] {
            return computeAgeMap(*root, SizeMode::disk, {}, QDateTime::currentSecsSinceEpoch(), QTimeZone::systemTimeZone())
                .buckets.size();
        });
    }
    return 0;
}

}  // namespace

BENCHMARK(BM_Outline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineExpandFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopSizes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopSizesFullSort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AgeMap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--scan") return firstLayoutsOf(argv[i + 1]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
