#include "platform/DiskUsage.h"
#include "platform/MountKinds.h"
#include "support/Du.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;
using kestrova::test::duBytes;

namespace {

// Files with real blocks, so that leaving one out shows in the sum.
void writeBlocks(const TempDir& dir, const std::string& rel, size_t bytes) {
    dir.writeFile(rel, std::string(bytes, 'k'));
}

}  // namespace

// The fixture holds everything that made the sizes differ from du: hidden files and folders,
// nested folders (each with its own blocks), a file hard-linked twice inside, a link inside that
// points at a large folder outside, and links at the measured path itself.
TEST(DiskUsageTest, SizesEqualDu) {
    TempDir dir;
    if (duBytes(dir.path()) < 0) GTEST_SKIP() << "du cannot be run here";
    writeBlocks(dir, "outside/big", 3 << 20);
    writeBlocks(dir, "m/visible", 10'000);
    writeBlocks(dir, "m/.hidden", 20'000);
    writeBlocks(dir, "m/.dot/inner", 30'000);
    writeBlocks(dir, "m/a/b/c/deep", 40'000);
    dir.makeDir("m/empty");
    writeBlocks(dir, "m/linked-once", 50'000);
    ASSERT_EQ(::link((dir / "m/linked-once").c_str(), (dir / "m/a/linked-twice").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "m/a/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "m").c_str(), (dir / "link-to-m").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/big").c_str(), (dir / "link-to-file").c_str()), 0);
    writeBlocks(dir, "__pycache__/m.cpython-311.pyc", 239);

    for (const char* rel : {"m", "m/a", "m/.dot", "m/empty", "m/visible", "link-to-m", "link-to-file", "__pycache__", ""}) {
        SCOPED_TRACE(rel);
        const std::string path = *rel ? dir / rel : dir.path();
        const auto totals = DiskUsage::ofPath(path);
        ASSERT_TRUE(totals.has_value());
        EXPECT_EQ(totals->bytes, duBytes(path));
    }

    // The counts: the hard-linked file once, the link inside as one entry and nothing behind it.
    const auto m = DiskUsage::ofPath(dir / "m");
    EXPECT_EQ(m->files, 6);    // visible, .hidden, inner, deep, linked-once, to-outside
    EXPECT_EQ(m->folders, 5);  // .dot, a, a/b, a/b/c, empty
    EXPECT_LT(m->bytes, 3 << 20);
    // A link at the path is the link: a few bytes at most, never the folder or file behind it.
    EXPECT_LT(DiskUsage::ofPath(dir / "link-to-m")->bytes, 8192);
    EXPECT_EQ(DiskUsage::ofPath(dir / "link-to-m")->files, 1);
    EXPECT_EQ(DiskUsage::ofPath(dir / "missing"), std::nullopt);
}

TEST(DiskUsageTest, ACancelledWalkGivesNothing) {
    TempDir dir;
    writeBlocks(dir, "f/a/x", 10);
    std::atomic<bool> cancel {true};
    EXPECT_EQ(DiskUsage::ofPath(dir / "f", &cancel), std::nullopt);
    cancel = false;
    EXPECT_TRUE(DiskUsage::ofPath(dir / "f", &cancel).has_value());
}

TEST(DiskUsageTest, PseudoFileSystemsAreAskedOncePerDevice) {
    struct stat st {};
    if (::stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc mounted here";
    MountKinds mounts;
    const auto proc = DiskUsage::ofPath("/proc", nullptr, &mounts);
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->files, 0);  // not entered
    EXPECT_EQ(proc->folders, 0);

    TempDir dir;
    writeBlocks(dir, "a/x", 10);
    writeBlocks(dir, "b/y/z", 10);
    DiskUsage::ofPath(dir / "a", nullptr, &mounts);
    DiskUsage::ofPath(dir / "b", nullptr, &mounts);
    EXPECT_EQ(mounts.lookups(), 2);  // /proc, and the temporary folder's device once
}

// A network or FUSE mount made inside the folder after the walk's table was read, whose server
// does not answer: left out without waiting on it, as one the table named would be.
TEST(DiskUsageTest, AMountMadeAfterTheTableWasReadIsPassedOver) {
    TempDir dir;
    writeBlocks(dir, "f/a/x", 10);
    MountKinds mounts;
    mounts.tree();  // the table as a walk that began before the mount reads it
    kestrova::test::SilentFuseMount share(dir.makeDir("f/a/share"));
    if (!share.available()) GTEST_SKIP() << share.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(30), {&share});
    const auto totals = DiskUsage::ofPath(dir / "f", nullptr, &mounts);
    EXPECT_FALSE(deadline.passed()) << "the walk waited on the mount";
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(totals->files, 1);
    EXPECT_EQ(totals->folders, 1);  // "a"; the mount point is not counted
}
