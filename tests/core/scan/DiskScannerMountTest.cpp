// Mount points met by a scan: bind mounts, pseudo file systems, mounts that do not answer.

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
        const FileNode* loop = descendant(tree->root(), std::string_view(c.mountPoint).substr(5));  // below "root/"
        ASSERT_TRUE(loop);
        EXPECT_TRUE(loop->isDirectory());
        EXPECT_TRUE(loop->children().empty());
    }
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
    } cases[] = {{"autofs", false}, {"devtmpfs", false}, {"tmpfs", true},   {"fuseblk", true},
                 {"nfs4", false},   {"fuse", false},     {"fuse.sshfs", false}, {"cifs", false},
                 {"fuse.mergerfs", false}, {"fuse.gocryptfs", false}, {"fuse.bindfs", false}};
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
        // A network or FUSE mount left out is marked as such; a pseudo file system is not.
        EXPECT_EQ(mnt->isPassedOverMount(), MountTable::isNetworkFileSystemName(c.type));
        EXPECT_FALSE(tree->root()->isPassedOverMount());
        // A network or FUSE mount is walked when the scan starts inside it.
        if (MountTable::isNetworkFileSystemName(c.type)) {
            auto inside = DiskScanner(2).scan(mountPoint);
            EXPECT_EQ(inside->root()->fileCount(), 1);
            EXPECT_FALSE(inside->root()->isPassedOverMount());
        }
    }
}

// A FUSE or network mount whose server went away makes every status call on it wait. One
// elsewhere on the machine holds up no scan, and one inside the scanned folder stays an empty
// folder, its status never asked.
TEST(DiskScanner, AMountThatDoesNotAnswerIsNeitherTouchedNorEntered) {
    TempDir dir;
    dir.writeFile("root/file", "abc");
    dir.writeFile("root/sub/more", "12345");
    test::SilentFuseMount elsewhere(dir.makeDir("elsewhere"));
    if (!elsewhere.available()) GTEST_SKIP() << elsewhere.reason();
    test::SilentFuseMount inside(dir.makeDir("root/sub/share"));
    ASSERT_TRUE(inside.available()) << inside.reason();
    test::MountDeadline deadline(std::chrono::seconds(60), {&elsewhere, &inside});

    auto tree = DiskScanner(2).scan(dir / "root");
    EXPECT_FALSE(deadline.passed()) << "the scan waited on a mount";
    EXPECT_EQ(tree->root()->fileCount(), 2);
    EXPECT_EQ(tree->root()->scannedBytes(), 8);
    const FileNode* share = child(child(tree->root(), "sub"), "share");
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->isDirectory());
    EXPECT_TRUE(share->children().empty());
    EXPECT_EQ(share->sizeOnDisk(), 0);
    EXPECT_TRUE(share->isPassedOverMount());
    EXPECT_FALSE(child(tree->root(), "sub")->isPassedOverMount());

}

// The same mount made while a scan runs, after it read the mount table: once the table changed,
// the scan judges a folder by the device the kernel holds for it without waiting on its server,
// whether its parent was still to be listed or it was already waiting to be listed itself.
TEST(DiskScanner, AMountThatDoesNotAnswerMadeDuringTheScanHoldsItNot) {
    struct Case {
        const char* what;
        std::string mountPoint;  // below the scanned folder
    } cases[] = {
        {"its parent not listed yet", "a/b/share"},
        {"waiting to be listed", "share"},
    };
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("root/file", "abc");
        dir.writeFile("root/a/b/more", "12345");
        dir.writeFile("root/" + c.mountPoint + "/under", "1234567");
        std::optional<test::SilentFuseMount> share;
        std::optional<test::MountDeadline> deadline;
        // Made at the report of the root's listing, which has queued its subfolders; one worker
        // lists the rest after it.
        auto tree = DiskScanner(1).scan(dir / "root", [&](const ScanProgress& p) {
            if (!share && p.directoriesScanned > 0) {
                share.emplace(dir / ("root/" + c.mountPoint));
                if (share->available())
                    deadline.emplace(std::chrono::seconds(30), std::initializer_list<test::FuseMount*>{&*share});
            }
            return true;
        });
        ASSERT_TRUE(share);
        if (!share->available()) GTEST_SKIP() << share->reason();
        EXPECT_FALSE(deadline->passed()) << "the scan waited on the mount";
        EXPECT_EQ(tree->root()->fileCount(), 2);
        EXPECT_EQ(tree->root()->scannedBytes(), 8);
        const FileNode* at = descendant(tree->root(), c.mountPoint);
        ASSERT_TRUE(at);
        EXPECT_TRUE(at->isDirectory());
        EXPECT_TRUE(at->children().empty());
        EXPECT_TRUE(at->isPassedOverMount());
    }
}
