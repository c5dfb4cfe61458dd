// The size on disk a scan counts, against du.

#include "core/scan/DiskScanner.h"
#include "core/scan/DiskScannerFixtures.h"
#include "core/scan/ItemMetadata.h"
#include "platform/MountTable.h"
#include "support/AccessGate.h"
#include "support/Du.h"
#include "support/MountNamespace.h"
#include "support/Nodes.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

using namespace kestrova;
using namespace kestrova::test;

// "Size on disk" of every folder is what du reports for it: the folders' own blocks count (a
// folder of many entries holds more than one block), each file on disk once however many links
// it has inside the folder, a hole in a sparse file not at all.
TEST(DiskScanner, SizeOnDiskOfEveryFolderAgreesWithDu) {
    TempDir dir;
    for (int i = 0; i < 400; ++i) dir.writeFile("root/crowded/entry-with-a-longish-name-" + std::to_string(i), "x");
    dir.makeDir("root/empty/nested/deeper");
    const std::string shared = dir.writeFile("root/links/one", std::string(50000, 's'));
    dir.makeDir("root/links/sub");
    ASSERT_EQ(::link(shared.c_str(), (dir / "root/links/sub/two").c_str()), 0);
    ASSERT_EQ(::link(shared.c_str(), (dir / "root/crowded/three").c_str()), 0);
    ASSERT_EQ(::link(dir.writeFile("root/half/inside", std::string(9000, 'h')).c_str(), (dir / "outside").c_str()), 0);
    ASSERT_EQ(::symlink("links/one", (dir / "root/pointer").c_str()), 0);
    {
        const int fd = ::open(dir.writeFile("root/sparse/holes").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, 8 << 20), 3);
        ::close(fd);
    }

    if (duBytes(dir.path()) < 0) GTEST_SKIP() << "du cannot be run here";
    struct stat sharedSt {};
    ASSERT_EQ(::stat(shared.c_str(), &sharedSt), 0);
    const auto sharedBlocks = int64_t(sharedSt.st_blocks) * 512;

    auto tree = DiskScanner(4).scan(dir / "root");
    std::vector<const FileNode*> all;
    collect(tree->root(), all);
    int folders = 0;
    for (const FileNode* node : all) {
        if (!node->isDirectory()) continue;
        SCOPED_TRACE(node->path());
        ++folders;
        const int64_t du = duBytes(node->path());
        ASSERT_GE(du, 0);
        // The shared file is counted under crowded/three, the first of its links in path order;
        // du asked about links/ alone meets no other link of it and counts it there as well.
        if (node->name() == "links" || node->name() == "sub") {
            EXPECT_EQ(node->scannedBytesOnDisk() + sharedBlocks, du);
            continue;
        }
        EXPECT_EQ(node->scannedBytesOnDisk(), du);
    }
    EXPECT_EQ(folders, 9);
    EXPECT_EQ(tree->root()->scannedBytesOnDisk(), duBytes(dir / "root"));
}

TEST(DiskScanner, EachFileOnDiskCountsOnceWhateverItsLinks) {
    TempDir dir;
    const std::string big(20000, 'x'), small(3000, 'y');
    // Made in z/ first and linked from a/ afterwards: the link first in path order carries the
    // size, whichever the file system lists or the workers meet first.
    std::string original = dir.writeFile("root/z/original", big);
    dir.makeDir("root/a");
    dir.makeDir("root/m/deeper");
    ASSERT_EQ(::link(original.c_str(), (dir / "root/a/first").c_str()), 0);
    ASSERT_EQ(::link(original.c_str(), (dir / "root/m/deeper/middle").c_str()), 0);
    // One link inside the scanned folder, the other outside it: the file counts here.
    std::string lone = dir.writeFile("root/m/lone", small);
    ASSERT_EQ(::link(lone.c_str(), (dir / "outside").c_str()), 0);
    struct stat bigSt {}, smallSt {};
    ASSERT_EQ(::stat(original.c_str(), &bigSt), 0);
    ASSERT_EQ(::stat(lone.c_str(), &smallSt), 0);
    const int64_t bigDisk = int64_t(bigSt.st_blocks) * 512, smallDisk = int64_t(smallSt.st_blocks) * 512;
    int64_t folderBlocks = 0;
    for (const char* folder : {"root", "root/a", "root/m", "root/m/deeper", "root/z"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / folder).c_str(), &st), 0);
        folderBlocks += int64_t(st.st_blocks) * 512;
    }

    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        auto tree = DiskScanner(workers).scan(dir / "root");
        FileNode* root = tree->root();
        EXPECT_EQ(root->scannedBytes(), 23000);
        EXPECT_EQ(root->scannedBytesOnDisk(), bigDisk + smallDisk + folderBlocks);
        EXPECT_EQ(root->fileCount(), 4);  // every link is still an entry of its folder

        const FileNode* first = child(child(root, "a"), "first");
        const FileNode* middle = child(child(child(root, "m"), "deeper"), "middle");
        const FileNode* last = child(child(root, "z"), "original");
        const FileNode* single = child(child(root, "m"), "lone");
        struct Case {
            const FileNode* node;
            bool countedElsewhere;
            int64_t bytes, onDisk;
        } cases[] = {
            {first, false, 20000, bigDisk},
            {middle, true, 0, 0},
            {last, true, 0, 0},
            {single, false, 3000, smallDisk},
        };
        for (const Case& c : cases) {
            ASSERT_TRUE(c.node);
            SCOPED_TRACE(c.node->path());
            EXPECT_EQ(c.node->isCountedElsewhere(), c.countedElsewhere);
            EXPECT_EQ(c.node->scannedBytes(), c.bytes);
            EXPECT_EQ(c.node->scannedBytesOnDisk(), c.onDisk);
            EXPECT_EQ(c.node->logicalSize(), c.node == single ? 3000 : 20000);  // its own size stays
        }
        EXPECT_EQ(child(root, "z")->scannedBytes(), 0);
        EXPECT_EQ(child(root, "m")->scannedBytes(), 3000);
        // The child order follows the corrected totals.
        ASSERT_EQ(root->children().size(), 3u);
        EXPECT_EQ(root->children()[0]->name(), "a");
        EXPECT_EQ(root->children()[1]->name(), "m");
        EXPECT_EQ(root->largestChild()->name(), "a");
        // The duplicate finder still sees every link.
        EXPECT_EQ(tree->hardLinks().size(), 4u);

        // The corrected totals are what the plain finishing pass gives.
        std::vector<const FileNode*> all;
        collect(root, all);
        std::vector<std::pair<int64_t, int64_t>> before, after;
        for (auto* n : all) before.emplace_back(n->scannedBytes(), n->scannedBytesOnDisk());
        root->finalizeTree();
        for (auto* n : all) after.emplace_back(n->scannedBytes(), n->scannedBytesOnDisk());
        EXPECT_EQ(before, after);
    }
}
