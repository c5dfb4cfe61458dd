#include "platform/FileSystem.h"

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::FileSystem;
using kestrova::test::TempDir;

namespace {

using Opener = int (*)(int, std::string_view, int);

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
        rootFd = ::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Fixture() { ::close(rootFd); }
};

bool sameEntry(int fd, const std::string& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class OpenBeneath : public ::testing::TestWithParam<Opener> {};

}  // namespace

TEST_P(OpenBeneath, NeverFollowsALinkNorLeavesTheFolder) {
    Fixture f;
    ASSERT_GE(f.rootFd, 0);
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
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            ::close(fd);
        } else {
            EXPECT_LT(fd, 0);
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
    for (int i = 0; i < 30; ++i) {  // about 6,000 bytes
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        relative += name + "/";
    }
    ASSERT_EQ(::symlinkat(".", fd, "loop"), 0);
    int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat expected {};
    ASSERT_EQ(::fstat(leaf, &expected), 0);
    ::close(leaf);
    ::close(fd);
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

INSTANTIATE_TEST_SUITE_P(FileSystem, OpenBeneath,
                         ::testing::Values(&FileSystem::openBeneath, &FileSystem::openBeneathStepwise),
                         [](const auto& info) { return info.index == 0 ? "Kernel" : "Stepwise"; });
using kestrova::test::ScopedEnvironment;

TEST(FileSystem, PseudoDevicesComeFromTheMountTable) {
    TempDir dir;
    dir.writeFile("proc/self/mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                  "24 22 0:38 / /proc/sys/fs/binfmt_misc rw shared:12 master:3 - autofs systemd-1 rw,fd=29\n"
                  "25 22 0:5 / /dev rw - devtmpfs udev rw,size=4096k\n"
                  "26 22 0:40 / /run/user/0 rw - tmpfs tmpfs rw\n"
                  "27 22 0:41 / /mnt/my\\040disk rw - fuseblk /dev/sdb1 rw\n");
    ScopedEnvironment proc("KESTROVA_PROC_ROOT", dir / "proc");
    struct Case {
        dev_t device;
        const char* type;
        bool pseudo;
    } cases[] = {
        {makedev(8, 1), "ext4", false},      {makedev(0, 21), "proc", true},
        {makedev(0, 38), "autofs", true},    {makedev(0, 5), "devtmpfs", true},
        {makedev(0, 40), "tmpfs", false},    {makedev(0, 41), "fuseblk", false},
        {makedev(0, 99), "", false},  // not in the table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystem::mountTypeOfDevice(c.device), c.type) << c.type;
        EXPECT_EQ(FileSystem::isPseudoDevice(c.device), c.pseudo) << c.type;
    }

    ScopedEnvironment missing("KESTROVA_PROC_ROOT", dir / "nothing");
    EXPECT_FALSE(FileSystem::isPseudoDevice(makedev(0, 21)));
}

TEST(FileSystem, MountTableLinesGiveDecodedPathsDevicesAndTypes) {
    const auto mounts = FileSystem::parseMountTable(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "27 22 259:65537 / /mnt/my\\040disk\\012two\\134x rw - fuseblk /dev/sdb1 rw\n"
        "28 22 0:42 / /no/separator rw ext4 /dev/sdc1 rw\n"  // no " - ": left out
        "29 22 0:43\n"                                        // cut short: left out
        "30 22 0:44 / /last rw - xfs /dev/sdd1 rw");          // no final line feed
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].path, "/");
    EXPECT_EQ(mounts[0].device, makedev(8, 1));
    EXPECT_EQ(mounts[0].type, "ext4");
    EXPECT_EQ(mounts[1].path, "/mnt/my disk\ntwo\\x");
    EXPECT_EQ(mounts[1].device, makedev(259, 65537));
    EXPECT_EQ(mounts[1].type, "fuseblk");
    EXPECT_EQ(mounts[2].path, "/last");
    EXPECT_EQ(mounts[2].type, "xfs");
}

// The move never replaces a name that is taken, whatever stands there.
TEST(FileSystem, MoveWithoutReplacingRefusesTakenNames) {
    TempDir dir;
    dir.writeFile("from", "moving");
    dir.writeFile("file", "kept");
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
    EXPECT_EQ(st.st_size, 6);
    EXPECT_EQ(::lstat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
}
