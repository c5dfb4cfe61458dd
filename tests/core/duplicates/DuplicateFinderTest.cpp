#include "core/duplicates/DuplicateFinder.h"
#include "core/scan/DiskScanner.h"
#include "core/scan/ScanTree.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/AccessGate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;
using kestrova::test::allocated;
using Groups = std::vector<DuplicateFinder::Group>;

namespace {

constexpr int64_t kKiB = 1024;

// Bytes that differ from those of another seed almost everywhere, so that only the changes a
// test makes on purpose decide what is equal.
std::string content(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

std::string withByteChanged(std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x5A);
    return s;
}

// The progress a search reports, from whichever thread reports it, in the order it came.
struct ProgressLog {
    std::mutex lock;
    std::vector<double> values;
    DuplicateFinder::ProgressCallback record() {
        return [this](double p) {
            std::lock_guard guard(lock);
            values.push_back(p);
        };
    }
};

struct Search {
    std::shared_ptr<ScanTree> tree;
    Groups groups;
    DuplicateFinder::Stats stats;
};

Search scanAndFind(const std::string& dir, int64_t minimum = DuplicateFinder::kDefaultMinimumBytes,
                   const std::function<void()>& afterScan = {}, bool passHardLinks = true) {
    Search s;
    s.tree = DiskScanner().scan(dir);
    if (afterScan) afterScan();
    const auto links = s.tree->hardLinks();
    s.groups = DuplicateFinder::find(s.tree->root(), minimum, {}, {},
                                     passHardLinks ? std::span<const HardLinkIdentity>(links) : std::span<const HardLinkIdentity>(),
                                     &s.stats);
    return s;
}

// Each group as the sorted paths of its files relative to `dir`, in group order.
std::vector<std::vector<std::string>> relativePaths(const Groups& groups, const std::string& dir) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        std::vector<std::string> files;
        for (const FileNode* f : g.files()) files.push_back(f->path().substr(dir.size() + 1));
        std::sort(files.begin(), files.end());
        out.push_back(files);
    }
    return out;
}

using Paths = std::vector<std::vector<std::string>>;

// A file of `size` bytes holding `content` (as long as the file, or shorter when nothing lies
// beyond it) within `extents` ([start, end) pairs) and holes everywhere else.
void writeSparse(const std::string& path, int64_t size, const std::string& content,
                 const std::vector<std::pair<int64_t, int64_t>>& extents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (const auto& [start, end] : extents)
        ASSERT_EQ(::pwrite(fd, content.data() + start, size_t(end - start), off_t(start)), ssize_t(end - start));
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
}

// A hand-built tree for the fields of a group: folders and files with chosen ids and dates.
struct SyntheticTree {
    std::shared_ptr<ScanTree> tree = ScanTree::create();
    FileNode* root;

    SyntheticTree() {
        FileNode::Init r;
        r.name = "base";
        r.isDirectory = true;
        root = tree->newRoot(r, "/base");
    }
    FileNode* folder(FileNode* parent, std::string_view name) {
        FileNode::Init i;
        i.name = name;
        i.isDirectory = true;
        FileNode* n = tree->newNode(i);
        parent->addChild(n);
        return n;
    }
    const FileNode* file(FileNode* parent, std::string_view name, int64_t id, std::optional<int64_t> date,
                         int64_t sizeOnDisk = 4096) {
        FileNode::Init i;
        i.id = id;
        i.name = name;
        i.isRegularFile = true;
        i.logicalSize = 2048;
        i.sizeOnDisk = sizeOnDisk;
        i.dateModified = date;
        FileNode* n = tree->newNode(i);
        parent->addChild(n);
        return n;
    }
};

}  // namespace

TEST(DuplicateFinder, GroupsIdenticalFilesLargestReclaimableFirstThenByName) {
    TempDir dir;
    const std::string mb1 = content(1000000, 1), mb15 = content(1500000, 2);
    for (auto name : {"one/triple", "two/triple", "three/triple"}) dir.writeFile(name, mb1);
    dir.writeFile("one/notACopy", content(1000000, 3));  // same size, other bytes
    dir.writeFile("pair/p1", mb15);
    dir.writeFile("pair/p2", mb15);
    // Equal reclaimable space: the name of the first file decides.
    dir.writeFile("same/b1", content(4000, 4));
    dir.writeFile("same/b2", content(4000, 4));
    dir.writeFile("same/a1", content(4000, 5));
    dir.writeFile("same/a2", content(4000, 5));
    // The minimum is inclusive; files below it never take part.
    dir.writeFile("edge/at1", content(1024, 6));
    dir.writeFile("edge/at2", content(1024, 6));
    dir.writeFile("edge/below1", content(1023, 7));
    dir.writeFile("edge/below2", content(1023, 7));
    // A link to a copy is not a copy.
    ASSERT_EQ(::symlink((dir / "pair/p1").c_str(), (dir / "pair/p3").c_str()), 0);

    Search s = scanAndFind(dir.path());
    EXPECT_EQ(relativePaths(s.groups, dir.path()),
              (Paths {{"one/triple", "three/triple", "two/triple"},
                      {"pair/p1", "pair/p2"},
                      {"same/a1", "same/a2"},
                      {"same/b1", "same/b2"},
                      {"edge/at1", "edge/at2"}}));
    ASSERT_EQ(s.groups.size(), 5u);
    EXPECT_EQ(s.groups[0].bytes(), 1000000);
    EXPECT_EQ(s.groups[0].reclaimableBytes(), 2 * allocated(dir / "two/triple"));
    EXPECT_EQ(s.groups[0].formattedSize(), "976.6 KB");
    EXPECT_EQ(s.groups[0].formattedReclaimable(), "1.9 MB");
    EXPECT_EQ(s.groups[1].reclaimableBytes(), allocated(dir / "pair/p2"));

    // The same tree gives the same groups, ids included, every time.
    Search again = scanAndFind(dir.path());
    for (size_t i = 0; i < s.groups.size(); ++i) {
        ASSERT_EQ(again.groups[i].files().size(), s.groups[i].files().size());
        for (size_t f = 0; f < s.groups[i].files().size(); ++f)
            EXPECT_EQ(again.groups[i].files()[f]->path(), s.groups[i].files()[f]->path());
    }
}

TEST(DuplicateFinder, SampleDecidesWhichFilesAreReadInFull) {
    TempDir dir;
    // Larger than the whole-file sample: equal at both ends, different in the middle.
    const std::string middle = content(1200000, 10);
    dir.writeFile("middle/a", middle);
    dir.writeFile("middle/b", withByteChanged(middle, 600000));
    // Different in the last byte only: the sample tells them apart.
    const std::string tail = content(1300000, 11);
    dir.writeFile("tail/a", tail);
    dir.writeFile("tail/b", withByteChanged(tail, tail.size() - 1));
    // Two copies and a file that differs in its first byte only.
    const std::string big = content(1400000, 12);
    dir.writeFile("big/a", big);
    dir.writeFile("big/b", big);
    dir.writeFile("big/c", withByteChanged(big, 0));
    // Sampled whole: a difference in the middle is seen without a second read.
    const std::string small = content(100000, 13);
    dir.writeFile("small/a", small);
    dir.writeFile("small/b", withByteChanged(small, 50000));
    dir.writeFile("smallCopy/a", content(100001, 14));
    dir.writeFile("smallCopy/b", content(100001, 14));

    Search s = scanAndFind(dir.path());
    EXPECT_EQ(relativePaths(s.groups, dir.path()), (Paths {{"big/a", "big/b"}, {"smallCopy/a", "smallCopy/b"}}));
    EXPECT_EQ(s.stats.filesSampled, 11);
    EXPECT_EQ(s.stats.sampleBytesRead, 7 * 512 * kKiB + 2 * 100000 + 2 * 100001);
    EXPECT_EQ(s.stats.filesReadInFull, 4);  // middle/a, middle/b, big/a, big/b
    EXPECT_EQ(s.stats.fullBytesRead, 2 * 1200000 + 2 * 1400000);
}

TEST(DuplicateFinder, FilesMatchOnlyWithinTheirOwnSizeAndContent) {
    // Files larger than the whole-file sample with equal edges: their samples are equal whatever
    // their sizes.
    const std::string head = content(256 * kKiB, 50), tail = content(256 * kKiB, 51);
    const auto edged = [&](size_t middle, uint32_t seed) { return head + content(middle, seed) + tail; };
    struct File {
        const char* name;
        std::string data;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        Paths groups;  // each group's files in their order
        int64_t sampled, readInFull;
    };
    const Case cases[] = {
        {"no two alike", {{"p", content(5000, 1)}, {"q", content(5000, 2)}, {"r", content(6000, 1)}}, {}, 2, 0},
        {"one size, copies interleaved",
         {{"a", content(4000, 1)}, {"b", content(4000, 2)}, {"c", content(4000, 1)},
          {"d", content(4000, 3)}, {"e", content(4000, 2)}, {"f", content(4000, 1)}},
         {{"a", "c", "f"}, {"b", "e"}}, 6, 0},
        {"equal samples across sizes",
         {{"a1", edged(100 * kKiB, 52)}, {"a2", edged(100 * kKiB, 52)},
          {"b1", edged(200 * kKiB, 53)}, {"b2", content(512 * kKiB + 200 * kKiB, 54)}},
         {{"a1", "a2"}}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const File& f : c.files) dir.writeFile(f.name, f.data);
        Search s = scanAndFind(dir.path());
        Paths groups;
        for (const auto& g : s.groups) {
            groups.emplace_back();
            for (const FileNode* f : g.files()) groups.back().emplace_back(f->name());
        }
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(s.stats.filesSampled, c.sampled);
        EXPECT_EQ(s.stats.filesReadInFull, c.readInFull);
    }
}

TEST(DuplicateFinder, OneFileOnDiskNeverFormsAGroupWithItself) {
    TempDir dir;
    const std::string data = content(4096, 20);
    dir.writeFile("linked/orig", data);
    ASSERT_EQ(::link((dir / "linked/orig").c_str(), (dir / "linked/link").c_str()), 0);
    dir.writeFile("pair/a", content(5000, 21));
    dir.writeFile("pair/b", content(5000, 21));
    const std::string copies = content(6000, 22);
    dir.writeFile("withCopy/orig", copies);
    ASSERT_EQ(::link((dir / "withCopy/orig").c_str(), (dir / "withCopy/link").c_str()), 0);
    dir.writeFile("withCopy/copy", copies);

    for (bool passHardLinks : {true, false}) {
        SCOPED_TRACE(passHardLinks ? "with the scan's hard-link records" : "from the opened files alone");
        // pair/b becomes a hard link of pair/a after the scan: no longer the file the scan
        // listed, it is left out unread.
        Search s = scanAndFind(dir.path(), DuplicateFinder::kDefaultMinimumBytes, [&] {
            ::unlink((dir / "pair/b").c_str());
            ::link((dir / "pair/a").c_str(), (dir / "pair/b").c_str());
        }, passHardLinks);
        ASSERT_EQ(s.groups.size(), 1u);
        const auto paths = relativePaths(s.groups, dir.path())[0];
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0], "withCopy/copy");
        EXPECT_TRUE(paths[1] == "withCopy/link" || paths[1] == "withCopy/orig");
        EXPECT_EQ(s.stats.sameFileSkipped, 2);
        EXPECT_EQ(s.stats.filesSkipped, 1);
        // The linked copy is one member that carries both its paths, whichever stands first.
        const auto& group = s.groups[0];
        std::vector<std::string> linkPaths;
        for (size_t copy = 0; copy < group.files().size(); ++copy) {
            ASSERT_EQ(group.links(copy).front(), group.files()[copy]);
            for (const FileNode* f : group.links(copy)) {
                EXPECT_EQ(group.copyOf(f), copy);
                if (group.links(copy).size() > 1) linkPaths.push_back(f->path().substr(dir.path().size() + 1));
            }
        }
        std::sort(linkPaths.begin(), linkPaths.end());
        EXPECT_EQ(linkPaths, (std::vector<std::string>{"withCopy/link", "withCopy/orig"}));
        EXPECT_EQ(group.reclaimableBytes(), allocated(dir / "withCopy/copy"));  // files on disk, not paths
        // The scan's records spare reading a file whose only company is its own links.
        EXPECT_EQ(s.stats.sampleBytesRead, passHardLinks ? 5000 + 2 * 6000 : 2 * 4096 + 5000 + 3 * 6000);
        ::unlink((dir / "pair/b").c_str());  // a copy again for the next round
        dir.writeFile("pair/b", content(5000, 21));
    }
}

TEST(DuplicateFinder, FileReachedTwiceThroughABindMountIsOneFile) {
    TempDir dir;
    dir.writeFile("real/file", content(8192, 30));
    const std::string view = dir.makeDir("view");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount((dir / "real").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    Search s = scanAndFind(dir.path());
    ::umount2(view.c_str(), MNT_DETACH);
    EXPECT_EQ(s.tree->root()->fileCount(), 2);  // the scan sees two paths
    EXPECT_TRUE(s.groups.empty());
    EXPECT_EQ(s.stats.sameFileSkipped, 1);
}

// A file bind-mounted over a path of the tree is a mount point, which no move may take: it is
// never a copy of a group, also when its content matches another file's. The others still group.
TEST(DuplicateFinder, AFileThatIsAMountPointIsNeverACopy) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir dir, outside;
    outside.writeFile("source", content(8192, 40));
    dir.writeFile("tree/a", content(8192, 40));
    dir.writeFile("tree/sub/mounted", content(8192, 41));  // covered by the mount
    dir.writeFile("tree/c", content(6000, 42));
    dir.writeFile("tree/sub/d", content(6000, 42));
    kestrova::test::ScopedBindMount bind(outside / "source", dir / "tree/sub/mounted");
    ASSERT_TRUE(bind.mounted()) << bind.why();
    const Search s = scanAndFind(dir / "tree");
    EXPECT_EQ(relativePaths(s.groups, dir / "tree"), (Paths {{"c", "sub/d"}}));
}

TEST(DuplicateFinder, EmptyAndTinyFilesNeverGroupWhateverTheMinimum) {
    struct Case {
        size_t size;
        size_t groups;
    };
    for (Case c : {Case {0, 0}, Case {15, 0}, Case {16, 1}}) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        for (auto name : {"a", "b", "c"}) dir.writeFile(name, std::string(c.size, 'x'));
        Search s = scanAndFind(dir.path(), 0);
        EXPECT_EQ(s.groups.size(), c.groups);
    }
}

TEST(DuplicateFinder, ItemThatReplacedAScannedFileIsSkippedWithoutBlocking) {
    TempDir dir;
    const std::string data = content(4096, 40);
    for (auto name : {"keep1", "keep2", "fifo", "link", "device", "folder"}) dir.writeFile(name, data);

    auto tree = DiskScanner().scan(dir.path());
    for (auto name : {"fifo", "link", "device", "folder"}) ::unlink((dir / name).c_str());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink((dir / "keep1").c_str(), (dir / "link").c_str()), 0);
    // An endless character device: reading it as a file would never finish.
    // (Where devices cannot be made the path is simply gone, which must be skipped as well.)
    ::mknod((dir / "device").c_str(), S_IFCHR | 0644, makedev(1, 5));
    dir.makeDir("folder");

    DuplicateFinder::Stats stats;
    auto search = std::async(std::launch::async, [&] {
        return DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, {}, &stats);
    });
    if (search.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
        if (writer >= 0) ::close(writer);
        search.wait();
        FAIL() << "the search blocked on an item that took the place of a scanned file";
    }
    const Groups groups = search.get();
    EXPECT_EQ(relativePaths(groups, dir.path()), (Paths {{"keep1", "keep2"}}));
    EXPECT_EQ(stats.filesSkipped, 4);
    EXPECT_EQ(stats.sampleBytesRead, 2 * 4096);
}

TEST(DuplicateFinder, AFolderSwappedForALinkAfterTheScanIsNotReadThrough) {
    // The scanned copies move away and a link to a folder of the same copies takes their
    // folder's place: nothing is read through it, so no group names files outside the tree.
    TempDir dir, outside;
    const std::string data = content(4096, 41);
    for (auto name : {"sub/a", "sub/b"}) dir.writeFile(name, data);
    for (auto name : {"a", "b"}) outside.writeFile(name, data);

    auto tree = DiskScanner().scan(dir.path());
    ASSERT_EQ(::rename((dir / "sub").c_str(), (outside / "moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "sub").c_str()), 0);

    DuplicateFinder::Stats stats;
    const Groups groups = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, {}, &stats);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(stats.sampleBytesRead, 0);
    EXPECT_EQ(stats.filesSkipped, 2);
}

// A file replaced after the scan, by another of the same bytes (sparse or not) or by a link to a
// copy outside, is not the file the scan listed: it is left out unread, whether it would have been
// sampled whole or read in full past its holes, and the others still group.
TEST(DuplicateFinder, AFileReplacedAfterTheScanIsNotReadForIt) {
    constexpr int64_t kLarge = 3 * 1024 * kKiB, kEdge = DuplicateFinder::kSampleEdgeBytes;
    struct Case {
        const char* what;
        int64_t size;
        std::function<void(const std::string& b, const std::string& data, const std::string& outside)> replace;
    };
    auto must = [](int rc) { ASSERT_EQ(rc, 0); };
    const Case cases[] = {
        {"another file of the same bytes", 4000,
         [&](const std::string& b, const std::string& data, const std::string&) {
             std::ofstream(b + ".new", std::ios::binary) << data;
             must(::rename((b + ".new").c_str(), b.c_str()));
         }},
        {"a sparse copy of the same bytes", kLarge,
         [&](const std::string& b, const std::string& data, const std::string&) {
             writeSparse(b + ".new", kLarge, data, {{0, kEdge}, {kLarge - kEdge, kLarge}});
             must(::rename((b + ".new").c_str(), b.c_str()));
         }},
        {"a link to a copy outside", kLarge,
         [&](const std::string& b, const std::string& data, const std::string& outside) {
             std::ofstream(outside + "/copy", std::ios::binary) << data;
             must(::unlink(b.c_str()));
             must(::symlink((outside + "/copy").c_str(), b.c_str()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, outside;
        // Zeros between the ends, where the sparse copy has its hole.
        std::string data = content(size_t(c.size), 62);
        if (c.size > 2 * kEdge) std::fill(data.begin() + kEdge, data.end() - kEdge, '\0');
        for (const char* name : {"a", "b", "c"}) dir.writeFile(name, data);
        Search s = scanAndFind(dir.path(), DuplicateFinder::kDefaultMinimumBytes, [&] { c.replace(dir / "b", data, outside.path()); });
        EXPECT_EQ(relativePaths(s.groups, dir.path()), (Paths {{"a", "c"}}));
        EXPECT_EQ(s.stats.filesSkipped, 1);
        EXPECT_EQ(s.stats.sampleBytesRead, 2 * std::min(c.size, 2 * kEdge));
    }
}

TEST(DuplicateFinder, FilesWhosePathsAreLongerThanPathMaxAreCompared) {
    TempDir dir;
    const std::string data = content(600000, 60);  // read in full as well as sampled
    dir.writeFile("shallow", data);
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(200, 'n');
    for (int i = 0; i < 25; ++i) {  // about 5,000 bytes deep
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    for (auto leaf : {"deep1", "deep2"}) {
        const int out = ::openat(fd, leaf, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(out, data.data(), data.size()), ssize_t(data.size()));
        ::close(out);
    }
    ::close(fd);

    Search s = scanAndFind(dir.path());
    ASSERT_EQ(s.groups.size(), 1u);
    ASSERT_EQ(s.groups[0].files().size(), 3u);
    for (const FileNode* f : s.groups[0].files())
        if (f->name() != "shallow") {
            EXPECT_GT(f->path().size(), size_t(PATH_MAX));
        }
    EXPECT_EQ(s.stats.filesSkipped, 0);
    EXPECT_EQ(s.stats.fullBytesRead, 3 * int64_t(data.size()));
}

TEST(DuplicateFinder, FileWhoseSizeChangedSinceTheScanIsLeftOutUnread) {
    TempDir dir;
    const std::string small = content(3000, 50), large = content(600000, 51);
    for (auto name : {"small/a", "small/b", "small/grows", "small/shrinks"}) dir.writeFile(name, small);
    for (auto name : {"large/a", "large/grows"}) dir.writeFile(name, large);

    Search s = scanAndFind(dir.path(), DuplicateFinder::kDefaultMinimumBytes, [&] {
        dir.writeFile("small/grows", small + content(1 << 20, 52));
        dir.writeFile("large/grows", large + content(1 << 20, 53));
        ASSERT_EQ(::truncate((dir / "small/shrinks").c_str(), 2000), 0);
    });
    EXPECT_EQ(relativePaths(s.groups, dir.path()), (Paths {{"small/a", "small/b"}}));
    EXPECT_EQ(s.groups[0].bytes(), 3000);
    EXPECT_EQ(s.stats.sampleBytesRead, 2 * 3000 + 512 * kKiB);
    EXPECT_EQ(s.stats.fullBytesRead, 0);
    EXPECT_EQ(s.stats.filesSkipped, 3);
}

TEST(DuplicateFinder, FileThatGrowsWhileItIsReadIsLeftOut) {
    // The file grows after its size was checked and before its read: the sample reads only the
    // scanned bytes, which still match, so only a look at the size after the read tells.
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"sampled whole", 3000},
        {"sampled at both ends", 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string data = content(c.size, 54);
        dir.writeFile("a", data);
        dir.writeFile("b", data);
        dir.writeFile("grows", data);
        auto tree = DiskScanner().scan(dir.path());

        test::AccessGate gate(dir / "grows", test::AccessGate::Access::read);
        if (!gate.available()) GTEST_SKIP() << gate.reason();
        DuplicateFinder::Stats stats;
        auto search = std::async(std::launch::async, [&] {
            return DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, {}, &stats);
        });
        ASSERT_TRUE(gate.waitUntilHeld(std::chrono::seconds(30))) << "the search never read the file";
        {
            std::ofstream out(dir / "grows", std::ios::app | std::ios::binary);
            out << "more";
        }
        gate.release();
        const Groups groups = search.get();
        EXPECT_EQ(relativePaths(groups, dir.path()), (Paths {{"a", "b"}}));
        EXPECT_EQ(stats.filesSkipped, 1);
    }
}

// A small file is read once, by the sample pass; one written to after that read (it grew, or
// another file took its name) must not stay in a group on the strength of its old bytes. Every
// member is looked at once more after all hashing.
TEST(DuplicateFinder, FileChangedAfterItsOnlyReadIsLeftOut) {
    struct Case {
        const char* what;
        size_t size;
        std::function<void(const std::string&)> change;  // given the path of "b"
        Paths groups;
    };
    const Case cases[] = {
        {"unchanged", 4000, [](const std::string&) {}, {{"a", "b", "c"}}},
        {"grew by 5 bytes", 4000,
         [](const std::string& b) { std::ofstream(b, std::ios::app | std::ios::binary) << "12345"; }, {{"a", "c"}}},
        {"replaced by a file of the same bytes", 4000,
         [](const std::string& b) {
             std::ofstream(b + ".new", std::ios::binary) << content(4000, 61);
             ASSERT_EQ(::rename((b + ".new").c_str(), b.c_str()), 0);
         },
         {{"a", "c"}}},
        {"read in full, then grew", 700000,
         [](const std::string& b) { std::ofstream(b, std::ios::app | std::ios::binary) << "12345"; }, {{"a", "c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string data = content(c.size, 61);
        for (const char* name : {"a", "b", "c"}) dir.writeFile(name, data);
        auto tree = DiskScanner().scan(dir.path());
        DuplicateFinder::Stats stats;
        int hooks = 0;
        const Groups groups = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, {}, {},
                                                    &stats, [&] {
                                                        ++hooks;
                                                        c.change(dir / "b");
                                                    });
        EXPECT_EQ(hooks, 1);
        EXPECT_EQ(relativePaths(groups, dir.path()), c.groups);
        EXPECT_EQ(stats.changedAfterReading, int64_t(3 - c.groups[0].size()));
    }
}

TEST(DuplicateFinder, CancellationAtAnyPointGivesNothingAndNoFinalProgress) {
    TempDir dir;
    const std::string big = content(3 * 1024 * 1024, 60);  // several chunks of the full pass
    for (auto name : {"big/a", "big/b", "big/c"}) dir.writeFile(name, big);
    for (int i = 0; i < 40; ++i) dir.writeFile("small/f" + std::to_string(i), content(2000, 61));
    auto tree = DiskScanner().scan(dir.path());

    // How often an uncancelled search asks.
    std::atomic<int> calls {0};
    const Groups full = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, {}, [&] {
        ++calls;
        return false;
    });
    ASSERT_EQ(full.size(), 2u);
    const int total = calls.load();

    // Whenever the answer turns to yes (in the walk, in either pass, at the very last check),
    // nothing comes back.
    for (int at : {1, 2, total / 4, total / 2, 3 * total / 4, total - 1, total}) {
        SCOPED_TRACE(at);
        std::atomic<int> asked {0};
        ProgressLog progress;
        DuplicateFinder::Stats stats;
        const Groups groups = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, progress.record(),
                                                    [&] { return ++asked >= at; }, {}, &stats);
        EXPECT_TRUE(groups.empty());
        EXPECT_TRUE(progress.values.empty() || progress.values.back() < 1.0);
        if (at == 1) {
            EXPECT_EQ(stats.bytesRead(), 0);
        }
    }
}

TEST(DuplicateFinder, ProgressRisesThroughThePhasesToOne) {
    TempDir dir;
    for (int i = 0; i < 150; ++i) dir.writeFile("copies/f" + std::to_string(i), content(2000, 70 + uint32_t(i % 2)));
    for (int i = 0; i < 3; ++i) dir.writeFile("big/f" + std::to_string(i), content(700000, 72));
    auto tree = DiskScanner().scan(dir.path());

    ProgressLog progress;
    const auto record = progress.record();
    std::vector<double>& values = progress.values;
    ASSERT_EQ(DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, record).size(), 3u);
    ASSERT_GE(values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.front(), 0.06);
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0), 1);
    // The first report of the sample pass is never held back.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](double p) { return p > 0.06 && p <= 0.4; }));

    // Nothing of equal size: the walk's end, then done, without reading anything.
    TempDir lone;
    lone.writeFile("a", content(2000, 1));
    lone.writeFile("b", content(3000, 1));
    auto loneTree = DiskScanner().scan(lone.path());
    values.clear();
    DuplicateFinder::Stats stats;
    EXPECT_TRUE(DuplicateFinder::find(loneTree->root(), DuplicateFinder::kDefaultMinimumBytes, record, {}, {}, &stats).empty());
    EXPECT_EQ(values, (std::vector<double> {0.06, 1.0}));
    EXPECT_EQ(stats.filesSampled, 0);
}

// A copy frees what it takes on disk, not its size: sparse copies of a large file free a few
// blocks; of a sparse and a written-out copy, the figure is what keeping the newer one ("Keep
// latest") frees, the blocks of the other, whichever of the two that is.
TEST(DuplicateFinder, SparseCopiesReclaimTheBlocksTheyTake) {
    TempDir dir;
    constexpr int64_t kSize = 64 * 1024 * kKiB;
    const std::string head = content(4096, 80);
    dir.makeDir("sparse");
    for (auto name : {"sparse/a", "sparse/b"}) writeSparse(dir / name, kSize, head, {{0, 4096}});
    if (allocated(dir / "sparse/b") >= kSize) GTEST_SKIP() << "this file system keeps no holes";
    const std::string mixed = content(8192, 81) + std::string(2 * 1024 * kKiB - 8192, '\0');
    dir.writeFile("mixed/dense", mixed);
    writeSparse(dir / "mixed/sparse", int64_t(mixed.size()), mixed, {{0, 8192}});
    ASSERT_GT(allocated(dir / "mixed/dense"), 100 * allocated(dir / "mixed/sparse"));

    struct Case {
        const char* newer;
        const char* other;
    } cases[] = {{"mixed/sparse", "mixed/dense"}, {"mixed/dense", "mixed/sparse"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newer);
        for (auto [name, when] : {std::pair {c.other, 1'000'000'000}, std::pair {c.newer, 1'100'000'000}}) {
            const struct timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
        }
        Search s = scanAndFind(dir.path());
        const auto mixedGroup = std::find_if(s.groups.begin(), s.groups.end(), [](const auto& g) { return g.bytes() != kSize; });
        ASSERT_NE(mixedGroup, s.groups.end());
        EXPECT_EQ(mixedGroup->newestFile()->path(), dir / c.newer);
        EXPECT_EQ(mixedGroup->reclaimableBytes(), allocated(dir / c.other));
        const auto sparseGroup = std::find_if(s.groups.begin(), s.groups.end(), [](const auto& g) { return g.bytes() == kSize; });
        ASSERT_NE(sparseGroup, s.groups.end());
        EXPECT_EQ(sparseGroup->formattedSize(), "64.0 MB");
        EXPECT_EQ(sparseGroup->reclaimableBytes(), allocated(dir / "sparse/b"));
        EXPECT_LT(sparseGroup->reclaimableBytes(), 1024 * kKiB);
    }
}

// The whole-file digest reads only the data of a sparse file and counts its holes as the zeros
// they are: a sparse file and a copy of it written out in full are one group wherever the holes
// lie, and a byte that differs where the other has a hole still tells them apart.
TEST(DuplicateFinder, HolesHashAsTheZerosTheyAre) {
    constexpr int64_t kMiB = 1024 * kKiB;
    constexpr int64_t kSize = 5 * kMiB + 123;  // the last piece is a part one
    struct Layout {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> data;
    };
    const Layout layouts[] = {
        {"holeAtStart", {{3 * kMiB + 100, kSize}}},
        {"holeInMiddle", {{0, kMiB + 7}, {4 * kMiB, kSize}}},
        {"holeAtEnd", {{0, 2 * kMiB + 5}}},
        {"holesBetween", {{0, 4096}, {kMiB + 4096, kMiB + 8192}, {3 * kMiB, 3 * kMiB + 10}, {kSize - 1, kSize}}},
        {"noHole", {{0, kSize}}},
        {"allHole", {}},
    };
    TempDir dir;
    Paths expected;
    int64_t holeBytes = 0;
    for (size_t l = 0; l < std::size(layouts); ++l) {
        const Layout& layout = layouts[l];
        // The data of the layout, zeros elsewhere.
        std::string bytes(size_t(kSize), '\0');
        const std::string noise = content(size_t(kSize), uint32_t(90 + l));
        for (const auto& [start, end] : layout.data) bytes.replace(size_t(start), size_t(end - start), noise, size_t(start), size_t(end - start));
        const std::string folder = layout.name;
        dir.makeDir(folder);
        writeSparse(dir / (folder + "/sparse"), kSize, bytes, layout.data);
        dir.writeFile(folder + "/written", bytes);
        // Differs in the middle only, beyond both ends the sample reads.
        dir.writeFile(folder + "/differs", withByteChanged(bytes, size_t(5 * kMiB / 2)));
        expected.push_back({folder + "/sparse", folder + "/written"});
        holeBytes += kSize - allocated(dir / (folder + "/sparse"));
    }
    if (holeBytes < 8 * kMiB) GTEST_SKIP() << "this file system keeps no holes";

    Search s = scanAndFind(dir.path());
    Paths found = relativePaths(s.groups, dir.path());
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Every file is read in full but what the sparse ones leave unread.
    EXPECT_EQ(s.stats.filesReadInFull, int64_t(3 * std::size(layouts)));
    EXPECT_LT(s.stats.fullBytesRead, 3 * int64_t(std::size(layouts)) * kSize - 8 * kMiB);
}

// Two 64 GiB files of holes but for a few blocks are compared without reading their holes: a
// search that would read them stops at the bound on how often it may ask whether to go on.
TEST(DuplicateFinder, HugeSparseFilesAreComparedWithoutReadingTheirHoles) {
    constexpr int64_t kSize = int64_t(64) << 30;
    TempDir dir;
    const std::string block = content(4096, 99);
    for (auto name : {"a", "b"}) {
        const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int64_t at : {int64_t(0), kSize / 2, kSize - 4096})
            ASSERT_EQ(::pwrite(fd, block.data(), block.size(), off_t(at)), ssize_t(block.size()));
        ::close(fd);
    }
    if (allocated(dir / "a") >= kSize) GTEST_SKIP() << "this file system keeps no holes";
    auto tree = DiskScanner().scan(dir.path());
    std::atomic<int> asked {0};
    ProgressLog progress;
    const std::vector<double>& values = progress.values;
    DuplicateFinder::Stats stats;
    const Groups groups = DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes, progress.record(),
                                                [&] { return ++asked > 4000; }, {}, &stats, {}, 1);
    ASSERT_EQ(relativePaths(groups, dir.path()), (Paths {{"a", "b"}}));
    EXPECT_EQ(groups[0].bytes(), kSize);
    EXPECT_LE(stats.fullBytesRead, 2 * 3 * DuplicateFinder::kFullReadChunk);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// The verifying pass reports by the bytes done, so a long file moves the progress while it is
// read; the first report of the pass is never held back.
TEST(DuplicateFinder, ProgressMovesWithinALongFile) {
    TempDir dir;
    const std::string big = content(8 * 1024 * kKiB, 100);
    dir.writeFile("a", big);
    dir.writeFile("b", big);
    auto tree = DiskScanner().scan(dir.path());
    std::vector<double> values;
    ASSERT_EQ(DuplicateFinder::find(tree->root(), DuplicateFinder::kDefaultMinimumBytes,
                                    [&](double p) { values.push_back(p); }, {}, {}, nullptr, {}, 1)
                  .size(),
              1u);
    // Before the first of the two files is done.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](double p) { return p > 0.4 && p < 0.7; }));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0), 1);
}

TEST(DuplicateFinderGroup, IdSizesAndNewestFile) {
    SyntheticTree t;
    FileNode* f = t.folder(t.root, "f");
    const FileNode* a = t.file(f, "a", 17, 100);
    const FileNode* b = t.file(f, "b", 18, 300);
    const FileNode* c = t.file(f, "c", 19, 300);
    const FileNode* undated1 = t.file(f, "u1", 20, std::nullopt);
    const FileNode* undated2 = t.file(f, "u2", 21, std::nullopt);

    DuplicateFinder::Group g(2048, {a, b, c});
    EXPECT_EQ(g.id(), "dup-2048-17-3");
    EXPECT_EQ(g.reclaimableBytes(), 2 * 4096);  // what the other copies take on disk
    EXPECT_EQ(g.formattedSize(), "2.0 KB");
    EXPECT_EQ(g.formattedReclaimable(), "8.0 KB");
    // Copies taking different room: the newest is counted as the one kept, whatever it takes.
    const FileNode* sparse = t.file(f, "sparse", 22, 1, 0);
    const FileNode* wide = t.file(f, "wide", 23, 1, 12288);
    EXPECT_EQ(DuplicateFinder::Group(2048, {a, sparse, wide}).reclaimableBytes(), 12288);
    EXPECT_EQ(DuplicateFinder::Group(2048, {sparse, wide}).reclaimableBytes(), 12288);  // equal dates: the first is kept
    EXPECT_EQ(DuplicateFinder::Group(2048, {wide, sparse}).reclaimableBytes(), 0);
    EXPECT_EQ(g.newestFile(), b);  // equal dates: the earlier in the group

    struct Case {
        std::vector<const FileNode*> files;
        const FileNode* newest;
    };
    for (const Case& k : {Case {{undated1, undated2}, undated1}, Case {{undated1, a}, a}, Case {{c, b}, c}})
        EXPECT_EQ(DuplicateFinder::Group(2048, k.files).newestFile(), k.newest);

    DuplicateFinder::Group empty(5, {});
    EXPECT_EQ(empty.id(), "dup-5-0-0");
    EXPECT_EQ(empty.reclaimableBytes(), 0);
    EXPECT_EQ(empty.formattedReclaimable(), "0 B");
    EXPECT_EQ(empty.newestFile(), nullptr);
    EXPECT_EQ(empty.folderCount(), 0);
    EXPECT_TRUE(empty.topFolders().empty());
}

TEST(DuplicateFinderGroup, FoldersAreCountedByFullPathAndNamedInOrder) {
    SyntheticTree t;
    std::vector<const FileNode*> alike, together;
    for (auto parent : {"x", "y", "z"}) {
        FileNode* photos = t.folder(t.folder(t.root, parent), "photos");
        alike.push_back(t.file(photos, "img", 1, 1));
        alike.push_back(t.file(photos, "img copy", 2, 1));
    }
    FileNode* docs = t.folder(t.root, "docs");
    for (auto name : {"a", "b", "c"}) together.push_back(t.file(docs, name, 3, 1));

    DuplicateFinder::Group spread(2048, alike);
    EXPECT_EQ(spread.folderCount(), 3);
    EXPECT_EQ(spread.topFolders(), (std::vector<std::string> {"photos", "photos"}));
    DuplicateFinder::Group one(2048, together);
    EXPECT_EQ(one.folderCount(), 1);
    EXPECT_EQ(one.topFolders(), (std::vector<std::string> {"docs"}));
}
