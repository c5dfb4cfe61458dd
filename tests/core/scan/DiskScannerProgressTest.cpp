// How a scan reports progress and is cancelled, also inside a long listing read in parts.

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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <cstring>
#include <memory>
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
#include <vector>

using namespace kestrova;
using namespace kestrova::test;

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

// A cancel given once every entry is counted, while the last folders are finished, is heard too:
// a cancelled scan gives no tree.
TEST(DiskScanner, ACancelWhileTheLastFoldersAreFinishedEndsTheScan) {
    TempDir dir;
    const int files = 3000;
    const auto folder = makeLongFolder(dir, "long", files);
    if (!folder) GTEST_SKIP() << "this file system does not grow a folder with its entries";
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        DiskScanner scanner(workers);
        double now = 0;
        scanner.setClock([&] { return now += 1.0; });  // read under the scan's lock: every report is due
        std::atomic<bool> cancel {false};
        try {
            scanner.scan(
                *folder,
                [&](const ScanProgress& p) {
                    if (p.filesScanned == files) cancel = true;
                    return true;
                },
                [&] { return cancel.load(); });
            ADD_FAILURE() << "not cancelled";
        } catch (const DiskScanError& e) {
            EXPECT_EQ(e.message(), "Scan cancelled");
        }
        EXPECT_TRUE(cancel);
    }
}

// A folder too long to sort at once is sorted in steps that idle workers share, into the order
// of one stable sort; a cancel given once every entry is counted, while it is sorted, ends the scan.
TEST(DiskScanner, AFolderTooLongToSortAtOnceIsSortedInSharedStepsThatHeedACancel) {
    TempDir dir;
    const int files = int(FileNode::kSortStep) + 3000;  // two runs and a merge
    for (int i = 0; i < files; ++i) dir.writeFile("long/f" + std::to_string(i * 7919 % files), std::string(size_t(i % 3), 'x'));
    struct stat st {};
    // Read in parts, so that every entry is counted before the folder is sorted.
    if (::stat((dir / "long").c_str(), &st) != 0 || st.st_size < 64 * 1024)
        GTEST_SKIP() << "this file system does not grow a folder with its entries";
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const auto tree = DiskScanner(workers).scan(dir / "long");
        const auto kids = tree->root()->children();
        ASSERT_EQ(kids.size(), size_t(files));
        std::vector<FileNode*> expected(kids.begin(), kids.end());
        std::stable_sort(expected.begin(), expected.end(), FileNode::comesBefore);
        EXPECT_TRUE(std::equal(kids.begin(), kids.end(), expected.begin(), expected.end()));

        for (int atCheck : {1, 2, 3}) {
            SCOPED_TRACE(atCheck);
            DiskScanner scanner(workers);
            double now = 0;
            scanner.setClock([&] { return now += 1.0; });  // read under the scan's lock: every report is due
            std::atomic<bool> counted {false};
            std::atomic<int> checks {0};
            try {
                scanner.scan(
                    dir / "long",
                    [&](const ScanProgress& p) {
                        if (p.filesScanned == files) counted = true;
                        return true;
                    },
                    [&] { return counted && ++checks >= atCheck; });
                ADD_FAILURE() << "not cancelled";
            } catch (const DiskScanError& e) {
                EXPECT_EQ(e.message(), "Scan cancelled");
            }
            EXPECT_TRUE(counted);
        }
    }
}

// The worker that completes a folder too long to sort at once still counts as busy while it sorts,
// so that the idle workers stay to share the steps: whether the folder's own listing ends last or
// a subfolder of it does (one as long as can be sorted at once, whose sort leaves the idle workers
// time enough to end the walk were it over). The first step is held until another thread runs one.
TEST(DiskScanner, AFolderTooLongToSortAtOnceIsSortedOnSeveralThreadsWhateverEndsLast) {
    TempDir dir;
    const int files = int(FileNode::kSortStep) + 3000;  // two runs and a merge
    for (int i = 0; i < files; ++i) dir.writeFile("long/f" + std::to_string(i), "x");
    struct stat st {};
    if (::stat((dir / "long").c_str(), &st) != 0 || st.st_size < 64 * 1024)
        GTEST_SKIP() << "this file system does not grow a folder with its entries";
    for (const bool withSubfolder : {false, true}) {
        SCOPED_TRACE(withSubfolder ? "its subfolder ends last" : "its listing ends last");
        const int subFiles = withSubfolder ? int(FileNode::kSortStep) : 0;
        for (int i = 0; i < subFiles; ++i) dir.writeFile("long/sub/f" + std::to_string(i), "x");
        DiskScanner scanner(4);
        std::mutex m;
        std::condition_variable joined;
        std::set<std::thread::id> sorters;
        scanner.setStepHook([&](size_t) {
            std::unique_lock lock(m);
            sorters.insert(std::this_thread::get_id());
            joined.notify_all();
            joined.wait_for(lock, std::chrono::seconds(30), [&] { return sorters.size() > 1; });
        });
        const auto tree = scanner.scan(dir / "long");
        EXPECT_EQ(tree->root()->fileCount(), files + subFiles);
        EXPECT_GT(sorters.size(), 1u) << "the sort ran on one thread";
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

// A walk held on folders (a mount that is slow or stopped answering) says which, whether a
// worker is left idle or every worker waits: a report names a folder it waits on once nothing was
// reported for a while, and answering it with a cancel is heard.
TEST(DiskScanner, AWalkHeldOnAFolderReportsTheFolderItWaitsOn) {
    struct Case {
        int workers;
        int heldFolders;
    };
    for (const Case c : {Case{2, 1}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.heldFolders << " held folders");
        TempDir dir;
        dir.writeFile("file", "abc");
        std::set<std::string> held;
        std::vector<std::unique_ptr<test::AccessGate>> gates;
        for (int i = 0; i < c.heldFolders; ++i) {
            const std::string name = "held" + std::to_string(i);
            dir.writeFile(name + "/inside", "12345");
            held.insert(dir / name);
            gates.push_back(std::make_unique<test::AccessGate>(dir / name, test::AccessGate::Access::open));
            if (!gates.back()->available()) GTEST_SKIP() << gates.back()->reason();
        }
        std::mutex lock;
        std::condition_variable named;
        bool seen = false;
        std::optional<DiskScanError> error;
        std::thread scan([&] {
            try {
                DiskScanner(c.workers).scan(dir.path(), [&](const ScanProgress& p) {
                    std::lock_guard guard(lock);
                    seen = seen || held.count(p.currentPath) > 0;
                    named.notify_all();
                    return !seen;
                });
            } catch (const DiskScanError& e) {
                error = e;
            }
        });
        for (auto& gate : gates) EXPECT_TRUE(gate->waitUntilHeld(std::chrono::seconds(30)));
        {
            std::unique_lock guard(lock);
            EXPECT_TRUE(named.wait_for(guard, std::chrono::seconds(30), [&] { return seen; }));
        }
        for (auto& gate : gates) gate->release();
        scan.join();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "Scan cancelled");
    }
}

// A scan of a mount that answers slowly, held on its first call (the root's status): the
// reports name the root from the first half second, before anything is listed, and no report
// leaves the path empty, then the scan goes on as the answers come.
TEST(DiskScanner, AScanOfASlowMountNamesTheFolderItWaitsOnFromItsFirstCall) {
    TempDir dir;
    test::ReadlessFuseMount slow(dir.makeDir("slow"), {{"a.txt", 10}, {"b.txt", 20}});
    if (!slow.available()) GTEST_SKIP() << slow.reason();
    test::MountDeadline deadline(std::chrono::seconds(60), {&slow});
    slow.holdAnswers(true);
    std::mutex lock;
    std::condition_variable reported;
    std::vector<std::string> paths;
    std::shared_ptr<ScanTree> tree;
    std::thread scan([&] {
        tree = DiskScanner(2).scan(slow.path(), [&](const ScanProgress& p) {
            std::lock_guard guard(lock);
            paths.push_back(p.currentPath);
            reported.notify_all();
            return true;
        });
    });
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(reported.wait_for(guard, std::chrono::seconds(30), [&] { return !paths.empty(); }))
            << "nothing was reported while the first call waited";
    }
    slow.holdAnswers(false);
    scan.join();
    EXPECT_FALSE(deadline.passed());
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root()->fileCount(), 2);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), slow.path());
    for (const std::string& path : paths) EXPECT_FALSE(path.empty()) << "a report named no folder";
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
