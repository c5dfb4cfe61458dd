/*
 * Tests Trash, which moves files, folders and links either to the home Trash under the data home
 * or to a .Trash/uid or .Trash-uid folder at the top of another volume. Beside each entry it
 * writes a .trashinfo holding the percent-encoded origin and the local deletion time. The helpers
 * read folder listings, permission bits and .trashinfo files back, and TrashTest gives each test a
 * fresh temporary home through ScopedHome. The cases cover name clashes, long and non-UTF-8 names,
 * refused moves, moveBelow's check that a scanned item is still the same, and the percent coding.
 * TrashOnAnotherVolume mounts a tmpfs and is skipped where private mounts cannot be made.
 */
#include "platform/Trash.h"

#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using kestrova::Trash;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::exists;
using kestrova::test::readAll;

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    // lstat rather than stat, so a link to a folder does not count as a folder.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t permissions(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the type
    // bits, so results compare directly with 0700. A failing lstat leaves st zeroed, which gives
    // 0.
    return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
    }
    // Sorting makes listings comparable as vectors whatever order readdir returns. A folder that
    // cannot be opened yields an empty list, so a Trash folder that was never made reads as empty.
    std::sort(names.begin(), names.end());
    return names;
}

// Resolves only the parent through realpath and appends the last component unchanged. That matches
// a Path= naming the item itself, not what a link at that name points to. If the parent cannot be
// resolved, the path is used as given.
std::string realParentJoin(const std::string& path) {
    std::string parent = path.substr(0, path.rfind('/'));
    char* resolved = realpath(parent.c_str(), nullptr);
    std::string result = std::string(resolved ? resolved : parent.c_str()) + path.substr(path.rfind('/'));
    std::free(resolved);
    return result;
}

// A .trashinfo read back: the decoded Path= and the DeletionDate= as written.
struct TrashInfo {
    std::string path;
    std::string deletionDate;
};

// Parses a .trashinfo strictly: the group header first, both keys present once, plain ASCII.
::testing::AssertionResult parseTrashInfo(const std::string& file, TrashInfo& info) {
    std::string text = readAll(file);
    // Any byte of 0x80 or above fails the parse, since an encoded Path= must leave nothing outside
    // ASCII.
    for (unsigned char c : text)
        if (c >= 0x80) return ::testing::AssertionFailure() << file << " is not ASCII";
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "[Trash Info]")
        return ::testing::AssertionFailure() << file << " does not start with [Trash Info]: " << text;
    int paths = 0, dates = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 can only match at the start, so this is a starts-with test; Path=
        // is decoded, while the date is kept as written.
        if (line.rfind("Path=", 0) == 0) {
            info.path = Trash::decodeInfoPath(line.substr(5));
            ++paths;
        } else if (line.rfind("DeletionDate=", 0) == 0) {
            info.deletionDate = line.substr(13);
            ++dates;
        }
    }
    // Each key must appear exactly once, so a repeated key fails just as a missing one does.
    if (paths != 1 || dates != 1) return ::testing::AssertionFailure() << file << " lacks a key: " << text;
    return ::testing::AssertionSuccess();
}

// The deletion date is local time, YYYY-MM-DDThh:mm:ss, and names the moment of the move.
void expectRecentLocalDate(const std::string& date) {
    // 19 characters is exactly the length of YYYY-MM-DDThh:mm:ss, which rules out fractions of a
    // second and zone suffixes.
    ASSERT_EQ(date.size(), 19u) << date;
    std::tm tm {};
    ASSERT_EQ(sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                     &tm.tm_min, &tm.tm_sec),
              6)
        << date;
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');
    // struct tm counts years from 1900 and months from 0. tm_isdst of -1 lets mktime settle
    // daylight saving itself, so the date is taken as local time.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    // The age must lie between -2 s (allowing for rounding to the second) and 120 s, so a date
    // written for a zone with any larger offset fails.
    double age = std::difftime(std::time(nullptr), std::mktime(&tm));
    EXPECT_GE(age, -2.0) << date;
    EXPECT_LE(age, 120.0) << date;
}

class TrashTest : public ::testing::Test {
protected:
    // These paths assume XDG_DATA_HOME is unset, so that the data home is home/.local/share.
    std::string trashFiles() const { return home.home() + "/.local/share/Trash/files"; }
    std::string trashInfo() const { return home.home() + "/.local/share/Trash/info"; }

    ScopedHome home;
};

}  // namespace

TEST_F(TrashTest, MovesAFileIntoTheHomeTrashWithAValidTrashInfo) {
    std::string file = home.root().writeFile("home/Documents/report 2024.txt", "quarterly numbers");

    std::string error;
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;

    EXPECT_FALSE(exists(file));
    EXPECT_EQ(readAll(trashFiles() + "/report 2024.txt"), "quarterly numbers");
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(trashInfo() + "/report 2024.txt.trashinfo", info));
    // Path= holds the absolute origin with the parent's links resolved.
    EXPECT_EQ(info.path, realParentJoin(file));
    expectRecentLocalDate(info.deletionDate);
    // The entry keeps the space as it is, while the .trashinfo encodes it as %20.
    EXPECT_NE(readAll(trashInfo() + "/report 2024.txt.trashinfo").find("report%202024.txt"), std::string::npos);
    // The Trash and its files and info folders are created private to the user, mode 0700.
    EXPECT_EQ(permissions(home.home() + "/.local/share/Trash"), 0700u);
    EXPECT_EQ(permissions(trashFiles()), 0700u);
    EXPECT_EQ(permissions(trashInfo()), 0700u);
}

TEST_F(TrashTest, MovesAFolderWithEverythingInIt) {
    home.root().writeFile("home/project/build/out.o", "object");
    home.root().writeFile("home/project/build/deep/er/file", "deep");
    std::string folder = home.home() + "/project/build";

    std::string error;
    // A folder given with a trailing slash still gets an entry named after its last component,
    // build.
    ASSERT_TRUE(Trash::moveToTrash(folder + "/", &error)) << error;

    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(isFolder(trashFiles() + "/build"));
    EXPECT_EQ(readAll(trashFiles() + "/build/deep/er/file"), "deep");
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(trashInfo() + "/build.trashinfo", info));
    EXPECT_EQ(info.path, realParentJoin(folder));
}

TEST_F(TrashTest, MovesASymbolicLinkAndNotItsTarget) {
    std::string target = home.root().writeFile("home/target.txt", "kept");
    std::string link = home.home() + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    std::string error;
    // The link itself is moved: the target keeps its content and stays in place, and the entry in
    // files is still a link.
    ASSERT_TRUE(Trash::moveToTrash(link, &error)) << error;
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(readAll(target), "kept");
    struct stat st {};
    ASSERT_EQ(lstat((trashFiles() + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(TrashTest, SameNamesGetDistinctEntries) {
    std::vector<std::string> originals;
    for (const char* folder : {"a", "b", "c"})
        originals.push_back(home.root().writeFile(std::string("home/") + folder + "/notes.txt", folder));
    std::string sameNamedFolder = home.root().makeDir("home/d/notes.txt");

    for (const std::string& item : originals) {
        std::string error;
        ASSERT_TRUE(Trash::moveToTrash(item, &error)) << error;
    }
    std::string error;
    ASSERT_TRUE(Trash::moveToTrash(sameNamedFolder, &error)) << error;

    std::vector<std::string> entries = namesIn(trashFiles());
    ASSERT_EQ(entries.size(), 4u);
    std::vector<std::string> infos = namesIn(trashInfo());
    ASSERT_EQ(infos.size(), 4u);
    // Files after the first get " 2", " 3" inserted before the extension. The folder named
    // notes.txt becomes "notes.txt 2", so its dot is not treated as an extension.
    EXPECT_EQ(readAll(trashFiles() + "/notes.txt"), "a");
    EXPECT_EQ(readAll(trashFiles() + "/notes 2.txt"), "b");
    EXPECT_EQ(readAll(trashFiles() + "/notes 3.txt"), "c");
    EXPECT_TRUE(isFolder(trashFiles() + "/notes.txt 2"));

    // Every entry has its own .trashinfo naming where it came from.
    std::vector<std::string> recorded;
    for (const std::string& entry : entries) {
        TrashInfo info;
        // Each info file is named after its entry plus .trashinfo. Sorting both lists pairs
        // recorded origins with originals whatever names the entries got.
        ASSERT_TRUE(parseTrashInfo(trashInfo() + "/" + entry + ".trashinfo", info));
        recorded.push_back(info.path);
    }
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> expected;
    for (const std::string& item : originals) expected.push_back(realParentJoin(item));
    expected.push_back(realParentJoin(sameNamedFolder));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
}

TEST_F(TrashTest, AnOrphanInFilesIsNeverReplaced) {
    // An entry left in files/ without a .trashinfo (another program crashed half-way).
    home.root().writeFile("home/.local/share/Trash/files/photo.jpg", "orphan");
    std::string file = home.root().writeFile("home/photo.jpg", "new");

    std::string error;
    // An entry already in files without an info file still holds its name, so the new item becomes
    // photo 2.jpg, and the orphan gets no .trashinfo.
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;
    EXPECT_EQ(readAll(trashFiles() + "/photo.jpg"), "orphan");
    EXPECT_EQ(readAll(trashFiles() + "/photo 2.jpg"), "new");
    EXPECT_FALSE(exists(trashInfo() + "/photo.jpg.trashinfo"));
    EXPECT_TRUE(exists(trashInfo() + "/photo 2.jpg.trashinfo"));
}

TEST_F(TrashTest, MovesANameThatIsNotUtf8) {
    // The name holds bytes 0xE9, 0xFF and 0xFE, which do not form valid UTF-8. The entry keeps
    // those bytes, while Path= encodes each one, and the space, as %XX.
    const std::string name = "caf\xE9 \xFF\xFE.bin";
    std::string file = home.root().writeFile("home/" + name, "latin-1");

    std::string error;
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;

    EXPECT_FALSE(exists(file));
    EXPECT_EQ(readAll(trashFiles() + "/" + name), "latin-1");
    std::string infoFile = trashInfo() + "/" + name + ".trashinfo";
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(infoFile, info));  // also checks the file is plain ASCII
    EXPECT_EQ(info.path, realParentJoin(file));
    EXPECT_NE(readAll(infoFile).find("caf%E9%20%FF%FE.bin"), std::string::npos);
}

TEST_F(TrashTest, AVeryLongNameGetsAShorterTrashName) {
    // 250 bytes plus .trashinfo comes to 260, more than NAME_MAX, so the entry name must be
    // shortened until its info file name fits.
    std::string name(250, 'x');
    std::string file = home.root().writeFile("home/" + name, "long");

    std::string error;
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;
    std::vector<std::string> entries = namesIn(trashFiles());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LE(entries[0].size() + strlen(".trashinfo"), size_t(NAME_MAX));
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(trashInfo() + "/" + entries[0] + ".trashinfo", info));
    EXPECT_EQ(info.path, realParentJoin(file));  // the full original name is kept in the info

    // A long name of two-byte characters is never cut in the middle of one.
    std::string accented;
    // 125 copies of the two-byte é make 250 bytes, then .txt is added. The shortened name must
    // keep the extension and an even number of bytes before it.
    for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";
    std::string second = home.root().writeFile("home/" + accented + ".txt", "accents");
    ASSERT_TRUE(Trash::moveToTrash(second, &error)) << error;
    entries = namesIn(trashFiles());
    ASSERT_EQ(entries.size(), 2u);
    // Listings are sorted, and the shortened x-name is a prefix of 250 x's; whichever entry is not
    // is the accented one.
    const std::string& cut = entries[0] == std::string(250, 'x').substr(0, entries[0].size()) ? entries[1] : entries[0];
    EXPECT_LE(cut.size() + strlen(".trashinfo"), size_t(NAME_MAX));
    ASSERT_GE(cut.size(), 4u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    EXPECT_EQ((cut.size() - 4) % 2, 0u) << "a character was split";
    EXPECT_EQ(cut.substr(0, cut.size() - 4), accented.substr(0, cut.size() - 4));
}

TEST_F(TrashTest, AVanishedItemFailsAndLeavesNoTrashInfo) {
    std::string gone = home.home() + "/never-existed.txt";
    std::string error;
    // Neither a missing item nor one under a missing parent can be moved; each fails with a
    // message, and no .trashinfo is left behind.
    EXPECT_FALSE(Trash::moveToTrash(gone, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(namesIn(trashInfo()).empty());

    std::string missingParent = home.home() + "/no/such/folder/file";
    error.clear();
    EXPECT_FALSE(Trash::moveToTrash(missingParent, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(TrashTest, AMoveThatCannotBeMadeLeavesTheItemAndNoTrashInfo) {
    // ~/.local holds the Trash itself: no rename can put it there.
    home.root().writeFile("home/.local/share/keep.txt", "x");
    std::string error;
    // Because the Trash lies inside ~/.local, ~/.local is refused, and it stays in place with
    // nothing written to the Trash.
    EXPECT_FALSE(Trash::moveToTrash(home.home() + "/.local", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(isFolder(home.home() + "/.local/share"));
    EXPECT_TRUE(namesIn(trashInfo()).empty());
    EXPECT_TRUE(namesIn(trashFiles()).empty());

    // Nor is anything already in the Trash trashed again.
    std::string file = home.root().writeFile("home/once.txt", "1");
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;
    // An entry already in the Trash's files folder is refused, leaving the entry and its single
    // info file as they were.
    EXPECT_FALSE(Trash::moveToTrash(trashFiles() + "/once.txt", &error));
    EXPECT_TRUE(exists(trashFiles() + "/once.txt"));
    EXPECT_EQ(namesIn(trashInfo()).size(), 1u);
}

TEST_F(TrashTest, AMissingDataHomeIsCreatedAndNothingLandsInTheWorkingFolder) {
    ASSERT_FALSE(exists(home.home() + "/.local/share"));
    TempDir workingFolder;
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working folder is switched to an empty temporary one so that anything written through a
    // relative path would show up there.
    ASSERT_EQ(chdir(workingFolder.path().c_str()), 0);

    std::string file = home.root().writeFile("home/draft.txt", "draft");
    std::string error;
    bool moved = Trash::moveToTrash(file, &error);
    // The working folder is restored before any ASSERT can return early, so a failure does not
    // leave the process in the temporary folder.
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(readAll(trashFiles() + "/draft.txt"), "draft");
    EXPECT_TRUE(exists(trashInfo() + "/draft.txt.trashinfo"));
    EXPECT_TRUE(namesIn(workingFolder.path()).empty());
    // The data home created along the way is private as well.
    EXPECT_EQ(permissions(home.home() + "/.local/share"), 0700u);
}

TEST_F(TrashTest, ADataHomeThatIsAFileStopsTheMoveOfHomeItems) {
    // Not a reason to fall back to the Trash at the top of the home volume.
    home.root().writeFile("home/not-a-folder", "x");
    setenv("XDG_DATA_HOME", (home.home() + "/not-a-folder").c_str(), 1);
    const std::string file = home.root().writeFile("home/notes.txt", "keep");
    std::string error;
    // A data home that is a file stops the move with a message naming it, rather than falling back
    // to the Trash at the top of the home volume; the file stays.
    EXPECT_FALSE(Trash::moveToTrash(file, &error));
    EXPECT_NE(error.find(home.home() + "/not-a-folder is not a folder"), std::string::npos) << error;
    EXPECT_EQ(readAll(file), "keep");

    setenv("XDG_DATA_HOME", (home.home() + "/not-a-folder/share").c_str(), 1);
    const auto same = [](const struct stat&) { return true; };
    // moveBelow takes two checks on stat results, both accepting anything here, and gives its
    // verdict in Outcome. The reason names not-a-folder, the part that blocks, not the full data
    // home path.
    const Trash::Outcome outcome = Trash::moveBelow(home.home(), "notes.txt", same, same);
    EXPECT_FALSE(outcome.moved);
    EXPECT_EQ(outcome.reason, "the home Trash cannot be made: " + home.home() + "/not-a-folder is not a folder");
    EXPECT_EQ(readAll(file), "keep");
}

TEST_F(TrashTest, AScannedItemMovesOnlyWhileItIsStillTheScannedOne) {
    // top/a/b/file as scanned; then one thing is changed before the move. Behind the link
    // stands an unrelated file of the same relative path.
    struct Case {
        const char* change;
        bool moved;
    };
    const Case cases[] = {
        {"nothing", true},
        {"a folder on the way is a link", false},
        {"the item is another file", false},
        {"the top folder is another folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TempDir dir;
        const std::string top = dir / "top";
        const std::string file = dir.writeFile("top/a/b/file", "scanned");
        dir.writeFile("elsewhere/b/file", "unrelated");
        struct stat scannedTop {}, scannedFile {};
        ASSERT_EQ(lstat(top.c_str(), &scannedTop), 0);
        ASSERT_EQ(lstat(file.c_str(), &scannedFile), 0);
        // sameAs captures a scanned stat and compares device and inode, which survive a rename but
        // differ for another file or folder.
        auto sameAs = [](const struct stat& scanned) {
            return [scanned](const struct stat& st) { return st.st_dev == scanned.st_dev && st.st_ino == scanned.st_ino; };
        };

        const std::string change = c.change;
        // The folder a is moved aside and a link to elsewhere put in its place, so a/b/file now
        // reaches elsewhere/b/file.
        if (change == "a folder on the way is a link") {
            ASSERT_EQ(rename((top + "/a").c_str(), (dir / "moved-a").c_str()), 0);
            ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (top + "/a").c_str()), 0);
        } else if (change == "the item is another file") {
            // Written before the old one goes, so that it cannot reuse its inode.
            ASSERT_EQ(rename(dir.writeFile("top/a/b/new", "another").c_str(), file.c_str()), 0);
        } else if (change == "the top folder is another folder") {
            // The top is renamed aside and a fresh top holding the same relative path is made, so
            // the path still exists but the top's inode differs.
            ASSERT_EQ(rename(top.c_str(), (dir / "old-top").c_str()), 0);
            dir.writeFile("top/a/b/file", "another");
        }

        const Trash::Outcome outcome = Trash::moveBelow(top, "a/b/file", sameAs(scannedTop), sameAs(scannedFile));
        EXPECT_EQ(outcome.moved, c.moved) << outcome.reason;
        // A move comes with an empty reason, and every refusal with a non-empty one.
        EXPECT_EQ(outcome.reason.empty(), c.moved) << outcome.reason;
        // In no case may the unrelated file behind the link be touched.
        EXPECT_EQ(readAll(dir / "elsewhere/b/file"), "unrelated");
        EXPECT_EQ(namesIn(trashFiles()), c.moved ? std::vector<std::string> {"file"} : std::vector<std::string> {});
        if (c.moved) {
            EXPECT_EQ(readAll(trashFiles() + "/file"), "scanned");
        }
        // The fixture's home, and so its Trash, is shared by every case in the loop, so both Trash
        // folders are emptied before the next one.
        for (const std::string& name : namesIn(trashFiles())) unlink((trashFiles() + "/" + name).c_str());
        for (const std::string& name : namesIn(trashInfo())) unlink((trashInfo() + "/" + name).c_str());
    }
}

// A rename carries a mount inside the item along, and emptying the Trash would then delete the
// mounted volume's files: a folder holding one stays, naming where it is mounted (its path as the
// kernel resolves it), however the folder is reached; a mount point itself stays as one.
TEST_F(TrashTest, AFolderHoldingAMountStaysWithTheMountNamed) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir dir, volume;
    volume.writeFile("kept.txt", "the volume's own");
    const std::string at = dir.makeDir("real/holder/inner/mounted");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    kestrova::test::ScopedBindMount bind(volume.path(), at);
    ASSERT_TRUE(bind.mounted()) << bind.why();
    // The expected reason uses the mount point as realpath gives it, the same whichever path
    // reaches the folder.
    char* resolved = realpath(at.c_str(), nullptr);
    const std::string mountPoint = resolved;
    std::free(resolved);
    const std::string holds = "it holds a mounted volume at " + mountPoint;

    struct Case {
        std::string top, relative, reason;
    };
    // The cases reach the holder directly, through the link, as a relative path below a linked
    // top, and one level deeper. With an empty relative path the top is itself the item, which for
    // the mount point gives the second reason.
    const Case cases[] = {
        {dir / "real/holder", "", holds},
        {dir / "link/holder", "", holds},  // through a link on the way
        {dir / "link", "holder", holds},   // below a scanned top that is a link
        {dir / "real", "holder/inner", holds},
        {dir / "real/holder/inner/mounted", "", "it is a mount point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top + " " + c.relative);
        // No scan checks are passed here, so the refusal comes from the mount alone.
        const Trash::Outcome outcome = Trash::moveBelow(c.top, c.relative, {}, {});
        EXPECT_FALSE(outcome.moved);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_TRUE(namesIn(trashFiles()).empty());
        EXPECT_TRUE(namesIn(trashInfo()).empty());
        EXPECT_EQ(readAll(at + "/kept.txt"), "the volume's own");
    }
    std::string error;
    EXPECT_FALSE(Trash::moveToTrash(dir / "real/holder", &error));
    // moveToTrash wraps the reason as "Cannot move <path> to the Trash: <reason>".
    EXPECT_EQ(error, "Cannot move " + (dir / "real/holder") + " to the Trash: " + holds);
    // Beside the mount, the folders are ordinary.
    dir.writeFile("real/holder/inner/beside/file", "x");
    // beside sits next to mounted, outside the mount, so it moves as usual.
    EXPECT_TRUE(Trash::moveToTrash(dir / "real/holder/inner/beside", &error)) << error;
}

TEST_F(TrashTest, ProtectedPathsAreRefused) {
    const std::string& homePath = home.home();
    const std::string parentOfHome = home.root().path();
    // Refused: the root in any spelling, and the home and its parent however they are written with
    // slashes, . or ... Also refused are the empty path, a relative path, and /tmp/.., which is
    // the root.
    for (const std::string& path : {std::string("/"), std::string("//"), std::string("/./"), homePath,
                                    homePath + "/", homePath + "/.", homePath + "/sub/..", parentOfHome,
                                    parentOfHome + "/home/../", std::string(""), std::string("relative/file"),
                                    std::string("/tmp/..")}) {
        EXPECT_TRUE(Trash::isProtectedPath(path)) << "'" << path << "'";
        std::string error;
        EXPECT_FALSE(Trash::moveToTrash(path, &error)) << "'" << path << "'";
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(isFolder(homePath));

    // Through a link to the parent of home, home is still home.
    std::string link = home.root().path() + "/alias";
    ASSERT_EQ(symlink(parentOfHome.c_str(), link.c_str()), 0);
    // Links are resolved before comparing, so alias/home is recognised as the home.
    EXPECT_TRUE(Trash::isProtectedPath(link + "/home"));
    EXPECT_FALSE(Trash::moveToTrash(link + "/home"));
    EXPECT_TRUE(isFolder(homePath));

    // Items inside home, and siblings of it, are ordinary.
    EXPECT_FALSE(Trash::isProtectedPath(homePath + "/Documents"));
    EXPECT_FALSE(Trash::isProtectedPath(parentOfHome + "/sibling"));
    // The link itself is an ordinary item even though it points at the home's parent.
    EXPECT_FALSE(Trash::isProtectedPath(link));  // the link itself, not what it points at
}

TEST(TrashEncoding, KeepsUnreservedCharactersAndEscapesEverythingElse) {
    // Letters, digits, -_.~!*'() and / pass through unchanged.
    EXPECT_EQ(Trash::encodeInfoPath("/a/B-9_.~!*'()/x"), "/a/B-9_.~!*'()/x");
    // Every other byte, space, %, #, ?, &, + and newline included, becomes %XX in upper-case hex,
    // as do bytes above 0x7F.
    EXPECT_EQ(Trash::encodeInfoPath("/a b%c#d?e&f+g\n"), "/a%20b%25c%23d%3Fe%26f%2Bg%0A");
    EXPECT_EQ(Trash::encodeInfoPath("/\xC3\xA9\xFF"), "/%C3%A9%FF");
    // Decoding also accepts lower-case hex digits.
    EXPECT_EQ(Trash::decodeInfoPath("/a%20b%25c/%C3%A9%ff"), "/a b%c/\xC3\xA9\xFF");
    // A % without two hex digits after it is kept as it stands.
    EXPECT_EQ(Trash::decodeInfoPath("/100%"), "/100%");
    EXPECT_EQ(Trash::decodeInfoPath("/%zz"), "/%zz");
}

// A second volume: a tmpfs mounted on a temporary folder, so that items on it go to the
// Trash at its top folder instead of the home Trash.
class TrashOnAnotherVolume : public ::testing::Test {
protected:
    void SetUp() override {
        KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
        volume = home.root().makeDir("volume");
        // A small tmpfs on a folder inside the temporary root gives items there a device other
        // than the home's.
        if (mount("kestrova-test", volume.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0755") != 0) {
            int e = errno;
            volume.clear();
            GTEST_SKIP() << "cannot mount a tmpfs to make a second volume: " << strerror(e);
        }
        // mounted is set only after a successful mount, so TearDown unmounts only what SetUp
        // mounted, and a skipped test unmounts nothing.
        mounted = true;
    }
    void TearDown() override {
        // MNT_DETACH detaches at once even while files on the volume are still open.
        if (mounted) umount2(volume.c_str(), MNT_DETACH);
    }

    // The per-user Trash at a volume's top is named .Trash- followed by the numeric uid.
    std::string ownTrash() const { return volume + "/.Trash-" + std::to_string(getuid()); }

    ScopedHome home;
    std::string volume;
    bool mounted = false;
};

TEST_F(TrashOnAnotherVolume, ItemsGoToTheVolumeTrashWithARelativePath) {
    std::string file = volume + "/sub/video.mkv";
    ASSERT_EQ(mkdir((volume + "/sub").c_str(), 0755), 0);
    { std::ofstream(file) << "frames"; }

    std::string error;
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;

    EXPECT_FALSE(exists(file));
    EXPECT_EQ(readAll(ownTrash() + "/files/video.mkv"), "frames");
    EXPECT_EQ(permissions(ownTrash()), 0700u);
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(ownTrash() + "/info/video.mkv.trashinfo", info));
    // On another volume, Path= is relative to the volume's top rather than absolute.
    EXPECT_EQ(info.path, "sub/video.mkv");
    expectRecentLocalDate(info.deletionDate);
    // The home Trash stays empty for items on another volume.
    EXPECT_TRUE(namesIn(home.home() + "/.local/share/Trash/files").empty());
}

TEST_F(TrashOnAnotherVolume, ADataHomeThatIsAFileLeavesOtherVolumesTheirTrash) {
    home.root().writeFile("home/not-a-folder", "x");
    setenv("XDG_DATA_HOME", (home.home() + "/not-a-folder").c_str(), 1);
    const std::string file = volume + "/clip.mkv";
    { std::ofstream(file) << "frames"; }
    std::string error;
    // A data home that is a file only blocks the home Trash; an item on another volume still goes
    // to that volume's Trash.
    ASSERT_TRUE(Trash::moveToTrash(file, &error)) << error;
    EXPECT_EQ(readAll(ownTrash() + "/files/clip.mkv"), "frames");
}

TEST_F(TrashOnAnotherVolume, ASharedStickyTrashFolderIsUsed) {
    ASSERT_EQ(mkdir((volume + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(chmod((volume + "/.Trash").c_str(), 01777), 0);
    std::string folder = volume + "/old-build";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

    std::string error;
    // A shared .Trash with the sticky bit set gets a uid subfolder, used instead of .Trash-uid,
    // which is never created.
    ASSERT_TRUE(Trash::moveToTrash(folder, &error)) << error;

    std::string userTrash = volume + "/.Trash/" + std::to_string(getuid());
    EXPECT_TRUE(isFolder(userTrash + "/files/old-build"));
    TrashInfo info;
    ASSERT_TRUE(parseTrashInfo(userTrash + "/info/old-build.trashinfo", info));
    EXPECT_EQ(info.path, "old-build");
    EXPECT_FALSE(exists(ownTrash()));
}

TEST_F(TrashOnAnotherVolume, ASharedTrashWithoutStickyBitOrAsALinkIsNotUsed) {
    ASSERT_EQ(mkdir((volume + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(chmod((volume + "/.Trash").c_str(), 0777), 0);  // no sticky bit
    std::string first = volume + "/one";
    { std::ofstream(first) << "1"; }
    std::string error;
    // Without the sticky bit the shared .Trash is passed over, and .Trash-uid is used.
    ASSERT_TRUE(Trash::moveToTrash(first, &error)) << error;
    EXPECT_TRUE(exists(ownTrash() + "/files/one"));

    // A link named .Trash pointing at a sticky folder is refused as well.
    ASSERT_EQ(rename((volume + "/.Trash").c_str(), (volume + "/real-trash").c_str()), 0);
    ASSERT_EQ(chmod((volume + "/real-trash").c_str(), 01777), 0);
    ASSERT_EQ(symlink("real-trash", (volume + "/.Trash").c_str()), 0);
    std::string second = volume + "/two";
    { std::ofstream(second) << "2"; }
    // A .Trash that is a link is passed over too, even when it points at a sticky folder, so
    // nothing lands in real-trash.
    ASSERT_TRUE(Trash::moveToTrash(second, &error)) << error;
    EXPECT_TRUE(exists(ownTrash() + "/files/two"));
    EXPECT_TRUE(namesIn(volume + "/real-trash").empty());
}

TEST_F(TrashOnAnotherVolume, AnOwnTrashThatIsALinkIsRefused) {
    std::string elsewhere = volume + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink("elsewhere", ownTrash().c_str()), 0);
    std::string file = volume + "/data.bin";
    { std::ofstream(file) << "data"; }

    std::string error;
    // When .Trash-uid is a link the move fails, and the item stays with nothing placed in the
    // link's target.
    EXPECT_FALSE(Trash::moveToTrash(file, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readAll(file), "data");
    EXPECT_TRUE(namesIn(elsewhere).empty());
}

TEST_F(TrashOnAnotherVolume, TheMountPointItselfIsNotMoved) {
    std::string error;
    // The volume's mount point itself is refused and stays a folder.
    EXPECT_FALSE(Trash::moveToTrash(volume, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(isFolder(volume));
}
