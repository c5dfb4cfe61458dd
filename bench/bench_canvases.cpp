// The flame graph, sunburst, mind map and bubbles layouts on the 1,000,000-node trees of
// InMemoryTrees.h: wide (one folder of every file) and deep (a chain of 64 folders sharing the
// files), on a 1600 x 1000 canvas (argument 0) and a 3840 x 2160 one (argument 1):
// - Flame / Sunburst / MindMap / Bubbles: one layout of the root as the views ask for it
//   (sunburst: with its ring index, and the bytes it keeps per slice);
// - *Stop: how long a run takes to give up once its stop flag is raised 5 ms in;
// - SunburstHit / MindMapHit: one hit test on the laid-out wide tree;
// - SunburstNarrowHit: a hover on a file too narrow to be laid out, in a folder of as many files
//   as have their narrow slices left out: the ring of its children laid out again to find it.
// Targets: flame, sunburst and mind map within 250 ms, bubbles within 100 ms, a stop within 50 ms,
// a hit test (a narrow one too) within 0.5 ms, at most 64 bytes per sunburst slice.
// Where page faults are dear (virtual machines), a layout's figure also depends on what the runs
// before it left in the allocator: a buffer of a few megabytes comes from memory already touched
// or from fresh pages. Compare one benchmark alone (--benchmark_filter) against another alone.
//
//   bench_canvases [Google Benchmark flags]

#include "InMemoryTrees.h"
#include "visualisations/layout/BubblesLayout.h"
#include "visualisations/layout/FlameLayout.h"
#include "visualisations/layout/MindMapLayout.h"
#include "visualisations/layout/SunburstLayout.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace kestrova;
using namespace kestrova::bench;

namespace {

QSizeF canvas(const benchmark::State& state) {
    return state.range(0) ? QSizeF(3840, 2160) : QSizeF(1600, 1000);
}

const std::shared_ptr<ScanTree>& treeFor(int which) {
    return which == 0 ? wideTree() : deepTree();
}

std::vector<SunburstLayout::Slice> sunburst(const FileNode& root, QSizeF size, const std::atomic<bool>* stop = nullptr) {
    const double m = std::min(size.width(), size.height());
    return SunburstLayout::layout(root, {}, m / 8, m / 8, 6, -SunburstLayout::twoPi / 4, SizeMode::logical, {}, stop);
}

void flame(benchmark::State& state, int which) {
    const FileNode& root = *treeFor(which)->root();
    const QSizeF size = canvas(state);
    size_t rects = 0;
    for (auto _ : state) {
        auto out = FlameLayout::layout(root, size.width(), size.height(), SizeMode::logical, {});
        rects = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rects"] = double(rects);
}

void sunburstLayout(benchmark::State& state, int which) {
    const FileNode& root = *treeFor(which)->root();
    const QSizeF size = canvas(state);
    size_t slices = 0, bytes = 0;
    for (auto _ : state) {
        auto out = sunburst(root, size);
        auto rings = SunburstLayout::rings(out);
        slices = out.size();
        bytes = out.capacity() * sizeof(SunburstLayout::Slice);
        for (const auto& ring : rings.rings) bytes += ring.slices.capacity() * sizeof(uint32_t);
        benchmark::DoNotOptimize(rings.rings.data());
    }
    state.counters["slices"] = double(slices);
    state.counters["bytes/slice"] = slices ? double(bytes) / double(slices) : 0;
}

void mindMap(benchmark::State& state, int which) {
    const FileNode& root = *treeFor(which)->root();
    size_t bands = 0;
    for (auto _ : state) {
        auto out = MindMapLayout::bands(root, SizeMode::logical, {});
        auto levels = MindMapLayout::levels(out);
        bands = out.size();
        benchmark::DoNotOptimize(levels.levels.data());
    }
    state.counters["bands"] = double(bands);
}

void bubbles(benchmark::State& state, int which) {
    const FileNode& root = *treeFor(which)->root();
    const QSizeF size = canvas(state);
    const double R = std::min(size.width(), size.height()) / 2 - 30;
    size_t circles = 0;
    for (auto _ : state) {
        auto out = BubblesLayout::layout(root, R, 1, SizeMode::logical, {});
        circles = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["circles"] = double(circles);
}

// Runs `work` with a stop flag raised 5 ms in; the time from the raise to the return.
template <typename Work>
void stopLatency(benchmark::State& state, Work work) {
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point raised;
        std::thread runner([&] { work(stop); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        raised = std::chrono::steady_clock::now();
        stop.store(true);
        runner.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count());
    }
}

void BM_FlameWide(benchmark::State& s) { flame(s, 0); }
void BM_FlameDeep(benchmark::State& s) { flame(s, 1); }
void BM_SunburstWide(benchmark::State& s) { sunburstLayout(s, 0); }
void BM_SunburstDeep(benchmark::State& s) { sunburstLayout(s, 1); }
void BM_MindMapWide(benchmark::State& s) { mindMap(s, 0); }
void BM_MindMapDeep(benchmark::State& s) { mindMap(s, 1); }
void BM_BubblesWide(benchmark::State& s) { bubbles(s, 0); }
void BM_BubblesDeep(benchmark::State& s) { bubbles(s, 1); }

void BM_FlameStop(benchmark::State& s) {
    const QSizeF size = canvas(s);
    stopLatency(s, [&](const std::atomic<bool>& stop) {
        benchmark::DoNotOptimize(FlameLayout::layout(*deepTree()->root(), size.width(), size.height(), SizeMode::logical, {}, &stop));
    });
}
void BM_SunburstStop(benchmark::State& s) {
    const QSizeF size = canvas(s);
    stopLatency(s, [&](const std::atomic<bool>& stop) { benchmark::DoNotOptimize(sunburst(*wideTree()->root(), size, &stop)); });
}
void BM_MindMapStop(benchmark::State& s) {
    stopLatency(s, [&](const std::atomic<bool>& stop) {
        benchmark::DoNotOptimize(MindMapLayout::bands(*wideTree()->root(), SizeMode::logical, {}, &stop));
    });
}
void BM_BubblesStop(benchmark::State& s) {
    stopLatency(s, [&](const std::atomic<bool>& stop) {
        benchmark::DoNotOptimize(BubblesLayout::layout(*wideTree()->root(), 470, 1, SizeMode::logical, {}, &stop));
    });
}

void BM_SunburstHit(benchmark::State& state) {
    const QSizeF size = canvas(state);
    const auto slices = sunburst(*wideTree()->root(), size);
    const auto rings = SunburstLayout::rings(slices);
    const double m = std::min(size.width(), size.height());
    double angle = 0;
    for (auto _ : state) {
        angle += 0.001;
        benchmark::DoNotOptimize(SunburstLayout::hit(slices, rings, 0.2 * m * std::cos(angle), 0.2 * m * std::sin(angle)));
    }
}

void BM_SunburstNarrowHit(benchmark::State& state) {
    static const auto tree = buildWide(int64_t(SunburstLayout::mostChildrenCut) + 1);
    const FileNode& root = *tree->root();
    const double m = std::min(canvas(state).width(), canvas(state).height());
    const double start = -SunburstLayout::twoPi / 4;
    const SunburstLayout::Slice circle{root.id(), 0, m / 8, start, start + SunburstLayout::twoPi, -1};
    std::vector<const FileNode*> nodes;
    for (auto _ : state) benchmark::DoNotOptimize(SunburstLayout::childSlices(root, circle, m / 8, SizeMode::logical, {}, &nodes));
}

void BM_MindMapHit(benchmark::State& state) {
    const auto bands = MindMapLayout::bands(*wideTree()->root(), SizeMode::logical, {});
    const auto levels = MindMapLayout::levels(bands);
    double angle = -1.5;
    for (auto _ : state) {
        angle = angle > 1.5 ? -1.5 : angle + 0.001;
        benchmark::DoNotOptimize(MindMapLayout::hit(bands, levels, 50 * std::cos(angle), 50 * std::sin(angle)));
    }
}

}  // namespace

BENCHMARK(BM_FlameWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlameDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SunburstWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SunburstDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MindMapWide)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MindMapDeep)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubblesWide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubblesDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlameStop)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SunburstStop)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MindMapStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BubblesStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SunburstHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SunburstNarrowHit)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MindMapHit)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
