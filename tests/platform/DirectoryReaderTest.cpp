/*
 * Tests that the directory reader lists a folder in full across several buffer fills, with each
 * entry's type and inode matching its own status, and that a callback's early stop is no failure
 * while a reader given no folder fails without calling back. Each test opens the folder itself and
 * passes the descriptor to the reader.
 */
#include "platform/DirectoryReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// O_DIRECTORY makes the open fail with -1 on anything but a folder, which the reader then reports
// as not open.
int openFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

// A listing longer than the buffer comes in many reads: every entry once, each with the type and
// inode its status gives (or an unknown type), never "." or "..", and the folder's own inode.
TEST(DirectoryReader, ListsEveryEntryAcrossManyReads) {
    TempDir dir;
    std::map<std::string, unsigned char> expected;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "file-" + std::to_string(i) + std::string(30, 'n');
        dir.writeFile("list/" + name);
        expected[name] = DT_REG;
    }
    dir.makeDir("list/sub");
    expected["sub"] = DT_DIR;
    // The link's target is relative, so it resolves to the "sub" beside it, yet its listed type
    // must stay the link's own.
    ASSERT_EQ(::symlink("sub", (dir / "list/link").c_str()), 0);
    expected["link"] = DT_LNK;

    char buffer[4096];  // 400 entries of about 56 bytes need several reads of this
    DirectoryReader reader(openFolder(dir / "list"), buffer, sizeof buffer);
    ASSERT_TRUE(reader.isOpen());
    std::map<std::string, unsigned char> listed;
    const bool complete = reader.forEachWithTypeAndInode([&](const char* name, size_t length, unsigned char type,
                                                             uint64_t inode) {
        const std::string entry(name, length);
        EXPECT_TRUE(listed.emplace(entry, type).second) << entry << " listed twice";
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW gives the link's own inode rather than that of "sub", matching what
        // the listing reports.
        EXPECT_EQ(::fstatat(reader.fd(), name, &st, AT_SYMLINK_NOFOLLOW), 0) << entry;
        EXPECT_EQ(inode, uint64_t(st.st_ino)) << entry;
        return true;
    });
    EXPECT_TRUE(complete);
    ASSERT_EQ(listed.size(), expected.size());
    for (const auto& [name, type] : listed) {
        ASSERT_TRUE(expected.count(name)) << name;
        // Some file systems leave the type unknown, so only a known type is checked.
        if (type != DT_UNKNOWN) {
            EXPECT_EQ(type, expected[name]) << name;
        }
    }
    struct stat folder {};
    ASSERT_EQ(::stat((dir / "list").c_str(), &folder), 0);
    EXPECT_EQ(reader.dotInode(), uint64_t(folder.st_ino));
}

TEST(DirectoryReader, StoppingEarlyIsNoFailureAndAMissingFolderIs) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) dir.writeFile("list/f" + std::to_string(i));

    DirectoryReader reader(openFolder(dir / "list"));
    int seen = 0;
    // The callback returns true, true, then false: the walk stops after the third entry, leaving
    // seen at 3.
    EXPECT_TRUE(reader.forEach([&](const char*, size_t) { return ++seen < 3; }));
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(reader.failed());

    DirectoryReader none(-1);
    EXPECT_FALSE(none.isOpen());
    seen = 0;
    // A reader without a folder never calls back and returns false.
    EXPECT_FALSE(none.forEachWithType([&](const char*, size_t, unsigned char) { return ++seen > 0; }));
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(none.failed());
}
