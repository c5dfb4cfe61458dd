#include "platform/FileSystem.h"

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using kestrova::FileSystem;
using kestrova::test::ScopedEnvironment;
using kestrova::test::TempDir;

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
