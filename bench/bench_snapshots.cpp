// The snapshot store over a synthetic in-memory tree of 1,000,000 nodes of which 50,000 files
// are of 64 KiB or more: capture (with the memory it needs beyond the tree), an atomic save of
// its 20,000 entries, a load of ten such files and a comparison of two captures. Then the list
// of twenty files at the size cap (20,000 entries of long paths each): as load() lists them (as
// saved, and with their keys in another order), and every file decoded whole, as the list used
// to read them. Their peak_MiB is the process's peak
// resident memory, so run each of the two on its own:
//
//   bench_snapshots [Google Benchmark options]
//   bench_snapshots --benchmark_filter=ListTwentyAtTheCap
//   bench_snapshots --benchmark_filter=ListTwentyReorderedAtTheCap
//   bench_snapshots --benchmark_filter=DecodeTwentyAtTheCap

#include "core/parallel/ParallelFor.h"
#include "core/scan/ScanTree.h"
#include "core/snapshots/SnapshotStore.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>

using namespace kestrova;

namespace {

// Heap bytes in use and their peak, counted by the replaced operator new/delete below.
std::atomic<int64_t> liveBytes {0}, peakBytes {0};

void noteAllocation(int64_t bytes) {
    const int64_t now = liveBytes.fetch_add(bytes) + bytes;
    int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
}

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 999;  // with the folders and the root: 1,000,001 nodes
constexpr int kLargeEvery = 20;       // 50,000 files of 64 KiB or more

struct Fixture {
    std::shared_ptr<ScanTree> tree = ScanTree::create();
    FileNode* root = nullptr;
    std::string dataHome;

    Fixture() {
        std::mt19937_64 rng(7);
        FileNode::Init init;
        init.isDirectory = true;
        init.name = "bench";
        root = tree->newRoot(init, "/bench");
        int64_t id = 1;
        for (int d = 0; d < kFolders; ++d) {
            FileNode::Init f;
            f.id = id++;
            f.isDirectory = true;
            const std::string folderName = "folder_" + std::to_string(d);
            f.name = folderName;
            FileNode* folder = tree->newNode(f);
            root->addChild(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                FileNode::Init file;
                file.id = id++;
                file.isRegularFile = true;
                const std::string name = "file_" + std::to_string(i) + ".dat";
                file.name = name;
                file.logicalSize = i % kLargeEvery == 0 ? int64_t(65536 + rng() % (1 << 30)) : int64_t(rng() % 65536);
                folder->addChild(tree->newNode(file));
            }
        }
        root->finalizeTree();
        char pattern[] = "/tmp/kestrova-bench-snapshots-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dataHome = pattern;
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    }
    ~Fixture() { std::filesystem::remove_all(dataHome); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Capture(benchmark::State& state) {
    Fixture& f = fixture();
    int64_t extra = 0;
    for (auto _ : state) {
        const int64_t before = liveBytes.load();
        peakBytes.store(before);
        ScanSnapshot s = SnapshotStore::capture(f.root);
        extra = std::max(extra, peakBytes.load() - before);
        benchmark::DoNotOptimize(s);
        if (s.items.size() != size_t(SnapshotStore::maximumEntries)) state.SkipWithError("wrong entry count");
    }
    state.counters["extra_MiB"] = double(extra) / (1 << 20);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    const ScanSnapshot s = SnapshotStore::capture(fixture().root);
    for (auto _ : state)
        if (!SnapshotStore::save(s)) state.SkipWithError("save failed");
    const auto path = SnapshotStore::snapshotsDirectory() + "/" + s.idText() + ".json";
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_LoadTen(benchmark::State& state) {
    for (int i = 0; i < 10; ++i) SnapshotStore::save(SnapshotStore::capture(fixture().root));
    for (auto _ : state) {
        auto all = SnapshotStore::load();
        if (all.size() != 10) state.SkipWithError("wrong snapshot count");
        benchmark::DoNotOptimize(all);
    }
    std::filesystem::remove_all(SnapshotStore::snapshotsDirectory());
}
BENCHMARK(BM_LoadTen)->Unit(benchmark::kMillisecond);

void BM_Diff(benchmark::State& state) {
    const ScanSnapshot past = SnapshotStore::capture(fixture().root);
    ScanSnapshot present = SnapshotStore::capture(fixture().root);
    // Half the files changed size, so the order mixes magnitudes and ties.
    for (size_t i = 0; i < present.items.size(); i += 2) present.items[i].bytes += int64_t(i % 7) * 4096;
    for (auto _ : state) benchmark::DoNotOptimize(SnapshotStore::diff(past, present));
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

// Twenty snapshot files of 20,000 entries each, as large as a file may be, written as save()
// lays them out (or, `reordered`, with the entries first and the summary after them, as a file
// edited by hand or written by another version may be) but streamed, so that the process's peak
// memory is the reading's.
// A data folder of its own for as long as it lives, for a benchmark that does not build the
// fixture's tree (whose memory would hide the reading's).
struct OwnDataHome {
    std::string path;
    std::string before;
    OwnDataHome() {
        if (const char* was = std::getenv("XDG_DATA_HOME")) before = was;
        char pattern[] = "/tmp/kestrova-bench-snapshots-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~OwnDataHome() {
        std::filesystem::remove_all(path);
        if (before.empty()) ::unsetenv("XDG_DATA_HOME");
        else ::setenv("XDG_DATA_HOME", before.c_str(), 1);
    }
};

void writeTwentyAtTheCap(bool reordered = false) {
    std::filesystem::create_directories(SnapshotStore::snapshotsDirectory());
    // An entry is its path and some 35 bytes around it.
    const std::string path = "\\/" + std::string(size_t(SnapshotStore::kMaximumEntryBytes - 80), 'p');
    for (int i = 0; i < 20; ++i) {
        ScanSnapshot s;
        s.id = QUuid::createUuid();
        s.date = i;
        s.rootPath = "/bench";
        s.rootBytes = int64_t(1) << 40;
        const std::string ends = SnapshotStore::encode(s);  // the items empty: "...[]..."
        const size_t split = ends.find("\"items\":[") + 9;
        std::ofstream out(SnapshotStore::snapshotsDirectory() + "/" + s.idText() + ".json", std::ios::binary);
        // Reordered: {"items":[...], "date":..., "id":..., "rootBytes":..., "rootPath":...}.
        out << (reordered ? std::string("{\"items\":[") : ends.substr(0, split));
        for (int e = 0; e < SnapshotStore::maximumEntries; ++e)
            out << (e ? "," : "") << "{\"bytes\":" << (65536 + e) << ",\"path\":\"" << path << e << "\"}";
        if (reordered) out << "]," << ends.substr(1, split - 9 - 2) << ends.substr(split + 1);
        else out << ends.substr(split);
    }
}

double peakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// Lists the twenty files, written with their keys in the app's order or in another one.
void listTwentyAtTheCap(benchmark::State& state, bool reordered) {
    const OwnDataHome home;
    writeTwentyAtTheCap(reordered);
    for (auto _ : state) {
        auto all = SnapshotStore::load();
        if (all.size() != 20) state.SkipWithError("wrong snapshot count");
        benchmark::DoNotOptimize(all);
    }
    state.counters["peak_MiB"] = peakResidentMiB();
}

void BM_ListTwentyAtTheCap(benchmark::State& state) { listTwentyAtTheCap(state, false); }
BENCHMARK(BM_ListTwentyAtTheCap)->Unit(benchmark::kMillisecond);

// The same files with their keys in another order: each is scanned once for its summary.
void BM_ListTwentyReorderedAtTheCap(benchmark::State& state) { listTwentyAtTheCap(state, true); }
BENCHMARK(BM_ListTwentyReorderedAtTheCap)->Unit(benchmark::kMillisecond);

// What listing them cost when every file was decoded whole, kFilesAtOnce at a time.
void BM_DecodeTwentyAtTheCap(benchmark::State& state) {
    const OwnDataHome home;
    writeTwentyAtTheCap();
    for (auto _ : state) {
        const std::vector<ScanSnapshot> listed = SnapshotStore::load();
        std::vector<std::optional<ScanSnapshot>> all(listed.size());
        parallelFor(listed.size(), [&](size_t i) { all[i] = SnapshotStore::withItems(listed[i]); }, SnapshotStore::kFilesAtOnce);
        if (all.size() != 20 || !all.back()) state.SkipWithError("wrong snapshot count");
        benchmark::DoNotOptimize(all);
    }
    state.counters["peak_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_DecodeTwentyAtTheCap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    noteAllocation(int64_t(size));
    return static_cast<char*>(p) + 16;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    liveBytes.fetch_sub(int64_t(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
