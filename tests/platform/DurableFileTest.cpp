#include "platform/DurableFile.h"

#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::DurableFile;
using kestrova::test::FullDisk;
using kestrova::test::TempDir;
using kestrova::test::exists;
using kestrova::test::readAll;

namespace {

// The names in a folder.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

mode_t permissionsOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST(DurableFileTest, AFullDiskLeavesTheOldFileWholeAndNoTemporaryFile) {
    TempDir d;
    FullDisk disk(d / "disk", 256 * 1024);
    KESTROVA_SKIP_UNLESS_MOUNTED(disk);
    const std::string path = d / "disk/kept.json";
    const std::string old = "{\"theme\":\"dark\"}\n";
    ASSERT_TRUE(DurableFile::write(path, old));
    ASSERT_TRUE(disk.fill());
    // Below the size a buffered writer holds back, about it, and well above it.
    for (const size_t size : {size_t(10), size_t(16 * 1024), size_t(200 * 1024)}) {
        std::string error;
        EXPECT_FALSE(DurableFile::write(path, std::string(size, 'n'), &error)) << size;
        EXPECT_EQ(error, std::strerror(ENOSPC)) << size;
        EXPECT_EQ(readAll(path), old) << size;
        EXPECT_EQ(entriesOf(d / "disk"), (std::set<std::string> {".filling", "kept.json"})) << size;
    }
    disk.free();
    const std::string next(200 * 1024, 'y');
    EXPECT_TRUE(DurableFile::write(path, next));
    EXPECT_EQ(readAll(path), next);
    EXPECT_EQ(entriesOf(d / "disk"), std::set<std::string> {"kept.json"});
}

TEST(DurableFileTest, AWriterFillingItsOwnFileKeepsTheOldOneUntilTheCommit) {
    TempDir d;
    const std::string path = d.writeFile("index", "old");
    {
        DurableFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.append("new"));
        EXPECT_EQ(readAll(path), "old");
        // Gone without a commit: the old file stays, the temporary one goes.
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entriesOf(d.path()), std::set<std::string> {"index"});
    DurableFile file(path, {.newFileMode = 0600, .followLink = true, .temporaryName = "index.new-mine"});
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(exists(d / "index.new-mine"));
    ASSERT_TRUE(file.append("new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(entriesOf(d.path()), std::set<std::string> {"index"});
}

TEST(DurableFileTest, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheGivenMode) {
    TempDir d;
    const std::string shared = d.writeFile("shared", "old");
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    ASSERT_TRUE(DurableFile::write(shared, "new"));
    EXPECT_EQ(permissionsOf(shared), 0640u);
    const std::string secret = d / "secret";
    DurableFile::Options privately;
    privately.newFileMode = 0600;
    ASSERT_TRUE(DurableFile::write(secret, "new", privately));
    EXPECT_EQ(permissionsOf(secret), 0600u);
    // A new file otherwise takes what the umask leaves of read and write for all.
    const std::string plain = d / "plain";
    const mode_t mask = ::umask(022);
    const bool written = DurableFile::write(plain, "new");
    ::umask(mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(permissionsOf(plain), 0644u);
}

TEST(DurableFileTest, ALinkIsWrittenThroughAndStaysALink) {
    TempDir d;
    const std::string target = d.writeFile("dotfiles/settings.json", "old");
    const std::string link = d / "config/settings.json";
    d.makeDir("config");
    ASSERT_EQ(::symlink("../dotfiles/settings.json", link.c_str()), 0);
    // A chain of links, the last one relative to its own folder.
    const std::string outer = d / "outer.json";
    ASSERT_EQ(::symlink(link.c_str(), outer.c_str()), 0);
    for (const std::string& name : {link, outer}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(DurableFile::write(name, "new via " + name));
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::lstat(outer.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(readAll(target), "new via " + name);
        EXPECT_EQ(entriesOf(d / "config"), std::set<std::string> {"settings.json"});
        EXPECT_EQ(entriesOf(d / "dotfiles"), std::set<std::string> {"settings.json"});
    }
    // A link whose target is not there yet makes it.
    const std::string dangling = d / "config/snapshot.json";
    ASSERT_EQ(::symlink("../dotfiles/snapshot.json", dangling.c_str()), 0);
    ASSERT_TRUE(DurableFile::write(dangling, "made"));
    EXPECT_EQ(readAll(d / "dotfiles/snapshot.json"), "made");
    // Asked to, the link itself is replaced and its target left alone.
    DurableFile::Options replacingTheLink;
    replacingTheLink.followLink = false;
    ASSERT_TRUE(DurableFile::write(link, "own", replacingTheLink));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readAll(link), "own");
    EXPECT_EQ(readAll(target), "new via " + outer);
}

TEST(DurableFileTest, AFolderThatCannotBeWrittenGivesTheReason) {
    TempDir d;
    std::string error;
    EXPECT_FALSE(DurableFile::write(d / "missing/kept.json", "new", &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_FALSE(exists(d / "missing"));
    // A folder at the file's name: the rename is refused and nothing is left beside it.
    d.makeDir("taken");
    error.clear();
    EXPECT_FALSE(DurableFile::write(d / "taken", "new", &error));
    EXPECT_EQ(error, std::strerror(EISDIR));
    EXPECT_EQ(entriesOf(d.path()), std::set<std::string> {"taken"});
}

// Temporaries that writes killed before their end left behind go at a sweep: those of a process
// that is gone, of the name given. This process's own and a running process's stay (their writes
// may be under way), and so does anything else.
TEST(DurableFileTest, ASweepRemovesTheTemporariesOfProcessesGoneAndNothingElse) {
    TempDir dir;
    const std::string gone = std::to_string(kestrova::test::goneProcess());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"settings.json.new-" + gone + "-0", true},
        {"settings.json.new-" + gone + "-17", true},
        {"settings.json.new-" + self + "-3", false},
        {"settings.json.new-1-0", false},  // the first process runs as long as the machine
        {"other.json.new-" + gone + "-0", false},
        {"settings.json.new-" + gone, false},
        {"settings.json.new-x-0", false},
        {"settings.json.broken-1", false},
        {"settings.json", false},
    };
    for (const Case& c : cases) dir.writeFile(c.name, std::string(1500, 'x'));
    EXPECT_EQ(DurableFile::sweepStaleTemporaries(dir.path(), "settings.json"), 2);
    for (const Case& c : cases) EXPECT_EQ(exists(dir / c.name), !c.removed) << c.name;
    // Any name's, when none is given.
    EXPECT_EQ(DurableFile::sweepStaleTemporaries(dir.path()), 1);
    EXPECT_FALSE(exists(dir / ("other.json.new-" + gone + "-0")));
}

