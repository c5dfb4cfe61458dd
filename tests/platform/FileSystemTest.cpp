/*
 * Tests the descriptor-based openers in FileSystem against real folders, links, FIFOs and
 * over-long paths. Both openBeneath and openBeneathStepwise go through one parameterized suite, so
 * each must refuse links anywhere on the path and refuse leaving the opened folder.
 * moveWithoutReplacing is checked to report errno values, not -1, and never to take an existing
 * name. The openRegularFile family and readRegularFilePrefix open only a plain file at the exact
 * path, and the prefix read also clears its output when it refuses.
 */
#include "platform/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::FileSystem;
using kestrova::test::TempDir;

namespace {

using Opener = int (*)(int, std::string_view, int);

// One row of the table: a path relative to the opened root, the open flags, and the entry the
// result must be, relative to the temporary folder.
struct OpenCase {
    const char* relative;
    int flags;
    const char* expected;  // the fixture entry the descriptor must be, or nullptr when refused
};

// a/b/file, a/b/sub/, a/hop -> b (a link in the middle), a/b/tofile -> file (a link at the end),
// a/up -> .. (a link that leaves the folder), and outside/secret next to the opened folder.
struct Fixture {
    TempDir dir;
    int rootFd = -1;
    Fixture() {
        dir.writeFile("root/a/b/file", "inside");
        dir.makeDir("root/a/b/sub");
        dir.writeFile("outside/secret", "outside");
        EXPECT_EQ(::symlink("b", (dir / "root/a/hop").c_str()), 0);
        EXPECT_EQ(::symlink("file", (dir / "root/a/b/tofile").c_str()), 0);
        EXPECT_EQ(::symlink("..", (dir / "root/a/up").c_str()), 0);
        // Only "root" is opened, so "outside" is a sibling that can be reached only through "..".
        // The escape cases rely on this.
        rootFd = ::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Fixture() { ::close(rootFd); }
};

// lstat is used on the expected path so that it is compared as itself. Device and inode together
// show that the descriptor is that exact entry, not merely one with the same content.
bool sameEntry(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The parameter is the opener itself, so every test below runs once for each implementation.
class OpenBeneath : public ::testing::TestWithParam<Opener> {};

}  // namespace

TEST_P(OpenBeneath, NeverFollowsALinkNorLeavesTheFolder) {
    Fixture f;
    ASSERT_GE(f.rootFd, 0);
    // The empty path must open the root itself, and repeated slashes and "." are accepted.
    // "a/up/a/b/file" would land back inside the root, yet it is refused because "up" is a link.
    const OpenCase cases[] = {
        {"a/b/file", O_RDONLY, "root/a/b/file"},
        {"a//b/./sub", O_RDONLY | O_DIRECTORY, "root/a/b/sub"},
        {"", O_RDONLY | O_DIRECTORY, "root"},
        {"a/hop/file", O_RDONLY, nullptr},         // a link in a middle component
        {"a/hop", O_RDONLY | O_DIRECTORY, nullptr},  // a link as the last component
        {"a/b/tofile", O_RDONLY, nullptr},
        {"a/up/a/b/file", O_RDONLY, nullptr},
        {"../outside/secret", O_RDONLY, nullptr},
        {"a/../../outside/secret", O_RDONLY, nullptr},
        {"a/missing", O_RDONLY, nullptr},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.relative);
        int fd = GetParam()(f.rootFd, c.relative, c.flags);
        if (c.expected) {
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_TRUE(sameEntry(fd, f.dir / c.expected));
            // None of the table's flags asks for O_CLOEXEC, so the opener must add it on its own.
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            ::close(fd);
        } else {
            EXPECT_LT(fd, 0);
            // A descriptor that was opened by mistake is still closed, so it does not leak into
            // later cases.
            if (fd >= 0) ::close(fd);
        }
    }
}

TEST_P(OpenBeneath, OpensPathsLongerThanPathMax) {
    TempDir dir;
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name(200, 'd');
    std::string relative;
    // Each level is made and opened relative to the previous one, because a single absolute path
    // would be too long for mkdir. Each step adds 201 bytes ("name/"), so 30 levels come to 6,030
    // bytes.
    for (int i = 0; i < 30; ++i) {  // about 6,000 bytes
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        relative += name + "/";
    }
    // "loop" points to its own folder, so "loop/leaf" names the same file as "leaf". Its refusal
    // shows that the link check still applies at this depth.
    ASSERT_EQ(::symlinkat(".", fd, "loop"), 0);
    int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat expected {};
    ASSERT_EQ(::fstat(leaf, &expected), 0);
    ::close(leaf);
    ::close(fd);
    // Without this guard a short PATH_MAX would let the test pass without testing anything.
    ASSERT_GT(relative.size(), size_t(PATH_MAX));

    int rootFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int opened = GetParam()(rootFd, relative + "leaf", O_RDONLY);
    ASSERT_GE(opened, 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(opened, &st), 0);
    EXPECT_EQ(st.st_ino, expected.st_ino);
    ::close(opened);
    // A link deep down is refused as well.
    EXPECT_LT(GetParam()(rootFd, relative + "loop/leaf", O_RDONLY), 0);
    ::close(rootFd);
}

// Index 0 is openBeneath and index 1 is openBeneathStepwise. The names label the two runs in the
// output.
INSTANTIATE_TEST_SUITE_P(FileSystem, OpenBeneath,
                         ::testing::Values(&FileSystem::openBeneath, &FileSystem::openBeneathStepwise),
                         [](const auto& info) { return info.index == 0 ? "Kernel" : "Stepwise"; });

// The move never replaces a name that is taken, whatever stands there.
TEST(FileSystem, MoveWithoutReplacingRefusesTakenNames) {
    TempDir dir;
    dir.writeFile("from", "moving");
    dir.writeFile("file", "kept");
    // A dangling link still takes its name, so the refusal has to depend on the name and not on
    // what the link points to.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    dir.makeDir("folder");
    const int fd = FileSystem::openDirectory(dir.path());
    ASSERT_GE(fd, 0);
    for (const char* taken : {"file", "dangling", "folder"})
        EXPECT_EQ(FileSystem::moveWithoutReplacing(fd, "from", fd, taken, false), EEXIST) << taken;
    EXPECT_EQ(FileSystem::moveWithoutReplacing(fd, "missing", fd, "free", false), ENOENT);
    EXPECT_EQ(FileSystem::moveWithoutReplacing(fd, "from", fd, "free", false), 0);
    ::close(fd);
    struct stat st {};
    EXPECT_NE(::lstat((dir / "from").c_str(), &st), 0);
    EXPECT_EQ(::lstat((dir / "free").c_str(), &st), 0);
    // "moving" is 6 bytes, so "free" holds the moved file. The 4 bytes of "kept" show that "file"
    // was left as it was.
    EXPECT_EQ(st.st_size, 6);
    EXPECT_EQ(::lstat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
}

// Only a regular file at the path itself opens: no link is followed and no pipe is waited on.
TEST(OpenRegularFileTest, Table) {
    TempDir dir;
    const std::string file = dir.writeFile("file", "data");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    // Opening a FIFO for reading waits for a writer, so an opener that did not refuse it would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.makeDir("folder");
    // The last row has a 300-byte component and more than 4,000 bytes in all. It must be refused
    // and not opened by some other route.
    const std::pair<std::string, bool> cases[] = {
        {file, true}, {dir / "link", false}, {dir / "fifo", false}, {dir / "folder", false}, {dir / "missing", false},
        {dir.path() + "/" + std::string(300, 'a') + "/" + std::string(4000, 'b'), false},
    };
    // The same refusals below an open folder, with and without the walk that never leaves it.
    const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : {"link", "fifo", "folder", "missing"}) {
        struct stat st {};
        // The same four refusals apply to a single name below a folder descriptor, both for the
        // plain "At" open and for the walk that stays beneath it.
        EXPECT_LT(FileSystem::openRegularFileAt(top, name, &st), 0) << name;
        EXPECT_LT(FileSystem::openRegularFileBeneath(top, name, &st), 0) << name;
    }
    ::close(top);
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path.substr(0, 80));
        struct stat st {};
        const int fd = FileSystem::openRegularFile(path, &st);
        EXPECT_EQ(fd >= 0, opens);
        if (fd < 0) continue;
        // 4 bytes is "data", which shows that the stat buffer was filled from the file actually
        // opened.
        EXPECT_EQ(st.st_size, 4);  // the status of the file opened
        const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The folder prefix and its slash are removed, which leaves "file" for the only case that
        // opens.
        const std::string relative = path.substr(dir.path().size() + 1);
        // Both calls are made without a stat buffer, so that argument can be left out.
        for (const int again : {FileSystem::openRegularFileAt(dirFd, relative.c_str()),
                                FileSystem::openRegularFileBeneath(dirFd, relative)}) {
            EXPECT_GE(again, 0);
            if (again >= 0) ::close(again);
        }
        ::close(dirFd);
        char buffer[8] = {};
        EXPECT_EQ(::read(fd, buffer, sizeof buffer), 4);  // reads block as usual once open
        ::close(fd);
    }
}

// A prefix is read only from a regular file at the path itself, and never past the limit.
TEST(OpenRegularFileTest, PrefixReadTable) {
    TempDir dir;
    const std::string file = dir.writeFile("file", "abcdef");
    const std::string empty = dir.writeFile("empty", "");
    ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    dir.makeDir("folder");
    struct Case {
        std::string path;
        size_t limit;
        bool read;
        std::string content;
    };
    const Case cases[] = {
        {file, 4, true, "abcd"},     {file, 6, true, "abcdef"},    {file, 1000, true, "abcdef"}, {file, 0, true, ""},
        {empty, 10, true, ""},       {dir / "link", 10, false, ""}, {dir / "fifo", 10, false, ""},
        {dir / "folder", 10, false, ""}, {dir / "missing", 10, false, ""},
    };
    // The buffer is never reset between rows. Each refusal expecting "" therefore proves that the
    // output is cleared on failure, and each success proves that the read replaces the content and
    // does not append to it.
    std::string content = "left over";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        // A limit of 0 on a regular file still succeeds, with empty content.
        EXPECT_EQ(FileSystem::readRegularFilePrefix(c.path, c.limit, content), c.read);
        EXPECT_EQ(content, c.content);
    }
}
