// What is read of one item: its status, listing and birth time.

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

TEST(ItemMetadata, StatusListingAndBirthTime) {
    TempDir dir;
    // The file holds 5000 bytes so that logicalSize can be checked exactly, and the link "l"
    // points at it by its full path.
    std::string f = dir.writeFile("f", std::string(5000, 'x'));
    ASSERT_EQ(::symlink(f.c_str(), (dir / "l").c_str()), 0);

    auto meta = allMetadata(f);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->isRegularFile);
    EXPECT_EQ(meta->logicalSize, 5000);
    // Size on disk is expected to be a whole number of 512-byte blocks, whatever the file system
    // allots.
    EXPECT_EQ(meta->sizeOnDisk % 512, 0);
    EXPECT_TRUE(meta->dateModified.has_value());
    auto link = allMetadata(dir / "l");
    ASSERT_TRUE(link);
    // allMetadata reads the link itself, so "l" reports a symbolic link even though its target is
    // a regular file.
    EXPECT_TRUE(link->isSymbolicLink);  // not followed
    EXPECT_FALSE(allMetadata(dir / "nothing"));

    auto entries = directoryNameEntries(dir.path());
    ASSERT_TRUE(entries);
    // Two entries means "f" and "l" only, so the listing leaves out "." and "..".
    EXPECT_EQ(entries->size(), 2u);
    // Listing a regular file fails rather than giving an empty list.
    EXPECT_FALSE(directoryNameEntries(f));

    EXPECT_FALSE(fileCreationDate(dir / "nothing"));
    // Birth time is only compared where the file system reports one, with a slack of one over the
    // modification date.
    if (auto born = fileCreationDate(f)) {
        EXPECT_LE(*born, *meta->dateModified + 1);
    }
}
