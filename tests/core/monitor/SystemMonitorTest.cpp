#include "core/monitor/SystemMonitor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

uint64_t totalOf(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return uint64_t(fs.f_blocks) * fs.f_frsize;
}

}  // namespace

TEST(DriveSample, DerivedValues)
{
    struct Case {
        uint64_t total, free, used;
        double percent;
    } cases[] = {
        {100, 25, 75, 75.0},
        {100, 150, 0, 0.0},  // free above total: nothing counts as used
        {0, 0, 0, 0.0},
        {0, 10, 0, 0.0},
        {100, 100, 0, 0.0},
    };
    for (const Case& c : cases) {
        const DriveSample s {c.total, c.free};
        EXPECT_EQ(s.usedBytes(), c.used) << c.total << "/" << c.free;
        EXPECT_DOUBLE_EQ(s.usedPercent(), c.percent) << c.total << "/" << c.free;
    }
    EXPECT_EQ((DriveSample {1536, 512}.formattedTotal()), "1.5 KB");
    EXPECT_EQ((DriveSample {1536, 512}.formattedFree()), "512 B");
    EXPECT_EQ((DriveSample {UINT64_MAX, 0}.formattedTotal()), "8192.0 PB");
}

TEST(SystemMonitor, DriveUsageReadsTheFolderThatContainsThePath)
{
    TempDir dir;
    const uint64_t expected = totalOf(dir.path());
    ASSERT_GT(expected, 0u);
    struct Case {
        std::string path;
        bool readable;
    } cases[] = {
        {dir / "missing", true},  // only its folder has to exist
        {dir / "missing/", true},
        {dir / "missing/child", false},  // its folder does not exist
        {"", false},
    };
    for (const Case& c : cases) {
        const DriveSample s = SystemMonitor::driveUsage(c.path);
        if (c.readable) {
            EXPECT_EQ(s.totalBytes, expected) << c.path;
            EXPECT_LE(s.freeBytes, s.totalBytes) << c.path;
        } else {
            EXPECT_EQ(s.totalBytes, 0u) << c.path;
            EXPECT_EQ(s.freeBytes, 0u) << c.path;
        }
    }
    EXPECT_EQ(SystemMonitor::driveUsage("/").totalBytes, totalOf("/"));
}

TEST(SystemMonitor, DriveUsageDefaultsToTheVolumeOfTheHomeFolder)
{
    ScopedHome home;
    EXPECT_EQ(SystemMonitor::driveUsage().totalBytes, totalOf(home.home()));
    EXPECT_GT(SystemMonitor::driveUsage().totalBytes, 0u);

    // A home that is a volume of its own reports that volume, not the one of the folder above.
    if (::mount("tmpfs", home.home().c_str(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs on the home folder here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount {home.home()};
    const std::string above = home.home().substr(0, home.home().rfind('/'));
    ASSERT_NE(totalOf(home.home()), totalOf(above));
    EXPECT_EQ(SystemMonitor::driveUsage().totalBytes, 64u << 20);
    EXPECT_LE(SystemMonitor::driveUsage().freeBytes, 64u << 20);
}
