#pragma once

// The in-memory trees of 1,000,000 nodes the layout benchmarks share:
// - realistic: shaped like a real disk: a few huge folders, many small ones, a flat folder of
//   100,000 files, a chain of 2,000 one-folder levels, Library and Documents at the top, and file
//   sizes spread over many orders of magnitude;
// - bushy: every folder holds a dozen subfolders of similar size, so little is folded away;
// - wide: one folder holding every file;
// - deep: a chain of 64 folders, each holding an equal share of the files and the next folder.
// Files carry modification dates spread over the ten years before kNow.

#include "core/scan/ScanTree.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kestrova::bench {

constexpr int64_t kNodeCount = 1'000'000;
// The instant the files' dates are counted back from (2026-06-15 12:00 UTC).
constexpr int64_t kNow = 1'781'524'800;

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
        FileNode* root = newRoot();
        sizeSigma_ = 0.6;
        fillEvenly(root, left_);
        FileNode* rest = folder(root, "rest");
        for (int i = 0; left_ > 0; ++i) file(rest, i);
        root->finalizeTree();
        return tree_;
    }

    std::shared_ptr<ScanTree> build() {
        FileNode* root = newRoot();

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
    // The root folder "/", with every other node of the tree still to come.
    FileNode* newRoot() {
        FileNode::Init init;
        init.id = 0;
        init.name = "/";
        init.isDirectory = true;
        left_ = kNodeCount - 1;
        return tree_->newRoot(init, "/");
    }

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
        // Modified at some instant of the ten years before the tree's fixed "now".
        std::uniform_int_distribution<int64_t> age(0, 10LL * 365 * 24 * 3600);
        init.dateModified = kNow - age(dateRng_);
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
    std::mt19937_64 dateRng_{99};  // apart from rng_, so the dates leave the trees' shapes and sizes as they were
    double sizeSigma_ = 3.0;
    int64_t left_ = 0;
    int64_t nextId_ = 1;
};

// One folder holding every file directly (`count` nodes, itself included).
inline std::shared_ptr<ScanTree> buildWide(int64_t count = kNodeCount) {
    auto tree = ScanTree::create();
    FileNode::Init init;
    init.name = "/";
    init.isDirectory = true;
    FileNode* root = tree->newRoot(init, "/");
    std::mt19937_64 rng(7);
    std::lognormal_distribution<double> size(9.0, 3.0);
    std::uniform_int_distribution<int64_t> age(0, 10LL * 365 * 24 * 3600);
    for (int64_t i = 1; i < count; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        FileNode::Init f;
        f.id = i;
        f.name = name;
        f.isRegularFile = true;
        f.logicalSize = static_cast<int64_t>(std::min(size(rng), 5e10));
        f.sizeOnDisk = (f.logicalSize + 4095) / 4096 * 4096;
        f.dateModified = kNow - age(rng);
        root->addChild(tree->newNode(f));
    }
    root->finalizeTree();
    return tree;
}

// A chain of kDeepLevels folders, each holding an equal share of the files and the next folder.
constexpr int kDeepLevels = 64;
inline std::shared_ptr<ScanTree> buildDeep() {
    auto tree = ScanTree::create();
    FileNode::Init init;
    init.name = "/";
    init.isDirectory = true;
    FileNode* folder = tree->newRoot(init, "/");
    FileNode* root = folder;
    std::mt19937_64 rng(11);
    std::lognormal_distribution<double> size(9.0, 3.0);
    const int64_t perLevel = (kNodeCount - 1) / kDeepLevels - 1;
    int64_t id = 1;
    for (int level = 0; level < kDeepLevels; ++level) {
        for (int64_t i = 0; i < perLevel; ++i) {
            const std::string name = "file" + std::to_string(id) + ".dat";
            FileNode::Init f;
            f.id = id++;
            f.name = name;
            f.isRegularFile = true;
            f.logicalSize = static_cast<int64_t>(std::min(size(rng), 5e10));
            f.sizeOnDisk = (f.logicalSize + 4095) / 4096 * 4096;
            f.dateModified = kNow;
            folder->addChild(tree->newNode(f));
        }
        if (level + 1 == kDeepLevels) break;
        const std::string name = "level" + std::to_string(level + 1);
        FileNode::Init d;
        d.id = id++;
        d.name = name;
        d.isDirectory = true;
        FileNode* next = tree->newNode(d);
        folder->addChild(next);
        folder = next;
    }
    root->finalizeTree();
    return tree;
}

inline const std::shared_ptr<ScanTree>& realisticTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = TreeBuilder().build();
        std::printf("realistic tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

inline const std::shared_ptr<ScanTree>& bushyTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = TreeBuilder().buildBushy();
        std::printf("bushy tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

inline const std::shared_ptr<ScanTree>& wideTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = buildWide();
        std::printf("wide tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

inline const std::shared_ptr<ScanTree>& deepTree() {
    static const std::shared_ptr<ScanTree> tree = [] {
        auto t = buildDeep();
        std::printf("deep tree: %zu nodes\n", t->nodeCount());
        return t;
    }();
    return tree;
}

}  // namespace kestrova::bench
