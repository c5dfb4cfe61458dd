// Runs the real search helper over an index file that is not as the helper wrote it (an older
// layout, changed bytes, a wrong count, something else in its place): it is never read.

#include "finder/HelperRuns.h"
#include "support/MountNamespace.h"
#include "support/AccessGate.h"
#include "support/SilentFuseMount.h"
#include "core/search/SearchOrder.h"
#include "finder/SearchIndex.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova::test;

TEST_F(IndexedTree, AnIndexOfAnOlderLayoutIsRebuiltNeverRead) {
    const char kestrovaMagic[] = "KSIDX003";
    d.writeFile("root/a/report.txt");
    ASSERT_EQ(refresh(), 0);
    // The same file as an older layout would have it: only its magic differs.
    const int fd = ::open(indexFile.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "KSIDX002", 8, 0), 8);
    ::close(fd);
    d.writeFile("root/a/new-report.txt");
    // Walked, so the new file is there although no refresh has seen it.
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/new-report.txt"}));
    // The walk also started a refresh of its own in the background: either one rebuilds it.
    std::string magic;
    for (int i = 0; i < 200 && magic != std::string(kestrovaMagic, 8); ++i) {
        if (i > 0) ::usleep(100000);
        ASSERT_EQ(refresh(), 0);
        char read[8] = {};
        const int again = ::open(indexFile.c_str(), O_RDONLY);
        ASSERT_GE(again, 0);
        ASSERT_EQ(::pread(again, read, 8, 0), 8);
        ::close(again);
        magic.assign(read, 8);
    }
    EXPECT_EQ(magic, std::string(kestrovaMagic, 8));
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/new-report.txt"}));
}

TEST_F(IndexedTree, ARefreshDoesNotBuildOnEntriesOfTheOldIndexThatDoNotReadRight) {
    // Unchanged folders' entries are copied from the old index: one whose entries are damaged
    // in place (a name ending where the one before it ends) is rebuilt from the disk instead.
    // The last entry is in the last folder listed, `leaf`; the change is beside it, higher up.
    d.writeFile("root/x/leaf/one.txt");
    d.writeFile("root/x/leaf/two.txt");
    ASSERT_EQ(refresh(), 0);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t rootLength = 0;
    uint64_t entryCount = 0;
    ASSERT_EQ(::pread(fd, &rootLength, 4, 8), 4);
    ASSERT_EQ(::pread(fd, &entryCount, 8, 16), 8);
    // Where each name ends: after the header, the root's path and the parents, each aligned to 8.
    auto roundUp8 = [](uint64_t n) { return (n + 7) & ~uint64_t(7); };
    const uint64_t nameEnds = roundUp8(roundUp8(72 + rootLength) + 4 * entryCount);
    uint32_t ends[2] = {};
    ASSERT_EQ(::pread(fd, ends, 8, off_t(nameEnds + 4 * (entryCount - 2))), 8);
    ASSERT_EQ(::pwrite(fd, &ends[0], 4, off_t(nameEnds + 4 * (entryCount - 1))), 4);
    ::close(fd);
    d.writeFile("root/added.txt");
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
}

// An index whose header's sizes are not its parts' own (here: the names said to run past where
// the last one ends, the file grown to fit) is not read: the query walks, and so sees a file
// made after the refresh.
TEST_F(IndexedTree, AnIndexWhoseHeaderDoesNotMatchItsPartsIsNotRead) {
    d.writeFile("root/a/report.txt");
    ASSERT_EQ(refresh(), 0);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint64_t namesSize = 0;
    ASSERT_EQ(::pread(fd, &namesSize, 8, 32), 8);
    namesSize += 8;
    ASSERT_EQ(::pwrite(fd, &namesSize, 8, 32), 8);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, st.st_size + 8), 0);
    ::close(fd);
    d.writeFile("root/a/fresh-report.txt");
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/fresh-report.txt"}));
}

// A refresh checks the whole old index before it builds on it: one whose bytes were changed in
// a way every read accepts (a name renamed in place) is built anew, not copied on.
TEST_F(IndexedTree, ARefreshBuildsAnewOnAnIndexThatIsNotAsWritten) {
    d.writeFile("root/x/Unchanged-Name.txt");
    d.writeFile("root/y/other.txt");
    ASSERT_EQ(refresh(), 0);
    std::string bytes;
    {
        std::ifstream in(indexFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The raw names come before the folded ones: the first match is the name shown.
    const size_t at = bytes.find("Unchanged-Name.txt");
    ASSERT_NE(at, std::string::npos);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "Q", 1, off_t(at)), 1);
    ::close(fd);
    d.writeFile("root/y/added.txt");  // a change elsewhere, so that the refresh writes
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
}

// The index is outside input: a name patched to a path in an otherwise valid index (queries do
// not check the whole file) prints nothing outside the scope, nor a path through "..".
TEST_F(IndexedTree, ANamePatchedIntoAPathPrintsNothing) {
    const std::string slashes = "//../../../../etc/passwd", dots = "..";
    d.writeFile("root/inner/" + std::string(slashes.size(), 'A'));
    d.writeFile("root/inner/ZZ/BBBB-target.txt");
    ASSERT_EQ(refresh(), 0);
    std::string bytes;
    {
        std::ifstream in(indexFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [name, patched] : {std::pair{std::string(slashes.size(), 'A'), slashes}, std::pair{std::string("ZZ"), dots}}) {
        const size_t at = bytes.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        ASSERT_EQ(bytes.find(name, at + 1), std::string::npos) << name;  // the raw name only: the folded one is lower case
        bytes.replace(at, name.size(), patched);
    }
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc) << bytes;
    const std::string inner = root + "/inner";
    for (const std::string& word : {std::string("aaaa"), std::string("bbbb"), std::string("")}) {
        const HelperRun run = find(inner, onlyin(inner, {"-name", word}), env());
        EXPECT_EQ(run.output.find(".."), std::string::npos) << word << ": " << run.output;
        EXPECT_EQ(run.output.find("//"), std::string::npos) << word << ": " << run.output;
    }
}

// An index that claims far more entries than its file holds on the disk (a file mostly of
// holes: 2^24 entries in a few pages) is not read: a query walks instead of scanning entries
// that are not there.
TEST_F(IndexedTree, AnIndexClaimingMoreEntriesThanItsFileHoldsIsNotRead) {
    d.makeDir("root/a");
    ASSERT_EQ(refresh(), 0);
    const uint64_t n = uint64_t(1) << 24;
    const auto l = kestrova::SearchIndex::layout(root.size(), n, 1, 1, 0, 0, n);
    kestrova::SearchIndex::Header h{};
    std::memcpy(h.magic, kestrova::SearchIndex::kMagic, 8);
    h.rootLength = uint32_t(root.size());
    h.folderSize = sizeof(kestrova::SearchIndex::Folder);
    h.entryCount = n;
    h.folderCount = 1;
    h.foldedSize = n;
    h.blockCount = 1;
    kestrova::SearchIndex::Folder top{};
    top.firstChild = 1;
    top.childCount = uint32_t(n - 1);
    top.contentsEnd = uint32_t(n);
    top.listed = 1;
    const uint32_t foldedEnd = uint32_t(n), blocks[2] = {0, uint32_t(n)};
    const uint8_t folder = kestrova::SearchIndex::typeFolder;
    const int fd = ::open(indexFile.c_str(), O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(l.end)), 0);
    ASSERT_EQ(::pwrite(fd, &h, sizeof h, 0), ssize_t(sizeof h));
    ASSERT_EQ(::pwrite(fd, root.data(), root.size(), off_t(l.root)), ssize_t(root.size()));
    ASSERT_EQ(::pwrite(fd, &foldedEnd, 4, off_t(l.foldedEnds + 4 * (n - 1))), 4);
    ASSERT_EQ(::pwrite(fd, &folder, 1, off_t(l.types)), 1);
    ASSERT_EQ(::pwrite(fd, &top, sizeof top, off_t(l.folders)), ssize_t(sizeof top));
    ASSERT_EQ(::pwrite(fd, blocks, 8, off_t(l.blockStarts)), 8);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    if (st.st_blocks == 0 || uint64_t(st.st_blocks) * 512 >= n) GTEST_SKIP() << "the file system keeps no holes";
    // Everything but the room it takes reads right.
    const int again = ::open(indexFile.c_str(), O_RDONLY);
    ASSERT_GE(again, 0);
    void* map = ::mmap(nullptr, size_t(l.end), PROT_READ, MAP_PRIVATE, again, 0);
    ::close(again);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_TRUE(kestrova::SearchIndex::fromBytes(std::string_view(static_cast<const char*>(map), size_t(l.end))) != nullptr);
    ::munmap(map, size_t(l.end));
    EXPECT_TRUE(kestrova::SearchIndex::open(indexFile) == nullptr);
    EXPECT_EQ(query(root, {"(kMDItemContentTypeTree == \"public.folder\")"}), Paths{"a"});
}

// A pipe planted beside the index with nobody reading it never holds a refresh (nor the lock
// it takes): the refresh refuses it at once, and queries walk meanwhile.
TEST_F(IndexedTree, APipeBesideTheIndexIsRefusedAtOnce) {
    ASSERT_EQ(refresh(), 0);
    d.writeFile("root/made-after.txt");
    for (const std::string name : {"search-index.updates", "search-index.failed"}) {
        SCOPED_TRACE(name);
        const std::string path = cache + "/Kestrova/" + name;
        ::unlink(path.c_str());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(refresh(), 1);
        EXPECT_EQ(query(root, {"-name", "made-after"}), Paths{"made-after.txt"});
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ::unlink((cache + "/Kestrova/search-index.failed").c_str());
        EXPECT_EQ(refresh(), 0);
    }
}

// A cache folder that cannot be written (here mounted read-only, in a mount namespace of the
// helper's own) keeps no index: the refresh fails and queries walk rather than answer from an
// index that grows old.
TEST_F(IndexedTree, ACacheFolderThatCannotBeWrittenIsNotCountedOn) {
    ASSERT_EQ(refresh(), 0);
    d.writeFile("root/made-after.txt");
    const std::string folder = cache + "/Kestrova";
    const auto readOnly = [folder] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(77);
    };
    const HelperRun refreshed = find(root, {"-refresh"}, env(), readOnly);
    if (refreshed.exitCode == 77) GTEST_SKIP() << "cannot mount in a namespace of its own here";
    EXPECT_EQ(refreshed.exitCode, 1);
    EXPECT_EQ(find(root, onlyin(root, {"-name", "made-after"}), env(), readOnly).paths, Paths{"made-after.txt"});
}
