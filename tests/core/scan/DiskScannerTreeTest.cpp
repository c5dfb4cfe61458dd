// What a scan builds: the tree of every kind of entry, its errors, names and links, and its threads.

#include "core/scan/DiskScanner.h"
#include "core/scan/DiskScannerFixtures.h"
#include "core/scan/ItemMetadata.h"
#include "platform/MountTable.h"
#include "platform/Processors.h"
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
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <system_error>
#include <thread>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

using namespace kestrova;
using namespace kestrova::test;

TEST(DiskScanner, RootErrors) {
    TempDir dir;
    std::string file = dir.writeFile("plain.txt", "x");
    std::string fileLink = dir / "file-link", danglingLink = dir / "dangling-link";
    ASSERT_EQ(::symlink(file.c_str(), fileLink.c_str()), 0);
    ASSERT_EQ(::symlink((dir / "missing").c_str(), danglingLink.c_str()), 0);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir / "missing", "Cannot access " + (dir / "missing")},
        {file, "Not a directory: " + file},
        {fileLink, "Not a directory: " + fileLink},
        {danglingLink, "Cannot access " + danglingLink},
    };
    for (const auto& c : cases) EXPECT_EQ(scanError(c.path), c.message) << c.path;
}

// A root that is a link to a folder (a home moved to another disk and linked back) is scanned as
// that folder under the chosen name; a link below it stays a leaf.
TEST(DiskScanner, ARootThatIsALinkIsScannedAsTheFolderItNames) {
    TempDir dir;
    dir.writeFile("disk/home/notes.txt", std::string(100, 'x'));
    dir.writeFile("disk/home/src/main.c", std::string(20, 'x'));
    dir.writeFile("elsewhere/big.bin", std::string(5000, 'x'));
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "disk/home/elsewhere").c_str()), 0);
    const std::string link = dir / "home";
    ASSERT_EQ(::symlink((dir / "disk/home").c_str(), link.c_str()), 0);

    for (const std::string& root : {link, link + "/"}) {
        SCOPED_TRACE(root);
        auto tree = DiskScanner(2).scan(root);
        const FileNode* top = tree->root();
        EXPECT_EQ(top->path(), link);
        EXPECT_EQ(top->name(), "home");
        EXPECT_TRUE(top->isDirectory());
        EXPECT_FALSE(top->isSymbolicLink());
        EXPECT_EQ(top->fileCount(), 2);
        ASSERT_TRUE(child(top, "notes.txt"));
        EXPECT_EQ(child(top, "notes.txt")->path(), link + "/notes.txt");
        ASSERT_TRUE(child(child(top, "src"), "main.c"));
        const FileNode* inner = child(top, "elsewhere");
        ASSERT_TRUE(inner);
        EXPECT_TRUE(inner->isSymbolicLink());
        EXPECT_TRUE(inner->children().empty());
    }
}

// One tree holds regular files, a hidden file, a bundle-style folder, an empty folder, a link and
// a FIFO, scanned by three workers from a path given with a trailing slash.
TEST(DiskScanner, BuildsAFinishedTreeOfEveryKindOfEntry) {
    TempDir dir;
    dir.writeFile("a/one.txt", std::string(100, 'x'));
    dir.writeFile("a/.hidden", std::string(10, 'x'));
    dir.writeFile("Tool.app/Contents/Info.plist", std::string(30, 'x'));
    dir.makeDir("empty");
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "a-link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    // The progress callback may run on several worker threads, so each report is appended under
    // the mutex; returning true lets the scan continue.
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
    // The trailing slash passed to scan is dropped: the root's path equals the directory's path as
    // TempDir gives it.
    EXPECT_EQ(root->path(), dir.path());
    // Three files: one.txt, .hidden and Info.plist; neither the FIFO nor the link counts as a
    // file.
    EXPECT_EQ(root->fileCount(), 3);
    EXPECT_EQ(root->directoryCount(), 5);  // root, a, Tool.app, Contents, empty; not the link
    // 100 + 10 + 30 = 140 bytes from the three files, plus the link's own logical size, so
    // scannedBytes takes in link entries too.
    EXPECT_EQ(root->scannedBytes(), 140 + child(root, "a-link")->logicalSize());

    const FileNode* link = child(root, "a-link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymbolicLink());
    EXPECT_TRUE(link->children().empty());
    const FileNode* pipe = child(root, "pipe");
    ASSERT_TRUE(pipe);
    // The FIFO is kept as a node, but it is none of folder, regular file or link.
    EXPECT_FALSE(pipe->isDirectory() || pipe->isRegularFile() || pipe->isSymbolicLink());
    ASSERT_TRUE(child(child(root, "a"), ".hidden"));
    EXPECT_EQ(child(child(child(root, "Tool.app"), "Contents"), "Info.plist")->path(), dir / "Tool.app/Contents/Info.plist");

    // Ids run from 1 without gaps; every child points at its folder; children are in order.
    std::vector<const FileNode*> all;
    collect(root, all);
    std::set<int64_t> ids;
    for (auto* n : all) {
        ids.insert(n->id());
        // Each child's parent pointer must name the node it hangs under, and no child may sort
        // before its left neighbour under FileNode::comesBefore.
        for (auto* c : n->children()) EXPECT_EQ(c->parent(), n);
        auto kids = n->children();
        for (size_t i = 1; i < kids.size(); ++i) EXPECT_FALSE(FileNode::comesBefore(kids[i], kids[i - 1]));
    }
    // As many distinct ids as nodes means no id repeats; together with the largest id being size -
    // 1 and the root being 0, the ids fill 0 to n - 1.
    EXPECT_EQ(ids.size(), all.size());
    // Folders finished by the workers as their subtrees complete match the plain finishing pass.
    std::vector<std::pair<int64_t, int64_t>> before;
    // On-disk bytes and folder count are packed into one number, bytes * 1000 + count, so a single
    // pair per node compares both before and after finishing again.
    for (auto* n : all) before.emplace_back(n->id(), n->scannedBytesOnDisk() * 1000 + n->directoryCount());
    // finalizeTree is not const, so the const root is cast; running it over a tree the workers
    // already finished must change no pair.
    const_cast<FileNode*>(root)->finalizeTree();
    std::vector<const FileNode*> again;
    collect(root, again);
    std::vector<std::pair<int64_t, int64_t>> after;
    for (auto* n : again) after.emplace_back(n->id(), n->scannedBytesOnDisk() * 1000 + n->directoryCount());
    // The vectors are compared by position, so collect has to visit nodes in the same order both
    // times.
    EXPECT_EQ(before, after);
    EXPECT_EQ(*ids.rbegin(), int64_t(all.size()) - 1);
    EXPECT_EQ(tree->nodeCount(), all.size());

    // The first report counts nothing and names the root, the last holds the totals; the root is
    // not counted.
    ASSERT_GE(reports.size(), 2u);
    ScanProgress first;
    first.currentPath = dir.path();
    // Apart from currentPath, which is the root's path without the slash, the first report equals
    // a default ScanProgress.
    EXPECT_EQ(reports.front(), first);
    EXPECT_EQ(reports.back().filesScanned, 3);
    // Four, not the five of directoryCount: progress reports leave the root folder out.
    EXPECT_EQ(reports.back().directoriesScanned, 4);
    // Only the three files' 140 bytes; unlike scannedBytes above, the link's size is not included.
    EXPECT_EQ(reports.back().bytesSeen, 140);
}

TEST(DiskScanner, UnreadableFoldersStayAsEmptyFolders) {
    TempDir dir;
    dir.writeFile("open/file", "12345");
    dir.writeFile("locked/secret", "1234567890");
    kestrova::test::Unreadable unreadable(dir / "locked");
    // When the permission change cannot take effect, reason() says why and the test is skipped,
    // not failed.
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();

    auto tree = DiskScanner().scan(dir.path());
    const FileNode* locked = child(tree->root(), "locked");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->children().empty());
    EXPECT_EQ(locked->scannedBytes(), 0);
    // The locked folder's file is neither listed nor counted, so only open/file counts at the
    // root.
    EXPECT_EQ(tree->root()->fileCount(), 1);

    // An unreadable root still yields a tree rather than an error: one folder, counted by
    // directoryCount, with nothing in it.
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
        // directoriesScanned first exceeds zero once the root has been listed; the removed flag
        // makes the deletions happen only once.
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
    // shrinks is listed after lose was deleted, so only keep remains.
    EXPECT_EQ(child(root, "shrinks")->children().size(), 1u);
    // keep and top remain, 3 + 1 = 4 bytes; gone/x and lose never enter the tree.
    EXPECT_EQ(root->fileCount(), 2);
    EXPECT_EQ(root->scannedBytes(), 4);
}

TEST(DiskScanner, AwkwardNamesAndPathsLongerThanPathMax) {
    TempDir dir;
    // A name with a line feed and the raw-byte name notUtf8 must be stored and joined into paths
    // byte for byte.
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
    // 2 + 4 + 8 = 14 bytes across the three files.
    EXPECT_EQ(root->scannedBytes(), 14);
    // 10001 is the root plus the 10,000 nested d folders.
    EXPECT_EQ(root->directoryCount(), 10001);
    ASSERT_TRUE(child(root, lineFeed));
    ASSERT_TRUE(child(root, notUtf8));
    EXPECT_EQ(child(root, notUtf8)->path(), dir / notUtf8);

    const FileNode* deep = child(root, "d");
    while (!deep->children().empty() && deep->children()[0]->isDirectory()) deep = deep->children()[0];
    ASSERT_EQ(deep->children().size(), 1u);
    const std::string deepPath = deep->children()[0]->path();
    EXPECT_GT(deepPath.size(), size_t(PATH_MAX));
    // allMetadata has to read an item whose path is longer than PATH_MAX; it reports the 8 bytes
    // written above.
    auto meta = allMetadata(deepPath);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->logicalSize, 8);
    tree.reset();  // freeing the 10,000-deep tree must not recurse either
}

TEST(DiskScanner, WorkerCountRule) {
    // Worked cases: a request of 0 with 1 processor gives the floor of 2, and with 12 processors
    // gives the cap of 8; a negative request of -4 with 6 processors falls back to 6; an explicit
    // 3 is kept even with 64.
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
    // Only one and two share a device and inode; single has one link and is left out, so there are
    // two entries with one identity and two distinct nodes.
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
    // relativePath is measured from the scan root, which has the empty path, and top() returns
    // that root.
    EXPECT_EQ(file->relativePath(), "folder/file");
    EXPECT_EQ(file->top(), root);
    EXPECT_EQ(root->relativePath(), "");

    auto status = [&](const std::string& rel) {
        struct stat st {};
        // lstat reads the link's own inode, not the folder it names.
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
        // isSameItem compares the device and inode recorded at scan time: the link node matches
        // the link itself but not its target, and the folder node does not match the root.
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

TEST(DiskScanner, ScansWithTheThreadsThatCouldBeStarted) {
    TempDir dir;
    // Folders d0 to d19 each hold sub/f of i + 1 bytes: 1 + ... + 20 = 210 bytes, and 20 * 2 + 1 =
    // 41 folders counting the root.
    for (int i = 0; i < 20; ++i) dir.writeFile("d" + std::to_string(i) + "/sub/f", std::string(size_t(i + 1), 'x'));
    // How many threads the system grants before it refuses: none, one, all.
    for (int granted : {0, 1, 99}) {
        SCOPED_TRACE(granted);
        std::atomic<int> asked = 0;
        DiskScanner scanner(4);
        scanner.setThreadStarter([&](std::function<void()> work) {
            // Once asked passes granted, the starter throws resource_unavailable_try_again as a
            // refused thread would; the scan must still finish with the workers it has.
            if (++asked > granted) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        });
        auto tree = scanner.scan(dir.path());
        EXPECT_EQ(tree->root()->fileCount(), 20);
        EXPECT_EQ(tree->root()->scannedBytes(), 210);
        EXPECT_EQ(tree->root()->directoryCount(), 41);
        // Four workers mean three extra threads; the scan stops asking after the first refusal, so
        // 0 granted gives 1 request, 1 gives 2, and 99 gives 3.
        EXPECT_EQ(asked.load(), std::min(granted + 1, 3));  // the walk's own thread is the fourth worker
    }
}

TEST(DiskScanner, TakesItsWorkerCountFromTheProcessorsItMayUse) {
    // A thread pinned to one processor scans with the fewest workers, whatever the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    int workers = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        // On the pinned thread only one processor is usable, so a request of 0 resolves to the
        // floor of 2.
        workers = DiskScanner(0).workerCount();
    });
    pinned.join();
    EXPECT_EQ(workers, 2);
    // Unpinned, the count is the usable processors clamped to 2 through 8, the same rule as
    // resolveWorkerCount.
    EXPECT_EQ(DiskScanner(0).workerCount(), std::clamp(Processors::usable(), 2, 8));
}

TEST(DiskScanner, WalksBelowTheCallersPriority) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) dir.writeFile("d" + std::to_string(i) + "/f", "x");
    const auto niceness = [] {
        // getpriority can legitimately return -1, so errno is cleared first and checked
        // afterwards; -100 marks a failed read. Passing gettid reads the niceness of this thread
        // alone.
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        return errno == 0 ? value : -100;
    };
    const int caller = niceness();
    std::mutex lock;
    std::vector<int> workers;
    DiskScanner scanner(3);
    // Each started thread records its own niceness before it runs its work, which shows what the
    // scan set for it.
    scanner.setThreadStarter([&](std::function<void()> work) {
        return std::thread([&, work = std::move(work)] {
            {
                std::lock_guard hold(lock);
                workers.push_back(niceness());
            }
            work();
        });
    });
    const auto tree = scanner.scan(dir.path());
    EXPECT_EQ(tree->root()->fileCount(), 8);
    // Three workers but only two started threads: the calling thread does the third worker's
    // walking.
    ASSERT_EQ(workers.size(), 2u);
    // Workers run at kWorkerNiceness unless the caller is already nicer, in which case they keep
    // the caller's value; max picks whichever priority is lower.
    for (int worker : workers) EXPECT_EQ(worker, std::max(caller, DiskScanner::kWorkerNiceness));
    // The caller (the window's pool thread) keeps its own: a lowered thread could not rise again.
    EXPECT_EQ(niceness(), caller);
}
