#include "core/scan/DiskScanner.h"
#include "core/scan/ItemMetadata.h"
#include "support/MountNamespace.h"
#include "support/ScopedEnvironment.h"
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
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;

namespace {

std::string scanError(const std::string& path, const DiskScanner::ProgressCallback& cb = {}, int workers = 0) {
    try {
        DiskScanner(workers).scan(path, cb);
    } catch (const DiskScanError& e) {
        return e.message();
    }
    return "no error";
}

const FileNode* child(const FileNode* n, std::string_view name) {
    for (auto* c : n->children())
        if (c->name() == name) return c;
    return nullptr;
}

void collect(const FileNode* n, std::vector<const FileNode*>& out) {
    std::vector<const FileNode*> stack{n};
    while (!stack.empty()) {
        const FileNode* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        for (auto* c : x->children()) stack.push_back(c);
    }
}

}  // namespace

TEST(DiskScanner, RootErrors) {
    TempDir dir;
    std::string file = dir.writeFile("plain.txt", "x");
    std::string folder = dir.makeDir("folder");
    std::string link = dir / "link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir / "missing", "Cannot access " + (dir / "missing")},
        {file, "Not a directory: " + file},
        {link, "Not a directory: " + link},
    };
    for (const auto& c : cases) EXPECT_EQ(scanError(c.path), c.message) << c.path;
}

TEST(DiskScanner, BuildsAFinishedTreeOfEveryKindOfEntry) {
    TempDir dir;
    dir.writeFile("a/one.txt", std::string(100, 'x'));
    dir.writeFile("a/.hidden", std::string(10, 'x'));
    dir.writeFile("Tool.app/Contents/Info.plist", std::string(30, 'x'));
    dir.makeDir("empty");
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "a-link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    std::vector<ScanProgress> reports;
    std::mutex m;
    auto tree = DiskScanner(3).scan(dir.path() + "/", [&](const ScanProgress& p) {
        std::lock_guard lock(m);
        reports.push_back(p);
        return true;
    });
    const FileNode* root = tree->root();
    EXPECT_EQ(root->id(), 0);
    EXPECT_EQ(root->name(), std::filesystem::path(dir.path()).filename().string());
    EXPECT_EQ(root->path(), dir.path());
    EXPECT_EQ(root->fileCount(), 3);
    EXPECT_EQ(root->directoryCount(), 5);  // root, a, Tool.app, Contents, empty; not the link
    EXPECT_EQ(root->scannedBytes(), 140 + child(root, "a-link")->logicalSize());

    const FileNode* link = child(root, "a-link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink());
    EXPECT_TRUE(link->children().empty());
    const FileNode* pipe = child(root, "pipe");
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(pipe->isDirectory() || pipe->isRegularFile() || pipe->isSymbolicLink());
    ASSERT_TRUE(child(child(root, "a"), ".hidden"));
    EXPECT_EQ(child(child(child(root, "Tool.app"), "Contents"), "Info.plist")->path(), dir / "Tool.app/Contents/Info.plist");

    // Ids run from 1 without gaps; every child points at its folder; children are in order.
    std::vector<const FileNode*> all;
    collect(root, all);
    std::set<int64_t> ids;
    for (auto* n : all) {
        ids.insert(n->id());
        for (auto* c : n->children()) EXPECT_EQ(c->parent(), n);
        auto kids = n->children();
        for (size_t i = 1; i < kids.size(); ++i) EXPECT_FALSE(FileNode::comesBefore(kids[i], kids[i - 1]));
    }
    EXPECT_EQ(ids.size(), all.size());
    // Folders finished by the workers as their subtrees complete match the plain finishing pass.
    std::vector<std::pair<int64_t, int64_t>> before;
    for (auto* n : all) before.emplace_back(n->id(), n->scannedBytesOnDisk() * 1000 + n->directoryCount());
    const_cast<FileNode*>(root)->finalizeTree();
    std::vector<const FileNode*> again;
    collect(root, again);
    std::vector<std::pair<int64_t, int64_t>> after;
    for (auto* n : again) after.emplace_back(n->id(), n->scannedBytesOnDisk() * 1000 + n->directoryCount());
    EXPECT_EQ(before, after);
    EXPECT_EQ(*ids.rbegin(), int64_t(all.size()) - 1);
    EXPECT_EQ(tree->nodeCount(), all.size());

    // The first report is all zeros, the last holds the totals; the root is not counted.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), ScanProgress{});
    EXPECT_EQ(reports.back().filesScanned, 3);
    EXPECT_EQ(reports.back().directoriesScanned, 4);
    EXPECT_EQ(reports.back().bytesSeen, 140);
}

TEST(DiskScanner, UnreadableFoldersStayAsEmptyFolders) {
    TempDir dir;
    dir.writeFile("open/file", "12345");
    dir.writeFile("locked/secret", "1234567890");
    kestrova::test::Unreadable unreadable(dir / "locked");
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();

    auto tree = DiskScanner().scan(dir.path());
    const FileNode* locked = child(tree->root(), "locked");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->children().empty());
    EXPECT_EQ(locked->scannedBytes(), 0);
    EXPECT_EQ(tree->root()->fileCount(), 1);

    auto lockedRoot = DiskScanner().scan(dir / "locked");
    EXPECT_TRUE(lockedRoot->root()->children().empty());
    EXPECT_EQ(lockedRoot->root()->scannedBytes(), 0);
    EXPECT_EQ(lockedRoot->root()->fileCount(), 0);
    EXPECT_EQ(lockedRoot->root()->directoryCount(), 1);
}

TEST(DiskScanner, EntriesRemovedDuringTheScanAreLeftOut) {
    TempDir dir;
    dir.writeFile("gone/x", "abc");
    dir.writeFile("shrinks/keep", "abc");
    dir.writeFile("shrinks/lose", "abcdef");
    dir.writeFile("top", "1");
    // One worker takes folders last-listed first; the first report comes right after the root is
    // listed, before either subfolder, and removes entries the scan has not reached yet.
    bool removed = false;
    auto tree = DiskScanner(1).scan(dir.path(), [&](const ScanProgress& p) {
        if (!removed && p.directoriesScanned > 0) {
            removed = true;
            std::filesystem::remove_all(dir / "gone");
            std::filesystem::remove(dir / "shrinks/lose");
        }
        return true;
    });
    ASSERT_TRUE(removed);
    const FileNode* root = tree->root();
    ASSERT_TRUE(child(root, "gone"));  // listed before it vanished: an empty folder
    EXPECT_TRUE(child(root, "gone")->children().empty());
    EXPECT_EQ(child(root, "shrinks")->children().size(), 1u);
    EXPECT_EQ(root->fileCount(), 2);
    EXPECT_EQ(root->scannedBytes(), 4);
}

TEST(DiskScanner, AwkwardNamesAndPathsLongerThanPathMax) {
    TempDir dir;
    const std::string lineFeed = "line\nfeed";
    const std::string notUtf8 = "bad\xFF\xFE name.bin";
    dir.writeFile(lineFeed, "12");
    dir.writeFile(notUtf8, "1234");
    // A chain of 10,000 nested folders: its deepest path is about 20,000 bytes long.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    int leaf = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(::write(leaf, "12345678", 8), 0);
    ::close(leaf);
    ::close(fd);

    auto tree = DiskScanner().scan(dir.path());
    const FileNode* root = tree->root();
    EXPECT_EQ(root->fileCount(), 3);
    EXPECT_EQ(root->scannedBytes(), 14);
    EXPECT_EQ(root->directoryCount(), 10001);
    ASSERT_TRUE(child(root, lineFeed));
    ASSERT_TRUE(child(root, notUtf8));
    EXPECT_EQ(child(root, notUtf8)->path(), dir / notUtf8);

    const FileNode* deep = child(root, "d");
    while (!deep->children().empty() && deep->children()[0]->isDirectory()) deep = deep->children()[0];
    ASSERT_EQ(deep->children().size(), 1u);
    const std::string deepPath = deep->children()[0]->path();
    EXPECT_GT(deepPath.size(), size_t(PATH_MAX));
    auto meta = allMetadata(deepPath);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->logicalSize, 8);
    tree.reset();  // freeing the 10,000-deep tree must not recurse either
}

TEST(DiskScanner, CancellingFromAnyReportGivesScanCancelled) {
    TempDir dir;
    dir.writeFile("a/f1", "1");
    dir.writeFile("a/b/f2", "2");
    const std::string cancelled = "Scan cancelled";

    int calls = 0;
    EXPECT_EQ(scanError(dir.path(), [&](const ScanProgress&) { return ++calls > 1 ? true : false; }), cancelled);
    EXPECT_EQ(calls, 1);  // stopped before any worker started

    std::atomic<int> seen = 0;
    EXPECT_EQ(scanError(dir.path(), [&](const ScanProgress&) { return ++seen != 2; }), cancelled);

    // The final report is the only one that can hold every folder of this tree at once.
    EXPECT_EQ(scanError(dir.path(), [&](const ScanProgress& p) { return p.directoriesScanned < 2; }, 1), cancelled);
}

TEST(DiskScanner, AFolderOfThousandsOfEntriesIsReadInPartsIntoOneWholeListing) {
    TempDir dir;
    // Long names, so that the folder's own size (which grows with its entries) marks it long.
    auto nameOf = [](const char* kind, int i) { return std::string(kind) + "-" + std::to_string(i) + std::string(40, 'n'); };
    const int files = 3000, subfolders = 30;
    int64_t bytes = 0;
    for (int i = 0; i < files; ++i) {
        dir.writeFile("root/long/" + nameOf("file", i), std::string(size_t(i % 97), 'x'));
        bytes += i % 97;
    }
    for (int i = 0; i < subfolders; ++i) {
        dir.writeFile("root/long/" + nameOf("folder", i) + "/inside", "12345");
        bytes += 5;
    }
    // A file linked from the long folder and from a small one counts once.
    const std::string linked = dir.writeFile("root/small/linked", std::string(4000, 'l'));
    ASSERT_EQ(::link(linked.c_str(), (dir / "root/long/linked-here").c_str()), 0);
    bytes += 4000;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "root/long").c_str(), &st), 0);
    if (st.st_size < 64 * 1024) GTEST_SKIP() << "this file system does not grow a folder with its entries";

    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        auto tree = DiskScanner(workers).scan(dir / "root");
        const FileNode* root = tree->root();
        const FileNode* longFolder = child(root, "long");
        ASSERT_TRUE(longFolder);
        EXPECT_EQ(longFolder->children().size(), size_t(files + subfolders + 1));
        EXPECT_EQ(root->fileCount(), files + subfolders + 2);
        EXPECT_EQ(root->directoryCount(), 3 + subfolders);
        EXPECT_EQ(root->scannedBytes(), bytes);
        EXPECT_EQ(tree->hardLinks().size(), 2u);
        for (int i = 0; i < files; i += 299) {
            const FileNode* f = child(longFolder, nameOf("file", i));
            ASSERT_TRUE(f) << i;
            EXPECT_EQ(f->logicalSize(), i % 97);
            EXPECT_EQ(f->parent(), longFolder);
        }
        for (int i = 0; i < subfolders; ++i) {
            const FileNode* folder = child(longFolder, nameOf("folder", i));
            ASSERT_TRUE(folder) << i;
            ASSERT_TRUE(child(folder, "inside")) << i;  // every subfolder found in a part is listed
        }

        // One id for every node, children in order, and the totals of the plain finishing pass.
        std::vector<const FileNode*> all;
        collect(root, all);
        EXPECT_EQ(tree->nodeCount(), all.size());
        std::set<int64_t> ids;
        std::vector<std::pair<int64_t, int64_t>> before, after;
        for (auto* n : all) {
            ids.insert(n->id());
            auto kids = n->children();
            for (size_t i = 1; i < kids.size(); ++i) EXPECT_FALSE(FileNode::comesBefore(kids[i], kids[i - 1]));
            before.emplace_back(n->scannedBytes(), n->scannedBytesOnDisk());
        }
        EXPECT_EQ(ids.size(), all.size());
        EXPECT_EQ(*ids.rbegin(), int64_t(all.size()) - 1);
        const_cast<FileNode*>(root)->finalizeTree();
        for (auto* n : all) after.emplace_back(n->scannedBytes(), n->scannedBytesOnDisk());
        EXPECT_EQ(before, after);
    }
}

namespace {

// A folder of `files` files with long names under `rel`, so that its own size (which grows with
// its entries) marks it long and its listing is read in parts; its path, or nothing when the file
// system does not grow a folder with its entries.
std::optional<std::string> makeLongFolder(const TempDir& dir, const std::string& rel, int files) {
    for (int i = 0; i < files; ++i) dir.writeFile(rel + "/file-" + std::to_string(i) + std::string(40, 'n'));
    struct stat st {};
    if (::stat((dir / rel).c_str(), &st) != 0 || st.st_size < 64 * 1024) return std::nullopt;
    return dir / rel;
}

constexpr size_t kPartEntries = 512;  // the entries of one part of a long listing

}  // namespace

// Inside a listing read in parts, every part counts in the reports as it is read, naming the
// folder being read, and the cancel check is asked: a cancel given while a part is read stops
// the parts still to come.
TEST(DiskScanner, PartsOfALongListingReportProgressAndHeedTheCancelCheck) {
    TempDir dir;
    const int files = 6000;  // 12 parts
    const auto folder = makeLongFolder(dir, "long", files);
    if (!folder) GTEST_SKIP() << "this file system does not grow a folder with its entries";

    {
        SCOPED_TRACE("progress");
        DiskScanner scanner(1);
        double now = 0;
        scanner.setClock([&] { return now += 1.0; });  // every report is due
        std::vector<ScanProgress> reports;
        std::vector<std::pair<size_t, ScanProgress>> atPartStart;
        scanner.setPartHook([&](size_t part) { atPartStart.emplace_back(part, reports.back()); });
        scanner.scan(*folder, [&](const ScanProgress& p) {
            reports.push_back(p);
            return true;
        });
        ASSERT_EQ(atPartStart.size(), size_t((files + kPartEntries - 1) / kPartEntries));
        for (const auto& [part, last] : atPartStart) {
            EXPECT_EQ(last.filesScanned, int64_t(part * kPartEntries)) << part;
            if (part > 0) {
                EXPECT_EQ(last.currentPath, *folder) << part;
            }
        }
    }

    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        DiskScanner scanner(workers);
        std::atomic<bool> cancel {false};
        std::atomic<int> startedAfter {0};
        scanner.setPartHook([&](size_t part) {
            if (cancel) ++startedAfter;
            else if (part == 1) cancel = true;
        });
        try {
            scanner.scan(*folder, {}, [&] { return cancel.load(); });
            ADD_FAILURE() << "not cancelled";
        } catch (const DiskScanError& e) {
            EXPECT_EQ(e.message(), "Scan cancelled");
        }
        // Each worker may have started one part before it asked the check, and no more.
        EXPECT_LE(startedAfter.load(), workers - 1);
    }
}

// A cancel given while a worker is about to read a part (held there until the cancel has been
// given by a report of another worker) ends the scan and says so.
TEST(DiskScanner, ACancelWhileAPartIsBeingReadEndsTheScan) {
    TempDir dir;
    const auto folder = makeLongFolder(dir, "long", 6000);  // 12 parts
    if (!folder) GTEST_SKIP() << "this file system does not grow a folder with its entries";

    // While part 1 is held, the other parts (at least ten) report as they are read.
    for (int workers : {2, 8})
        for (int atReport : {1, 4, 10}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, report " << atReport);
            DiskScanner scanner(workers);
            double now = 0;
            scanner.setClock([&] { return now += 1.0; });  // read under the scan's lock: every report is due
            std::mutex m;
            std::condition_variable answered;
            bool holding = false, cancelled = false;
            int reportsWhileHeld = 0;
            scanner.setPartHook([&](size_t part) {
                if (part != 1) return;
                std::unique_lock lock(m);
                holding = true;
                EXPECT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return cancelled; }))
                    << "no report came while a part was held";
            });
            try {
                scanner.scan(*folder, [&](const ScanProgress&) {
                    std::lock_guard lock(m);
                    if (holding && ++reportsWhileHeld == atReport) {
                        cancelled = true;
                        answered.notify_all();
                    }
                    return !cancelled;
                });
                ADD_FAILURE() << "not cancelled";
            } catch (const DiskScanError& e) {
                EXPECT_EQ(e.message(), "Scan cancelled");
            }
            EXPECT_TRUE(cancelled);
        }
}

TEST(DiskScanner, WorkerCountRule) {
    EXPECT_EQ(DiskScanner::resolveWorkerCount(0, 1), 2);
    EXPECT_EQ(DiskScanner::resolveWorkerCount(0, 12), 8);
    EXPECT_EQ(DiskScanner::resolveWorkerCount(-4, 6), 6);
    EXPECT_EQ(DiskScanner::resolveWorkerCount(3, 64), 3);
    EXPECT_EQ(DiskScanner(3).workerCount(), 3);
}

TEST(DiskScanner, HardLinkedFilesKeepTheirDeviceAndInode) {
    TempDir dir;
    std::string original = dir.writeFile("one", "same");
    ASSERT_EQ(::link(original.c_str(), (dir / "two").c_str()), 0);
    dir.writeFile("single", "x");
    auto tree = DiskScanner().scan(dir.path());
    auto links = tree->hardLinks();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].identity, links[1].identity);
    EXPECT_NE(links[0].node, links[1].node);
}

TEST(DiskScanner, NodesKnowTheItemTheyWereScannedFrom) {
    TempDir dir;
    dir.writeFile("folder/file", "abc");
    dir.writeFile("other", "xyz");
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
    auto tree = DiskScanner().scan(dir.path());
    const FileNode* root = tree->root();
    const FileNode* file = child(child(root, "folder"), "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->relativePath(), "folder/file");
    EXPECT_EQ(file->top(), root);
    EXPECT_EQ(root->relativePath(), "");

    auto status = [&](const std::string& rel) {
        struct stat st {};
        EXPECT_EQ(::lstat((dir / rel).c_str(), &st), 0) << rel;
        return st;
    };
    const struct {
        const FileNode* node;
        const char* onDisk;
        bool same;
    } cases[] = {
        {root, ".", true},
        {child(root, "folder"), "folder", true},
        {file, "folder/file", true},
        {child(root, "link"), "link", true},
        {file, "other", false},
        {child(root, "folder"), ".", false},
        {child(root, "link"), "folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDisk);
        ASSERT_TRUE(c.node);
        const struct stat st = status(c.onDisk);
        EXPECT_EQ(c.node->isSameItem(st.st_dev, st.st_ino), c.same);
    }
    // Another device with the same inode is another item.
    const struct stat st = status("folder/file");
    EXPECT_FALSE(file->isSameItem(st.st_dev + 1, st.st_ino));
    // A staged quick win was measured, not scanned: nothing vouches for it.
    auto synthetic = ScanTree::makeStagedItem("cache", dir / "folder", 3);
    const struct stat folder = status("folder");
    EXPECT_FALSE(synthetic->root()->hasIdentity());
    EXPECT_FALSE(synthetic->root()->isSameItem(folder.st_dev, folder.st_ino));
}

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

namespace {

// What `du --block-size=1 -s` says of a folder; nothing when du cannot be run.
std::optional<int64_t> duBytes(const std::string& path) {
    const std::string command = "du --block-size=1 -s '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    long long bytes = -1;
    const int read = std::fscanf(pipe, "%lld", &bytes);
    if (::pclose(pipe) != 0 || read != 1 || bytes < 0) return std::nullopt;
    return int64_t(bytes);
}

}  // namespace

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

    if (!duBytes(dir.path())) GTEST_SKIP() << "du cannot be run here";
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
        const std::optional<int64_t> du = duBytes(node->path());
        ASSERT_TRUE(du);
        // The shared file is counted under crowded/three, the first of its links in path order;
        // du asked about links/ alone meets no other link of it and counts it there as well.
        if (node->name() == "links" || node->name() == "sub") {
            EXPECT_EQ(node->scannedBytesOnDisk() + sharedBlocks, *du);
            continue;
        }
        EXPECT_EQ(node->scannedBytesOnDisk(), *du);
    }
    EXPECT_EQ(folders, 9);
    EXPECT_EQ(tree->root()->scannedBytesOnDisk(), *duBytes(dir / "root"));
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

TEST(DiskScanner, ABindMountOfAnAncestorIsNotEnteredAgain) {
    TempDir dir;
    dir.writeFile("root/a/b/data", std::string(1 << 20, 'x'));
    std::string deep = "root/a/b";
    for (int i = 0; i < 300; ++i) deep += "/d";
    struct Case {
        std::string source;  // below the temporary folder
        std::string mountPoint;
        bool duringScan;  // made once the scan has read the mount table
    } cases[] = {
        {"root", "root/a/b/loop", false},  // the scan root itself
        {"root/a", "root/a/b/loop", false},  // a folder between
        {"root/a/b", "root/a/b/loop", false},  // the very folder that holds it
        {"root/a", deep + "/loop", false},  // far above it
        {"root/a", deep + "/loop", true},  // not in the table the scan started from
    };
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint.size() > 20 ? "deep" : c.source);
        SCOPED_TRACE(c.duringScan ? "made during the scan" : "made before");
        const std::string target = dir.makeDir(c.mountPoint);
        struct Unmount {
            std::string path;
            bool mounted = false;
            ~Unmount() {
                if (mounted) ::umount2(path.c_str(), MNT_DETACH);
            }
        } unmount {target};
        auto bind = [&] {
            unmount.mounted = ::mount((dir / c.source).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
            return unmount.mounted;
        };
        if (!c.duringScan && !bind()) GTEST_SKIP() << "cannot make a bind mount here: " << std::strerror(errno);

        bool first = true;
        auto tree = DiskScanner(4).scan(dir / "root", [&](const ScanProgress&) {
            if (c.duringScan && std::exchange(first, false)) bind();
            return true;
        });
        if (!unmount.mounted) GTEST_SKIP() << "cannot make a bind mount here: " << std::strerror(errno);
        EXPECT_EQ(tree->root()->scannedBytes(), 1 << 20);
        EXPECT_EQ(tree->root()->fileCount(), 1);
        const FileNode* loop = tree->root();
        std::string_view rest = std::string_view(c.mountPoint).substr(5);  // below "root/"
        while (loop && !rest.empty()) {
            const size_t slash = std::min(rest.find('/'), rest.size());
            loop = child(loop, rest.substr(0, slash));
            rest.remove_prefix(std::min(rest.size(), slash + 1));
        }
        ASSERT_TRUE(loop);
        EXPECT_TRUE(loop->isDirectory());
        EXPECT_TRUE(loop->children().empty());
    }
}

TEST(DiskScanner, ScansWithTheThreadsThatCouldBeStarted) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) dir.writeFile("d" + std::to_string(i) + "/sub/f", std::string(size_t(i + 1), 'x'));
    // How many threads the system grants before it refuses: none, one, all.
    for (int granted : {0, 1, 99}) {
        SCOPED_TRACE(granted);
        std::atomic<int> asked = 0;
        DiskScanner scanner(4);
        scanner.setThreadStarter([&](std::function<void()> work) {
            if (++asked > granted) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        });
        auto tree = scanner.scan(dir.path());
        EXPECT_EQ(tree->root()->fileCount(), 20);
        EXPECT_EQ(tree->root()->scannedBytes(), 210);
        EXPECT_EQ(tree->root()->directoryCount(), 41);
        EXPECT_EQ(asked.load(), std::min(granted + 1, 3));  // the calling thread is the fourth worker
    }
}

TEST(DiskScanner, ProgressGoesOnAfterTheClockStepsBack) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) dir.writeFile("d" + std::to_string(i) + "/f", "x");
    // The first reading is late; every later one is far earlier but advances by more than the
    // report interval, as after the wall clock was set back.
    double now = 1000.0;
    int readings = 0;
    DiskScanner scanner(1);
    scanner.setClock([&] { return readings++ == 0 ? now : (now = (now >= 1000.0 ? 5.0 : now + 0.1)); });
    int reports = 0;
    auto tree = scanner.scan(dir.path(), [&](const ScanProgress&) { return ++reports, true; });
    EXPECT_EQ(readings, 6);  // one per listed folder
    EXPECT_EQ(reports, 1 + 6 + 1);  // the zero report, every folder, the final one

    // Cancelling from the first report after the step back stops the walk there, instead of
    // with the final report after the whole walk.
    readings = 0;
    now = 1000.0;
    try {
        scanner.scan(dir.path(), [&](const ScanProgress&) { return readings < 2; });
        ADD_FAILURE() << "the scan was not cancelled";
    } catch (const DiskScanError& e) {
        EXPECT_EQ(e.message(), "Scan cancelled");
    }
    EXPECT_EQ(readings, 2);  // no folder was listed after the cancel
}

TEST(DiskScanner, PseudoFileSystemsAreNotDescendedInto) {
    struct stat st {};
    if (::stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc on this machine";
    auto tree = DiskScanner().scan("/proc");
    EXPECT_TRUE(tree->root()->children().empty());

    TempDir dir;
    std::string mountPoint = dir.makeDir("mnt");
    dir.writeFile("file", "abc");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("proc", mountPoint.c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a proc file system here to test a mount point inside a scan";
    auto scanned = DiskScanner().scan(dir.path());
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    const FileNode* mnt = child(scanned->root(), "mnt");
    ASSERT_TRUE(mnt);
    EXPECT_TRUE(mnt->isDirectory());
    EXPECT_TRUE(mnt->children().empty());
    EXPECT_EQ(scanned->root()->fileCount(), 1);
}

TEST(DiskScanner, MountPointsAreJudgedByTheMountTableWithoutOpeningThem) {
    TempDir dir;
    const std::string mountPoint = dir.makeDir("root/mnt");
    dir.writeFile("root/file", "abc");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount {mountPoint};
    dir.writeFile("root/mnt/inside", "12345");
    struct stat st {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &st), 0);
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));

    // The table stands in for the kernel's: an automount point must be recognised from it, since
    // opening the folder would mount the volume behind it.
    struct Case {
        const char* type;
        bool entered;
    } cases[] = {{"autofs", false}, {"devtmpfs", false}, {"tmpfs", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        dir.writeFile("proc/self/mountinfo", "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                             "31 30 " + device + " / " + mountPoint + " rw - " + c.type + " none rw\n");
        ScopedEnvironment proc("KESTROVA_PROC_ROOT", dir / "proc");
        auto tree = DiskScanner(2).scan(dir / "root");
        const FileNode* mnt = child(tree->root(), "mnt");
        ASSERT_TRUE(mnt);
        EXPECT_EQ(mnt->children().size(), c.entered ? 1u : 0u);
        EXPECT_EQ(tree->root()->scannedBytes(), c.entered ? 8 : 3);
    }
}

TEST(ItemMetadata, StatusListingAndBirthTime) {
    TempDir dir;
    std::string f = dir.writeFile("f", std::string(5000, 'x'));
    ASSERT_EQ(::symlink(f.c_str(), (dir / "l").c_str()), 0);

    auto meta = allMetadata(f);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->isRegularFile);
    EXPECT_EQ(meta->logicalSize, 5000);
    EXPECT_EQ(meta->sizeOnDisk % 512, 0);
    EXPECT_TRUE(meta->dateModified.has_value());
    auto link = allMetadata(dir / "l");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink);  // not followed
    EXPECT_FALSE(allMetadata(dir / "nothing"));

    auto entries = directoryNameEntries(dir.path());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_FALSE(directoryNameEntries(f));

    EXPECT_FALSE(fileCreationDate(dir / "nothing"));
    if (auto born = fileCreationDate(f)) {
        EXPECT_LE(*born, *meta->dateModified + 1);
    }
}
