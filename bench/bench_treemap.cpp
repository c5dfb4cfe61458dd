// Treemap layout benchmark over synthetic in-memory trees of 1,000,000 nodes each, laid out from
// their root as the view does it (folder categories included, so every run is a first run):
// - realistic: shaped like a real disk: a few huge folders, many small ones, a flat folder of
//   100,000 files, a chain of 2,000 one-folder levels, Library and Documents at the top, and file
//   sizes spread over many orders of magnitude;
// - bushy: every folder holds a dozen subfolders of similar size, so little is folded away and
//   thousands of folder tiles each need their category.
// Argument 0 is a 1600 x 1000 canvas, 1 a 3840 x 2160 one.
//
//   bench_treemap [Google Benchmark flags]

#include "InMemoryTrees.h"
#include "core/scan/ScanTree.h"
#include "visualisations/layout/TreemapLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;

namespace {

// The layout of a tree's root as the view asks for it, on a 1600 x 1000 canvas or, with the
// benchmark's argument 1, a 3840 x 2160 one.
void layoutRoot(benchmark::State& state, const std::shared_ptr<ScanTree>& tree, bool disk, bool fold,
                const TreemapLayout::BloatKeys& hidden) {
    FileNode* root = tree->root();
    const QRectF canvas = state.range(0) ? QRectF(0, 0, 3840, 2160) : QRectF(0, 0, 1600, 1000);
    size_t slices = 0, folders = 0;
    for (auto _ : state) {
        auto result = TreemapLayout::layoutSlate(*root, canvas, disk, fold, hidden);
        slices = result.size();
        benchmark::DoNotOptimize(result.data());
        folders = 0;
        for (const auto& s : result) folders += s.folderBodyCategory.has_value();
    }
    state.counters["slices"] = static_cast<double>(slices);
    state.counters["folders"] = static_cast<double>(folders);
}

void BM_RealisticLogical(benchmark::State& state) { layoutRoot(state, realisticTree(), false, true, {}); }
void BM_RealisticDisk(benchmark::State& state) { layoutRoot(state, realisticTree(), true, true, {}); }
void BM_RealisticFocused(benchmark::State& state) { layoutRoot(state, realisticTree(), false, false, {}); }
void BM_RealisticHiddenBloat(benchmark::State& state) {
    layoutRoot(state, realisticTree(), false, true, {"Node.js", "Build Artifacts"});
}
void BM_BushyLogical(benchmark::State& state) { layoutRoot(state, bushyTree(), false, true, {}); }
void BM_BushyDisk(benchmark::State& state) { layoutRoot(state, bushyTree(), true, true, {}); }

}  // namespace

BENCHMARK(BM_RealisticLogical)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticFocused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticHiddenBloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BushyLogical)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BushyDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
