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

#include "core/scan/ScanTree.h"
#include "visualisations/layout/TreemapLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

constexpr int64_t kNodeCount = 1'000'000;

const char* const kExtensions[] = {"mp4", "jpg", "png", "pdf", "txt", "js", "py", "swift", "cpp", "h", "json",
                                   "zip", "mp3", "log", "dat", "o", "so", "md", "html", "css", "plist", ""};
const char* const kFolderNames[] = {"src", "build", "node_modules", "Photos", "Movies", "cache", "project",
                                    "assets", "vendor", "data", "misc", "backup", "target", "lib", "share"};

class TreeBuilder {
public:
    TreeBuilder() : tree_(ScanTree::create()), rng_(20240611) {}

    // The hard case for the layout: every folder holds a dozen subfolders of similar size, so
    // little is folded away and thousands of folder tiles need a category.
    std::shared_ptr<ScanTree> buildBushy() {
        FileNode::Init init;
        init.id = 0;
        init.name = "/";
        init.isDirectory = true;
        FileNode* root = tree_->newRoot(init, "/");
        left_ = kNodeCount - 1;
        sizeSigma_ = 0.6;
        fillEvenly(root, left_);
        FileNode* rest = folder(root, "rest");
        for (int i = 0; left_ > 0; ++i) file(rest, i);
        root->finalizeTree();
        return tree_;
    }

    std::shared_ptr<ScanTree> build() {
        FileNode::Init init;
        init.id = 0;
        init.name = "/";
        init.isDirectory = true;
        FileNode* root = tree_->newRoot(init, "/");
        left_ = kNodeCount - 1;

        // The bottom band and its neighbours, then the bulk.
        FileNode* documents = folder(root, "Documents");
        FileNode* library = folder(root, "Library");
        FileNode* flat = folder(root, "flat");
        for (int i = 0; i < 100'000 && left_ > 0; ++i) file(flat, i);
        FileNode* chain = folder(root, "chain");
        for (int i = 0; i < 2000 && left_ > 0; ++i) chain = folder(chain, "level" + std::to_string(i));
        for (int i = 0; i < 50 && left_ > 0; ++i) file(chain, i);

        fill(documents, left_ / 5, 1);
        fill(library, left_ / 4, 1);
        const int topFolders = 12;
        for (int i = 0; i < topFolders && left_ > 0; ++i) {
            FileNode* f = folder(root, "top" + std::to_string(i));
            // An even share of what is left, doubled for every third folder so sizes differ.
            fill(f, i + 1 == topFolders ? left_ : left_ / (topFolders - i) * (i % 3 == 0 ? 2 : 1), 1);
        }
        // Whatever the uneven split left over goes into one more folder, so the count is exact.
        FileNode* rest = folder(root, "rest");
        for (int i = 0; left_ > 0; ++i) file(rest, i);
        root->finalizeTree();
        return tree_;
    }

private:
    FileNode* folder(FileNode* parent, const std::string& name) {
        FileNode::Init init;
        init.id = nextId_++;
        init.name = name;
        init.isDirectory = true;
        init.logicalSize = init.sizeOnDisk = 4096;
        FileNode* node = tree_->newNode(init);
        parent->addChild(node);
        --left_;
        return node;
    }

    void file(FileNode* parent, int index) {
        std::lognormal_distribution<double> size(9.0, sizeSigma_);
        std::uniform_int_distribution<size_t> ext(0, std::size(kExtensions) - 1);
        const char* e = kExtensions[ext(rng_)];
        FileNode::Init init;
        init.id = nextId_++;
        const std::string name = "file" + std::to_string(index) + (*e ? "." : "") + e;
        init.name = name;
        init.isRegularFile = true;
        init.logicalSize = static_cast<int64_t>(std::min(size(rng_), 5e10));
        if (index % 17 == 0) init.logicalSize = 0;
        init.sizeOnDisk = (init.logicalSize + 4095) / 4096 * 4096;
        parent->addChild(tree_->newNode(init));
        --left_;
    }

    // Spends about `budget` nodes below `parent`: some files here, the rest split unevenly among
    // a few subfolders, the way real trees put most of their items in a few places.
    void fill(FileNode* parent, int64_t budget, int depth) {
        budget = std::min(budget, left_);
        if (budget <= 0) return;
        std::uniform_int_distribution<int> fileCount(0, depth < 3 ? 8 : 40);
        const int64_t files = std::min<int64_t>(fileCount(rng_), budget);
        for (int64_t i = 0; i < files; ++i) file(parent, static_cast<int>(i));
        budget -= files;
        if (budget <= 0) return;
        if (budget < 40 || depth > 14) {
            for (int64_t i = 0; i < budget && left_ > 0; ++i) file(parent, static_cast<int>(files + i));
            return;
        }
        std::uniform_int_distribution<int> folderCount(2, depth < 4 ? 14 : 6);
        const int folders = folderCount(rng_);
        std::vector<double> shares(folders);
        std::exponential_distribution<double> share(1.0);
        double sum = 0;
        for (double& s : shares) sum += (s = std::pow(share(rng_), 2.0));
        std::uniform_int_distribution<size_t> names(0, std::size(kFolderNames) - 1);
        for (int i = 0; i < folders && left_ > 0; ++i) {
            FileNode* child = folder(parent, std::string(kFolderNames[names(rng_)]) + std::to_string(i));
            budget -= 1;
            fill(child, static_cast<int64_t>(static_cast<double>(budget) * shares[i] / sum), depth + 1);
        }
    }

    void fillEvenly(FileNode* parent, int64_t budget) {
        budget = std::min(budget, left_);
        const int64_t files = std::min<int64_t>(6, budget);
        for (int64_t i = 0; i < files; ++i) file(parent, static_cast<int>(i));
        budget -= files;
        if (budget < 13) {
            for (int64_t i = 0; i < budget && left_ > 0; ++i) file(parent, static_cast<int>(files + i));
            return;
        }
        const int folders = 12;
        std::uniform_int_distribution<size_t> names(0, std::size(kFolderNames) - 1);
        for (int i = 0; i < folders && left_ > 0; ++i) {
            FileNode* child = folder(parent, std::string(kFolderNames[names(rng_)]) + std::to_string(i));
            fillEvenly(child, (budget - folders) / folders);
        }
    }

    std::shared_ptr<ScanTree> tree_;
    std::mt19937_64 rng_;
    double sizeSigma_ = 3.0;
    int64_t left_ = 0;
    int64_t nextId_ = 1;
};

const std::shared_ptr<ScanTree>& realisticTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = TreeBuilder().build();
        std::printf("realistic tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

const std::shared_ptr<ScanTree>& bushyTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = TreeBuilder().buildBushy();
        std::printf("bushy tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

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
