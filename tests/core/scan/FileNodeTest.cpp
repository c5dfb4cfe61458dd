#include "core/scan/FileNode.h"
#include "core/scan/ScanTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kestrova;

namespace {

FileNode::Init file(std::string_view name, int64_t bytes, int64_t onDisk = 0) {
    FileNode::Init i;
    i.name = name;
    i.isRegularFile = true;
    i.logicalSize = bytes;
    i.sizeOnDisk = onDisk;
    i.dateModified = 1000;
    return i;
}

FileNode::Init folder(std::string_view name, int64_t ownSize = 4096) {
    FileNode::Init i;
    i.name = name;
    i.isDirectory = true;
    i.logicalSize = ownSize;
    i.sizeOnDisk = ownSize;
    return i;
}

std::vector<std::string> names(const FileNode* n) {
    std::vector<std::string> out;
    for (auto* c : n->children()) out.emplace_back(c->name());
    return out;
}

}  // namespace

TEST(FileNode, EmptyFolderFinishesWithNoLogicalBytesButItsOwnBlocks) {
    auto tree = ScanTree::create();
    FileNode* root = tree->newRoot(folder("empty", 4096), "/x/empty");
    EXPECT_EQ(root->scannedBytes(), 4096);  // values at creation: its own size
    root->finalizeTree();
    EXPECT_EQ(root->scannedBytes(), 0);
    EXPECT_EQ(root->scannedBytesOnDisk(), 4096);  // its blocks are on disk all the same
    EXPECT_EQ(root->fileCount(), 0);
    EXPECT_EQ(root->directoryCount(), 1);
    EXPECT_EQ(root->largestChild(), nullptr);
}

TEST(FileNode, LinksAddBytesButCountNeitherAsFilesNorFolders) {
    auto tree = ScanTree::create();
    FileNode* root = tree->newRoot(folder("root"), "/root");
    root->addChild(tree->newNode(file("ten", 10, 4096)));
    FileNode::Init link;
    link.name = "link";
    link.isSymbolicLink = true;
    link.logicalSize = 12;
    link.sizeOnDisk = 512;
    root->addChild(tree->newNode(link));
    FileNode* sub = tree->newNode(folder("sub"));
    root->addChild(sub);
    sub->addChild(tree->newNode(file("inner", 100, 4096)));
    root->finalizeTree();

    EXPECT_EQ(root->scannedBytes(), 122);
    // Both folders' own blocks (4096 each) count on disk, as du counts them.
    EXPECT_EQ(root->scannedBytesOnDisk(), 4096 + 512 + 4096 + 2 * 4096);
    EXPECT_EQ(sub->scannedBytesOnDisk(), 4096 + 4096);
    EXPECT_EQ(root->fileCount(), 2);
    EXPECT_EQ(root->directoryCount(), 2);
    EXPECT_EQ(names(root), (std::vector<std::string>{"sub", "link", "ten"}));
    EXPECT_EQ(root->largestChild(), sub);
    EXPECT_EQ(sub->parent(), root);
    EXPECT_EQ(sub->children()[0]->path(), "/root/sub/inner");
    EXPECT_EQ(root->children()[1]->fileCount(), 0);
    EXPECT_EQ(root->children()[1]->directoryCount(), 0);
}

TEST(FileNode, ChildOrderIsSizeThenScalarNameOrder) {
    auto tree = ScanTree::create();
    FileNode* root = tree->newRoot(folder("root"), "/root");
    // Listing order matters for the canonically equal pair: stable sort keeps it.
    for (auto name : {"b", "B", "x9", "x10", "caf\xC3\xA9", "cafe\xCC\x81", "big", "\xFF"})
        root->addChild(tree->newNode(file(name, std::string_view(name) == "big" ? 50 : 5)));
    root->finalizeTree();
    EXPECT_EQ(names(root), (std::vector<std::string>{"big", "B", "b", "caf\xC3\xA9", "cafe\xCC\x81", "x10", "x9", "\xFF"}));
}

// A folder of very many children is sorted in steps that ask whether to stop: the order is the
// one a single stable sort gives (equal keys keep their listing order), and a stop ends it.
TEST(FileNode, AVeryLongFolderSortsInStepsThatHeedAStop) {
    auto tree = ScanTree::create();
    const int count = 70000;  // three steps, the last shorter than the others
    std::vector<std::string> nameList;
    nameList.reserve(count);
    for (int i = 0; i < count; ++i)
        nameList.push_back(i % 64 == 0 ? "caf\xC3\xA9" : i % 64 == 1 ? "cafe\xCC\x81" : "n" + std::to_string(i % 977));
    const auto listed = [&](const char* path) {
        FileNode* root = tree->newRoot(folder("root"), path);
        for (int i = 0; i < count; ++i) root->addChild(tree->newNode(file(nameList[size_t(i)], (int64_t(i) * 7919) % 13)));
        return root;
    };

    FileNode* stopped = listed("/stopped");
    int asked = 0;
    EXPECT_FALSE(stopped->finalizeFolder([&] { return ++asked == 3; }));
    EXPECT_EQ(asked, 3);

    FileNode* root = listed("/root");
    const auto kids = root->children();
    std::vector<FileNode*> expected(kids.begin(), kids.end());
    std::stable_sort(expected.begin(), expected.end(), FileNode::comesBefore);
    asked = 0;
    EXPECT_TRUE(root->finalizeFolder([&] { return ++asked < 0; }));
    EXPECT_GT(asked, 3);
    EXPECT_TRUE(std::equal(kids.begin(), kids.end(), expected.begin(), expected.end()));
    EXPECT_EQ(root->fileCount(), count);
}

// The steps of each round may run in any order and on several threads at once: the order is
// still that of one stable sort, whatever the ties, the length and the last, shorter run; a
// runner that stops ends the sort with every child still there once.
TEST(FileNode, AVeryLongFolderSortedInStepsOnSeveralThreadsKeepsTheOrderOfOneStableSort) {
    using Step = std::function<void(size_t)>;
    const FileNode::StepRunner backwards = [](size_t count, const Step& step) {
        for (size_t s = count; s-- > 0;) step(s);
        return true;
    };
    const FileNode::StepRunner threeThreads = [](size_t count, const Step& step) {
        std::atomic<size_t> next {0};
        const auto work = [&] {
            for (size_t s; (s = next.fetch_add(1)) < count;) step(s);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) threads.emplace_back(work);
        for (auto& t : threads) t.join();
        return true;
    };
    std::mt19937 random(52);
    auto tree = ScanTree::create();
    const auto listed = [&](int count) {
        FileNode* root = tree->newRoot(folder("root"), "/root");
        for (int i = 0; i < count; ++i) {
            // Few sizes and few names: most children tie with many others.
            const uint32_t n = random() % 700;
            const std::string name = n == 0 ? "caf\xC3\xA9" : n == 1 ? "cafe\xCC\x81" : n == 2 ? "\xFF" : "n" + std::to_string(n);
            root->addChild(tree->newNode(file(name, int64_t(random() % 9))));
        }
        return root;
    };
    const int kStep = int(FileNode::kSortStep);
    for (const int count : {2 * kStep + 1, 4 * kStep + 1000})
        for (const auto& [what, runner] : {std::pair {"backwards", backwards}, std::pair {"three threads", threeThreads}}) {
            SCOPED_TRACE(testing::Message() << count << " children, steps " << what);
            FileNode* root = listed(count);
            const auto kids = root->children();
            std::vector<FileNode*> expected(kids.begin(), kids.end());
            std::stable_sort(expected.begin(), expected.end(), FileNode::comesBefore);
            EXPECT_TRUE(root->finalizeFolder({}, runner));
            EXPECT_TRUE(std::equal(kids.begin(), kids.end(), expected.begin(), expected.end()));
        }

    for (const int rounds : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "stopped in round " << rounds);
        FileNode* root = listed(3 * kStep + 1);  // two rounds: the runs and their merge
        const auto kids = root->children();
        std::vector<FileNode*> all(kids.begin(), kids.end());
        int round = 0;
        EXPECT_FALSE(root->finalizeFolder({}, [&](size_t count, const Step& step) {
            if (++round < rounds) return threeThreads(count, step);
            step(count - 1);  // one step of the round, then the stop
            return false;
        }));
        std::vector<FileNode*> after(kids.begin(), kids.end());
        std::sort(all.begin(), all.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, all);
    }
}

TEST(FileNode, CanonicallyEquivalentNamesCompareEqual) {
    EXPECT_EQ(FileNode::compareNames("caf\xC3\xA9", "cafe\xCC\x81"), 0);
    EXPECT_LT(FileNode::compareNames("B", "b"), 0);
    EXPECT_LT(FileNode::compareNames("a10", "a9"), 0);
    EXPECT_GT(FileNode::compareNames("\xFF", "z"), 0);  // not UTF-8: compared as bytes
}

TEST(FileNode, FinalizeOnAFileChangesNothing) {
    auto tree = ScanTree::create();
    FileNode* f = tree->newNode(file("f", 10, 4096));
    f->finalizeTree();
    EXPECT_EQ(f->scannedBytes(), 10);
    EXPECT_EQ(f->scannedBytesOnDisk(), 4096);
    EXPECT_EQ(f->fileCount(), 1);
    EXPECT_EQ(f->directoryCount(), 0);
    EXPECT_TRUE(f->children().empty());
}

TEST(FileNode, DeepChainFinishesAndFreesWithoutRecursion) {
    auto tree = ScanTree::create();
    FileNode* node = tree->newRoot(folder("root"), "/root");
    FileNode* top = node;
    for (int i = 0; i < 200000; ++i) {
        FileNode* child = tree->newNode(folder("d"));
        node->addChild(child);
        node = child;
    }
    node->addChild(tree->newNode(file("leaf", 7)));
    top->finalizeTree();
    EXPECT_EQ(top->scannedBytes(), 7);
    EXPECT_EQ(top->directoryCount(), 200001);
    tree.reset();  // frees the arenas at once
}

TEST(FileNode, StagedItemNodeIsAStableSyntheticFolder) {
    auto a = ScanTree::makeStagedItem("Xcode DerivedData", "/tmp/item3", 1234);
    auto b = ScanTree::makeStagedItem("other name", "/tmp/item3", 99);
    const FileNode* n = a->root();
    EXPECT_EQ(n->id(), 7474442118612224125);  // hash of file:///tmp/item3/
    EXPECT_EQ(n->id(), b->root()->id());
    EXPECT_TRUE(n->isDirectory());
    EXPECT_EQ(n->name(), "Xcode DerivedData");
    EXPECT_EQ(n->path(), "/tmp/item3");
    EXPECT_EQ(n->scannedBytes(), 1234);
    EXPECT_EQ(n->scannedBytesOnDisk(), 1234);
    EXPECT_EQ(n->fileCount(), 0);
    EXPECT_EQ(n->directoryCount(), 1);
    EXPECT_FALSE(n->dateModified().has_value());
    EXPECT_EQ(n->parent(), nullptr);

    // file:///tmp/item10/ hashes to a negative number
    EXPECT_EQ(ScanTree::makeStagedItem("n", "/tmp/item10", 1)->root()->id(), 2);
}

TEST(FileNode, BloatFilterMembers) {
    auto tree = ScanTree::create();
    FileNode* root = tree->newRoot(folder("root"), "/root");
    for (auto name : {"build", "src", "node_modules", "DerivedData"}) root->addChild(tree->newNode(folder(name)));
    std::set<std::string, std::less<>> none, build{"Build Artifacts"};
    EXPECT_EQ(root->visibleChildren(none).size(), 4u);
    auto kept = root->visibleChildren(build);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->name(), "src");
    EXPECT_FALSE(root->children()[2]->isBloatHidden(none));  // node_modules, nothing hidden
    EXPECT_EQ(root->children()[3]->bloatCategory(), "Xcode");
}

// Nodes keep common values in compact fields and the rest in full; every value must come back
// exactly on both sides of each limit, for files and folders alike, with the name intact.
TEST(FileNode, ValuesAtTheLimitsOfTheCompactFieldsComeBackExactly) {
    struct Case {
        int64_t id;
        int64_t bytes;
        int64_t onDisk;
        std::optional<int64_t> date;
        size_t nameLength;
    };
    const int64_t u32 = int64_t(UINT32_MAX);
    const Case cases[] = {
        {1, 0, 0, std::nullopt, 1},
        {u32, u32, u32 * 512, u32, 255},                       // the largest compact values
        {u32 + 1, u32 + 1, (u32 + 1) * 512, u32 + 1, 256},     // one past each
        {(int64_t(1) << 40) - 1, 5, 4096, 0, 3},               // the largest compact id
        {int64_t(1) << 40, 5, 4096, 0, 3},
        {FileNode::stagedItemId("file:///x"), 7, 7, -1, 4},   // a synthetic id, blocks not whole, before 1970
        {2, INT64_MAX, 512, INT64_MAX, 10},
        {3, 1, 513, INT64_MIN + 1, 10},
    };
    auto tree = ScanTree::create();
    for (bool isFolder : {false, true}) {
        for (const Case& c : cases) {
            const std::string name(c.nameLength, isFolder ? 'd' : 'f');
            FileNode::Init i = isFolder ? folder(name) : file(name, 0);
            i.id = c.id;
            i.logicalSize = c.bytes;
            i.sizeOnDisk = c.onDisk;
            i.dateModified = c.date;
            i.hasIdentity = true;
            i.inode = 0x1234567890ULL;
            const FileNode* n = tree->newNode(i);
            SCOPED_TRACE(testing::Message() << "id " << c.id << (isFolder ? " folder" : " file"));
            EXPECT_EQ(n->id(), c.id);
            EXPECT_EQ(n->logicalSize(), c.bytes);
            EXPECT_EQ(n->sizeOnDisk(), c.onDisk);
            EXPECT_EQ(n->dateModified(), c.date);
            EXPECT_EQ(n->name(), name);
            EXPECT_EQ(n->name().data()[name.size()], '\0');  // handed to system calls as it is
            EXPECT_EQ(n->isDirectory(), isFolder);
            EXPECT_EQ(n->scannedBytes(), c.bytes);
            EXPECT_EQ(n->scannedBytesOnDisk(), c.onDisk);
            EXPECT_TRUE(n->hasIdentity());
        }
    }
}
