// Folders swapped for a link or for another folder while the scan reads them.

#include "core/scan/DiskScanner.h"
#include "core/scan/DiskScannerFixtures.h"
#include "core/scan/ItemMetadata.h"
#include "platform/MountTable.h"
#include "support/AccessGate.h"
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

TEST(DiskScanner, AFolderSwappedForALinkDuringTheScanIsNeverFollowed) {
    // Inside the root, "swap" holds folders f0..f15 with a file "mine" each; outside it, a folder
    // with the same names holds "secret" files. Another thread keeps exchanging "swap" with a link
    // to the outside folder, so a folder reopened by its path would lead outside the root.
    TempDir dir;
    for (int i = 0; i < 16; ++i) {
        dir.writeFile("root/swap/f" + std::to_string(i) + "/mine", "1");
        dir.writeFile("outside/f" + std::to_string(i) + "/secret", "2");
    }
    ASSERT_EQ(::symlink("../outside", (dir / "root/decoy").c_str()), 0);
    const std::string root = dir / "root";
    std::atomic<bool> stop {false};
    std::atomic<int64_t> swaps {0};
    std::thread swapper([&] {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        while (!stop.load()) {
            if (::renameat2(fd, "swap", fd, "decoy", RENAME_EXCHANGE) == 0) ++swaps;
        }
        ::close(fd);
    });
    int outsideListed = 0;
    for (int scan = 0; scan < 300; ++scan) {
        auto tree = DiskScanner(4).scan(root);
        std::vector<const FileNode*> all;
        collect(tree->root(), all);
        for (const FileNode* n : all)
            if (n->name() == "secret") ++outsideListed;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(outsideListed, 0);
}

// Two folders inside the root keep trading names while it is scanned: whichever folder a
// node was listed as, it must hold that folder's own entries, never the other's. A listing
// dropped for that reason must not take the count of a file from its other link either.
TEST(DiskScanner, AFolderSwappedForAnotherDuringTheScanIsNotListedUnderItsName) {
    TempDir dir;
    for (int i = 0; i < 16; ++i) {
        dir.writeFile("root/p" + std::to_string(i) + "/a/in_a", "1");
        dir.writeFile("root/p" + std::to_string(i) + "/b/in_b", "2");
    }
    const std::string root = dir / "root";
    dir.writeFile("root/p0/keep", std::string(1000, 'k'));
    ASSERT_EQ(::unlink((root + "/p0/a/in_a").c_str()), 0);
    ASSERT_EQ(::link((root + "/p0/keep").c_str(), (root + "/p0/a/in_a").c_str()), 0);  // in path order before keep
    struct stat a {}, b {};
    ASSERT_EQ(::stat((root + "/p0/a").c_str(), &a), 0);
    ASSERT_EQ(::stat((root + "/p0/b").c_str(), &b), 0);
    std::atomic<bool> stop {false};
    std::atomic<int64_t> swaps {0};
    std::thread swapper([&] {
        const int fd = ::open((root + "/p0").c_str(), O_RDONLY | O_DIRECTORY);
        while (!stop.load()) {
            if (::renameat2(fd, "a", fd, "b", RENAME_EXCHANGE) == 0) ++swaps;
        }
        ::close(fd);
    });
    int mixed = 0, keepLost = 0;
    for (int scan = 0; scan < 300; ++scan) {
        auto tree = DiskScanner(4).scan(root);
        if (tree->root()->scannedBytes() < 1000) ++keepLost;
        std::vector<const FileNode*> all;
        collect(tree->root(), all);
        for (const FileNode* n : all) {
            if (!n->isDirectory() || n->children().empty()) continue;
            const std::string_view child = n->children().front()->name();
            if ((n->isSameItem(a.st_dev, a.st_ino) && child != "in_a") || (n->isSameItem(b.st_dev, b.st_ino) && child != "in_b"))
                ++mixed;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(keepLost, 0);
}

TEST(DiskScanner, ALongFolderSwappedDuringTheScanIsNeitherFollowedNorListedUnderItsName) {
    // Folders long enough to be read in parts: "a" and "b" inside the root, and one outside it
    // that a link in the root leads to. Another thread keeps exchanging "a" with the link, then
    // with "b"; no scan may list the outside folder, or one folder's entries under the other.
    TempDir dir;
    auto name = [](const char* kind, int i) { return std::string(kind) + "-" + std::to_string(i) + std::string(40, 'n'); };
    for (int i = 0; i < 3000; ++i) {
        dir.writeFile("root/a/" + name("in_a", i), "1");
        dir.writeFile("root/b/" + name("in_b", i), "2");
        dir.writeFile("outside/" + name("secret", i), "3");
    }
    const std::string root = dir / "root";
    ASSERT_EQ(::symlink("../outside", (dir / "root/decoy").c_str()), 0);
    struct stat a {}, b {};
    ASSERT_EQ(::stat((root + "/a").c_str(), &a), 0);
    ASSERT_EQ(::stat((root + "/b").c_str(), &b), 0);
    if (a.st_size < 64 * 1024) GTEST_SKIP() << "this file system does not grow a folder with its entries";

    for (const char* other : {"decoy", "b"}) {
        SCOPED_TRACE(other);
        std::atomic<bool> stop {false};
        std::atomic<int64_t> swaps {0};
        std::thread swapper([&] {
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
            while (!stop.load()) {
                if (::renameat2(fd, "a", fd, other, RENAME_EXCHANGE) == 0) ++swaps;
            }
            ::close(fd);
        });
        int outsideListed = 0, mixed = 0;
        for (int scan = 0; scan < 40; ++scan) {
            auto tree = DiskScanner(4).scan(root);
            for (const FileNode* folder : tree->root()->children()) {
                if (folder->children().empty()) continue;
                const std::string_view first = folder->children().front()->name();
                if (first.starts_with("secret")) ++outsideListed;
                if ((folder->isSameItem(a.st_dev, a.st_ino) && !first.starts_with("in_a")) ||
                    (folder->isSameItem(b.st_dev, b.st_ino) && !first.starts_with("in_b")))
                    ++mixed;
            }
        }
        stop = true;
        swapper.join();
        EXPECT_GT(swaps.load(), 0);
        EXPECT_EQ(outsideListed, 0);
        EXPECT_EQ(mixed, 0);
        // Put "a" back in its place for the next case.
        struct stat now {};
        ASSERT_EQ(::lstat((root + "/a").c_str(), &now), 0);
        if (now.st_ino != a.st_ino) {
            ASSERT_EQ(::renameat2(AT_FDCWD, (root + "/a").c_str(), AT_FDCWD, (root + "/" + other).c_str(), RENAME_EXCHANGE), 0);
        }
    }
}
