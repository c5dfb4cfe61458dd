#include "platform/MountTable.h"
#include "platform/MountTree.h"

#include "support/MountNamespace.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using kestrova::FileIdentity;
using kestrova::MountTable;
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;

namespace {

// Lines as the kernel writes them: optional fields (none, one, several), names with escaped
// blanks, a bind mount of a folder (its root is not "/"), and lines that do not parse.
TEST(MountTable, LinesGiveIdsDevicesDecodedNamesAndTypes) {
    const auto mounts = MountTable::parse(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "27 22 259:65537 / /mnt/my\\040disk\\012two\\134x rw - fuseblk /dev/sdb\\0401 rw\n"
        "31 22 8:1 /home/me/src /srv/src\\011tab rw,relatime shared:12 master:3 propagate_from:2 - ext4 /dev/sda1 rw\n"
        "32 22 0:50 / /odd\\9x rw - tmpfs tmpfs rw\n"
        "28 22 0:42 / /no/separator rw ext4 /dev/sdc1 rw\n"  // no "-": left out
        "29 22 0:43\n"                                        // cut short: left out
        "x 22 0:44 / /bad/id rw - ext4 /dev/sde1 rw\n"        // not a number: left out
        "30 22 0:45 / /last rw - xfs /dev/sdd1 rw");          // no final line feed
    struct Expected {
        int id, parentId;
        dev_t device;
        const char *root, *path, *type, *source;
    } expected[] = {
        {22, 1, makedev(8, 1), "/", "/", "ext4", "/dev/sda1"},
        {27, 22, makedev(259, 65537), "/", "/mnt/my disk\ntwo\\x", "fuseblk", "/dev/sdb 1"},
        {31, 22, makedev(8, 1), "/home/me/src", "/srv/src\ttab", "ext4", "/dev/sda1"},
        {32, 22, makedev(0, 50), "/", "/odd\\9x", "tmpfs", "tmpfs"},  // not an escape: kept
        {30, 22, makedev(0, 45), "/", "/last", "xfs", "/dev/sdd1"},
    };
    ASSERT_EQ(mounts.size(), std::size(expected));
    for (size_t i = 0; i < mounts.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(mounts[i].id, expected[i].id);
        EXPECT_EQ(mounts[i].parentId, expected[i].parentId);
        EXPECT_EQ(mounts[i].device, expected[i].device);
        EXPECT_EQ(mounts[i].root, expected[i].root);
        EXPECT_EQ(mounts[i].path, expected[i].path);
        EXPECT_EQ(mounts[i].type, expected[i].type);
        EXPECT_EQ(mounts[i].source, expected[i].source);
    }
}

TEST(MountTable, PseudoDevicesComeFromTheTable) {
    TempDir dir;
    dir.writeFile("proc/self/mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                  "24 22 0:38 / /proc/sys/fs/binfmt_misc rw shared:12 master:3 - autofs systemd-1 rw,fd=29\n"
                  "25 22 0:5 / /dev rw - devtmpfs udev rw,size=4096k\n"
                  "26 22 0:40 / /run/user/0 rw - tmpfs tmpfs rw\n"
                  "27 22 0:41 / /mnt/my\\040disk rw - fuseblk /dev/sdb1 rw\n");
    ScopedEnvironment proc("KESTROVA_PROC_ROOT", dir / "proc");
    const MountTable table;
    EXPECT_TRUE(table.readable());
    EXPECT_EQ(table.mounts().size(), 6u);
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
        EXPECT_EQ(table.typeOfDevice(c.device), c.type) << c.type;
        EXPECT_EQ(MountTable::isPseudoDevice(c.device), c.pseudo) << c.type;
    }

    ScopedEnvironment missing("KESTROVA_PROC_ROOT", dir / "nothing");
    EXPECT_FALSE(MountTable().readable());
    EXPECT_FALSE(MountTable::isPseudoDevice(makedev(0, 21)));
}

// A walk that keeps the table open learns of a mount made after it was read.
TEST(MountTable, AWatchedTableTellsOfAMountMadeSince) {
    TempDir dir;
    const std::string at = dir.makeDir("mnt");
    const MountTable watched(true), unwatched;
    ASSERT_TRUE(watched.readable());
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("none", at.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount here";
    EXPECT_TRUE(watched.changed());
    EXPECT_FALSE(unwatched.changed());  // only a watched table can tell
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(at.c_str(), real));
    const MountTable now;
    EXPECT_TRUE(std::any_of(now.mounts().begin(), now.mounts().end(),
                            [&](const MountTable::Mount& m) { return m.path == real && m.type == "tmpfs"; }));
    ::umount2(at.c_str(), MNT_DETACH);
}

// The mount a path lives on is told from its text: the mount point is its own mount's, a name
// that only begins like the mount point is not on it, and a mount over another at the same place
// hides it.
TEST(MountTable, APathLivesOnTheLastMountAtTheLongestPointAboveIt) {
    TempDir dir;
    const std::string at = dir.makeDir("mnt");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("none", at.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount here";
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(at.c_str(), real));
    const std::string mnt = real;
    const std::string folder = mnt.substr(0, mnt.rfind('/'));
    const MountTable first;
    const MountTable::Mount* lower = first.holding(mnt);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->path, mnt);
    for (const std::string& inside : {mnt + "/a", mnt + "/a/b/c"}) {
        const MountTable::Mount* m = first.holding(inside);
        ASSERT_NE(m, nullptr) << inside;
        EXPECT_EQ(m->id, lower->id) << inside;
    }
    for (const std::string& beside : {folder, mnt + "x", folder + "/mn"}) {
        const MountTable::Mount* m = first.holding(beside);
        ASSERT_NE(m, nullptr) << beside;
        EXPECT_NE(m->path, mnt) << beside;
    }
    EXPECT_EQ(first.holding("/")->path, "/");

    ASSERT_EQ(::mount("none", at.c_str(), "tmpfs", 0, nullptr), 0);
    const MountTable second;
    const MountTable::Mount* upper = second.holding(mnt + "/a");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->path, mnt);
    EXPECT_NE(upper->id, lower->id);
    ::umount2(at.c_str(), MNT_DETACH);
    ::umount2(at.c_str(), MNT_DETACH);
}

// A chain of folders /1/2/3 (inodes 1..3 on device 7) and the folders met below its last one.
TEST(MountTable, OnlyAMountPointLoopsBackToAFolderAbove) {
    struct Folder {
        const Folder* parent;
        FileIdentity id;
    };
    const Folder one{nullptr, {7, 1}}, two{&one, {7, 2}}, three{&two, {7, 3}};
    const auto up = [](const Folder* f) { return f->parent; };
    const auto identity = [](const Folder* f) { return f->id; };
    struct Case {
        FileIdentity met;
        bool mayBeMountPoint;  // named by the table, or any folder when the table cannot tell
        bool loops;
    } cases[] = {
        {{7, 1}, true, true},    // a bind mount of the top
        {{7, 3}, true, true},    // the folder itself
        {{7, 2}, false, false},  // not a mount point: the ancestors are not asked
        {{7, 2}, true, true},
        {{7, 9}, true, false},   // a mount point, but of no folder above
        {{8, 1}, true, false},   // the same inode on another device
    };
    for (const Case& c : cases)
        EXPECT_EQ(MountTable::loopsBack(c.mayBeMountPoint, c.met, &three, up, identity), c.loops)
            << c.met.device << ":" << c.met.inode;
}

TEST(MountTable, HeldFoldersAreAQuarterOfTheDescriptorLimit) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_cur < 400) GTEST_SKIP() << "descriptor limit too low to test";
    rlimit low = saved;
    low.rlim_cur = 400;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(MountTable::heldFolderBudget(256), 100);
    EXPECT_EQ(MountTable::heldFolderBudget(64), 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// A mount a test makes is seen by the test and by nothing outside it, so that a test killed
// midway leaves no mount behind.
TEST(MountTable, MountsOfATestStayInsideItsProcess) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir dir;
    const std::string at = dir.makeDir("mnt");
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(at.c_str(), real));
    ASSERT_EQ(::mount("none", at.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    const auto listedBy = [&](const std::string& process) {
        std::ifstream in("/proc/" + process + "/mountinfo");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto mounts = MountTable::parse(text);
        return std::any_of(mounts.begin(), mounts.end(), [&](const MountTable::Mount& m) { return m.path == real; });
    };
    EXPECT_TRUE(listedBy("self"));
    EXPECT_FALSE(listedBy(std::to_string(::getppid())));
    ::umount2(at.c_str(), MNT_DETACH);
}

// A walk learns the mount points below a folder, and what they hold, from the table's text alone.
TEST(MountTree, NamesTheMountPointsBelowAFolderWithWhatTheyHold) {
    TempDir dir;
    dir.writeFile("proc/self/mountinfo",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "23 22 0:21 / /proc rw - proc proc rw\n"
                  "30 22 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
                  "31 30 0:51 / /mnt/nfs/inner rw - ext4 /dev/sdc1 rw\n"
                  "32 22 0:52 / /mnt/usb rw - fuseblk /dev/sdb1 rw\n"
                  "33 22 0:53 / /mnt/remote rw - ext4 /dev/sdd1 rw\n"
                  "34 33 0:54 / /mnt/remote rw - fuse.sshfs host: rw\n"  // on top of the one before
                  "35 22 0:55 / /home/u/my\\040phone rw - fuse /dev/fuse rw\n");
    ScopedEnvironment proc("KESTROVA_PROC_ROOT", dir / "proc");
    const kestrova::MountTree tree{MountTable()};
    ASSERT_TRUE(tree.known());
    const auto* mnt = tree.at("/mnt/");
    ASSERT_TRUE(mnt);
    EXPECT_FALSE(mnt->mountPoint);
    struct Case {
        const char* name;
        bool passedOver;
    } cases[] = {{"nfs", true}, {"usb", false}, {"remote", true}};
    for (const Case& c : cases) {
        const auto* point = mnt->child(c.name);
        ASSERT_TRUE(point) << c.name;
        EXPECT_TRUE(point->mountPoint) << c.name;
        EXPECT_EQ(point->passedOver(), c.passedOver) << c.name;
    }
    EXPECT_TRUE(tree.at("/home/u")->child("my phone")->passedOver());
    EXPECT_TRUE(tree.at("/")->child("proc")->pseudo());
    // Started inside a network mount, a walk finds the mounts below it.
    const auto* inner = tree.at("/mnt/nfs")->child("inner");
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->passedOver());
    // No mount point below: an empty folder, not "unknown".
    ASSERT_TRUE(tree.at("/usr/share"));
    EXPECT_TRUE(tree.at("/usr/share")->children.empty());
    // A folder holds a mount when it is a mount point or one lies anywhere below it.
    EXPECT_TRUE(kestrova::MountTree::holdsMountBelow(tree.at("/"), "mnt"));
    EXPECT_TRUE(kestrova::MountTree::holdsMountBelow(tree.at("/"), "mnt/nfs"));
    EXPECT_TRUE(kestrova::MountTree::holdsMountBelow(tree.at("/home"), "u"));
    EXPECT_FALSE(kestrova::MountTree::holdsMountBelow(tree.at("/home"), "v"));
    EXPECT_FALSE(kestrova::MountTree::holdsMountBelow(tree.at("/mnt"), "usb/inside"));
    EXPECT_FALSE(kestrova::MountTree::holdsMountBelow(tree.at("/mnt/usb"), ""));
    EXPECT_FALSE(kestrova::MountTree::holdsMountBelow(nullptr, "mnt"));

    ScopedEnvironment none("KESTROVA_PROC_ROOT", dir / "nothing");
    const kestrova::MountTree unknown{MountTable()};
    EXPECT_FALSE(unknown.known());
    EXPECT_FALSE(unknown.at("/mnt"));
}

}  // namespace
