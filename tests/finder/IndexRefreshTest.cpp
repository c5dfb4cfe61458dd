// The refresh of the search index and what paces it, run in this process on small trees.

#include "finder/FileStatusPacing.h"
#include "finder/IndexFiles.h"
#include "finder/IndexRefresh.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "finder/HelperRuns.h"
#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;
using kestrova::test::exists;
using kestrova::test::readAll;

namespace {

// A tree to index and the folder of its index, side by side.
struct RefreshFixture {
    TempDir d;
    std::string root = d.makeDir("root");
    IndexFiles files{d.path() + "/cache/Kestrova"};
    IndexRefresh::Outcome refresh() const { return IndexRefresh(files, root, {}).run(); }
    RefreshFailureNote note() const { return RefreshFailureNote(files.failureNote()); }
};

// Whether the kernel lists a process waiting for a lock on the file of identity `st`.
bool lockWaitedFor(const struct stat& st) {
    std::ifstream in("/proc/locks");
    std::ostringstream file;
    file << std::hex << std::setfill('0') << std::setw(2) << major(st.st_dev) << ':' << std::setw(2) << minor(st.st_dev) << ':'
         << std::dec << st.st_ino << ' ';
    for (std::string line; std::getline(in, line);)
        if (line.find("->") != std::string::npos && line.find(file.str()) != std::string::npos) return true;
    return false;
}

}  // namespace

// The note's first line is when the refresh failed, its second why. A note that gives no time
// (left empty or cut short when the disk had no room for it) failed when it was written, and
// what is not a regular file at its name is never waited on.
TEST(RefreshFailureNote, CountsWhateverIsThereAndBacksOffForFiveMinutes) {
    TempDir d;
    const std::string path = d / "failed";
    const RefreshFailureNote note(path);
    constexpr time_t now = 1700000000, written = now - 10;
    EXPECT_FALSE(note.present());
    EXPECT_FALSE(note.failedAt());
    EXPECT_FALSE(note.reason());
    EXPECT_FALSE(note.backingOff(now));
    struct Case {
        std::string text;
        time_t at;
        std::string reason;
        bool backingOff;
    };
    const Case cases[] = {
        {"1700000000\nthe disk is full\n", now, "the disk is full", true},
        {"1699999701\nreason\n", now - 299, "reason", true},
        {"1699999700\nreason\n", now - 300, "reason", false},
        {"1700000100\nreason\n", now + 100, "reason", false},  // the clock was set back: try again
        {"", written, "", true},
        {"17000", written, "", true},
        {"soon\nreason\n", written, "reason", true},
    };
    for (const Case& c : cases) {
        d.writeFile("failed", c.text);
        struct timespec times[2] = {{written, 0}, {written, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_TRUE(note.present()) << c.text;
        EXPECT_EQ(note.failedAt(), c.at) << c.text;
        EXPECT_EQ(note.reason(), c.reason) << c.text;
        EXPECT_EQ(note.backingOff(now), c.backingOff) << c.text;
    }
    ASSERT_TRUE(note.write("the disk is full", now));
    EXPECT_EQ(readAll(path), "1700000000\nthe disk is full\n");
    note.remove();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(RefreshFailureNote::writeFailure("/x", ENOSPC), "the disk is full");
    EXPECT_EQ(RefreshFailureNote::writeFailure("/x", EISDIR), "/x: Is a directory");

    // A pipe at its name: a note of no time or reason, neither read nor written through.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(note.present());
    EXPECT_FALSE(note.failedAt());
    EXPECT_EQ(note.reason(), "");
    EXPECT_FALSE(note.write("reason", now));
}

// Every file's status is read while that is quick, and otherwise once twenty times as long as
// it took has passed.
TEST(FileStatusPacing, ReadsEveryFileWhileQuickOrOnceLongEnoughHasPassed) {
    constexpr int64_t s = 1000000000, now = 1700000000 * s;
    struct Case {
        const char* what;
        std::optional<FileStatusPacing::Reading> last;
        bool readFiles;
    };
    constexpr int64_t hour = 3600 * s, longest = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"never read", std::nullopt, true},
        {"quick", FileStatusPacing::Reading{now - 1 * s, s / 2}, true},
        {"slow, a moment ago", FileStatusPacing::Reading{now - 1 * s, 60 * s}, false},
        {"slow, nearly twenty times ago", FileStatusPacing::Reading{now - 1200 * s + 1, 60 * s}, false},
        {"slow, twenty times ago", FileStatusPacing::Reading{now - 1200 * s, 60 * s}, true},
        {"slow, in the future", FileStatusPacing::Reading{now + 1 * s, 60 * s}, true},
        // However long the last reading seemed to take (a night's suspend, a stopped process, a
        // damaged file), the next comes within the hour, and no figure overflows.
        {"eight hours, two hours ago", FileStatusPacing::Reading{now - 2 * hour, 8 * hour}, true},
        {"eight hours, nearly an hour ago", FileStatusPacing::Reading{now - hour + 1, 8 * hour}, false},
        {"longest figure, an hour ago", FileStatusPacing::Reading{now - hour, longest}, true},
        {"longest figure, a moment ago", FileStatusPacing::Reading{now - 1 * s, longest}, false},
        {"at the oldest time", FileStatusPacing::Reading{std::numeric_limits<int64_t>::min(), 8 * hour}, true},
    };
    for (const Case& c : cases) {
        const FileStatusPacing pacing(c.last, now);
        EXPECT_EQ(pacing.readFiles(), c.readFiles) << c.what;
        // What is kept beside the index: this reading when it was made, else the last one, each
        // bounded by the longest wait.
        const FileStatusPacing::Reading kept = pacing.kept(7 * s);
        const FileStatusPacing::Reading expected =
            c.readFiles ? FileStatusPacing::Reading{now, 7 * s} : FileStatusPacing::Reading{c.last->atNs, std::min(c.last->forNs, hour)};
        EXPECT_EQ(kept.atNs, expected.atNs) << c.what;
        EXPECT_EQ(kept.forNs, expected.forNs) << c.what;
    }
    EXPECT_EQ(FileStatusPacing(std::nullopt, now).kept(9 * hour).forNs, hour);
}

TEST(IndexRefresh, KeepsTheIndexOfItsRootAndTheFileOfMovedStatusBesideIt) {
    RefreshFixture f;
    f.d.writeFile("root/a/report.txt", "x");
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    const auto index = SearchIndex::open(f.files.index());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->root(), f.root);
    EXPECT_TRUE(index->verify());
    EXPECT_TRUE(SearchIndexUpdates::read(f.files.updates(), *index));
    // An unchanged tree leaves the index as it is.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(f.files.index().c_str(), &before), 0);
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    ASSERT_EQ(::stat(f.files.index().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // Leftovers of a refresh cut short are removed.
    f.d.writeFile("cache/Kestrova/search-index.new-123", "half");
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    EXPECT_FALSE(exists(f.files.folder() + "/search-index.new-123"));
}

TEST(IndexRefresh, LeavesTheIndexToARefreshHoldingTheLockAndWaitsAfterOneThatFailed) {
    RefreshFixture f;
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    {
        const int held = ::open(f.files.lock().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::runsAlready);
        ::close(held);
    }
    // A folder where the index goes: noted, and the next refresh waits.
    ASSERT_EQ(::unlink(f.files.index().c_str()), 0);
    ASSERT_EQ(::mkdir(f.files.index().c_str(), 0700), 0);
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::notKept);
    EXPECT_NE(readAll(f.files.failureNote()).find("is not a file"), std::string::npos);
    ASSERT_EQ(::rmdir(f.files.index().c_str()), 0);
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::waiting);
    EXPECT_FALSE(exists(f.files.index()));
    // Past the wait the index is kept again and the note goes.
    ASSERT_TRUE(f.note().write("old reason", ::time(nullptr) - RefreshFailureNote::retryAfterSeconds));
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    EXPECT_TRUE(exists(f.files.index()));
    EXPECT_FALSE(f.note().failedAt());
    EXPECT_EQ(IndexRefresh::exitStatus(IndexRefresh::Outcome::kept), 0);
    EXPECT_EQ(IndexRefresh::exitStatus(IndexRefresh::Outcome::runsAlready), 0);
    EXPECT_EQ(IndexRefresh::exitStatus(IndexRefresh::Outcome::waiting), 1);
    EXPECT_EQ(IndexRefresh::exitStatus(IndexRefresh::Outcome::notKept), 1);
}

// A refresh asked to bring the index up to date while another runs waits for that one to end
// and reads the tree after it: what changed while the other ran is in the index it leaves.
TEST(IndexRefresh, ARefreshThatWaitsForTheOneRunningReadsTheTreeAfterIt) {
    RefreshFixture f;
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    const int held = ::open(f.files.lock().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Made while the other one runs, maybe after it read the folder.
    f.d.writeFile("root/made-meanwhile.txt");
    struct stat lock {};
    ASSERT_EQ(::fstat(held, &lock), 0);
    std::atomic<bool> done{false};
    IndexRefresh::Outcome outcome = IndexRefresh::Outcome::waiting;
    std::thread waiting([&] {
        outcome = IndexRefresh(f.files, f.root, {}).run(IndexRefresh::WhileAnotherRuns::waitForIt);
        done = true;
    });
    // The lock is let go of once the refresh waits for it (or has given up on it).
    while (!done && !lockWaitedFor(lock)) std::this_thread::yield();
    ::close(held);
    waiting.join();
    EXPECT_EQ(outcome, IndexRefresh::Outcome::kept);
    // In the index, or in the names kept beside it.
    const auto index = SearchIndex::open(f.files.index());
    ASSERT_TRUE(index);
    const auto changes = SearchIndexChanges::read(f.files.changes(), *index);
    ASSERT_TRUE(changes);
    const bool beside = std::any_of(changes->added().begin(), changes->added().end(),
                                    [](const SearchIndexChanges::Added& a) { return a.name == "made-meanwhile.txt"; });
    EXPECT_TRUE(index->child(0, "made-meanwhile.txt") || beside);
}

// Within ten minutes of the index's writing, names added and removed are kept beside it however
// many (a build making thousands of files costs no whole index at each refresh); the first
// refresh after that writes the index anew, holding them.
TEST(IndexRefresh, TheWholeIndexIsWrittenAtMostOnceInTenMinutes) {
    RefreshFixture f;
    f.d.writeFile("root/a/one.txt");
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    const auto inodeOfIndex = [&] {
        struct stat st {};
        return ::stat(f.files.index().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inodeOfIndex();
    size_t made = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Far more than a sixty-fourth of the index, and than a thousand.
        for (int i = 0; i < 1500; ++i, ++made) f.d.writeFile("root/build-" + std::to_string(round) + "/" + std::to_string(i) + ".o");
        ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
        EXPECT_EQ(inodeOfIndex(), written);
        const auto index = SearchIndex::open(f.files.index());
        ASSERT_TRUE(index);
        const auto changes = SearchIndexChanges::read(f.files.changes(), *index);
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->added().size(), made + size_t(round) + 1);  // with each round's folder
    }
    kestrova::test::ageIndex(f.files.folder(), 601);
    f.d.writeFile("root/late.txt");
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    EXPECT_NE(inodeOfIndex(), written);
    const auto index = SearchIndex::open(f.files.index());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 1 + 3 + made + 1 + 2);  // the root, the folders, the files, late.txt, a and one.txt
    const auto changes = SearchIndexChanges::read(f.files.changes(), *index);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
}

// With the index's disk full to the last byte, a refresh that would write a new index keeps the
// old one whole, leaves no part of the new one, and marks the failure with the note (left empty
// where even the note finds no room), which tells the disk is full.
TEST(IndexRefresh, AFullDiskKeepsTheOldIndexWholeAndSaysWhy) {
    RefreshFixture f;
    kestrova::test::FullDisk disk(f.d.path() + "/cache", 512 * 1024);
    KESTROVA_SKIP_UNLESS_MOUNTED(disk);
    f.d.writeFile("root/a/report.txt", "x");
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    const std::string index = readAll(f.files.index()), updates = readAll(f.files.updates());
    f.d.writeFile("root/b/summary.txt", "x");
    ASSERT_TRUE(disk.fill());
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::notKept);
    EXPECT_EQ(readAll(f.files.index()), index);
    EXPECT_EQ(readAll(f.files.updates()), updates);
    EXPECT_TRUE(f.note().present());
    EXPECT_EQ(f.files.whyNotKept(), "the disk is full");
    for (const auto& e : std::filesystem::directory_iterator(f.files.folder()))
        EXPECT_EQ(e.path().filename().string().find("search-index.new-"), std::string::npos) << e.path();
    // Once space is freed, the note still tells why, and the next refresh still waits.
    disk.free();
    EXPECT_EQ(f.files.whyNotKept(), "the disk is full");
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::waiting);
}

// The index's folder a link (to a folder elsewhere): refused, and nothing is written through it,
// not even the note of why; the reason is told by the folder's own check.
TEST(IndexRefresh, AFolderThatIsALinkIsRefusedWithNothingWrittenThroughIt) {
    RefreshFixture f;
    const std::string elsewhere = f.d.makeDir("elsewhere");
    f.d.makeDir("cache");
    ASSERT_EQ(::symlink(elsewhere.c_str(), f.files.folder().c_str()), 0);
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::notKept);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(f.files.whyNotKept(), f.files.folder() + " is not a folder");
}

// Anything but a regular file at a name beside the index (a pipe, a folder, a link) is refused
// before the walk, never opened in a way that waits or writes elsewhere, and said: noted where
// the note can be written, and told by the folder's own check in any case. Once it is gone the
// index is kept again.
TEST(IndexRefresh, RefusesAnythingButARegularFileBesideTheIndex) {
    enum class Kind { pipe, folder, link };
    for (const std::string name : {"search-index.updates", "search-index.failed", "search-index.lock", "search-index"}) {
        for (const Kind kind : {Kind::pipe, Kind::folder, Kind::link}) {
            SCOPED_TRACE(name + " " + std::to_string(int(kind)));
            RefreshFixture f;
            ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
            const std::string path = f.files.folder() + "/" + name;
            const std::string elsewhere = f.d.writeFile("elsewhere", "theirs");
            ::unlink(path.c_str());  // the note is there only after a failure
            int reader = -1;  // held, so that an open that would wait on the pipe goes on instead
            if (kind == Kind::pipe) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            if (kind == Kind::folder) {
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            }
            if (kind == Kind::link) {
                ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
            }
            struct stat before {}, after {};
            ::stat(f.files.index().c_str(), &before);

            EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::notKept);
            EXPECT_EQ(f.files.whyNotKept().value_or(""), path + " is not a file");
            if (name != "search-index.failed") {
                EXPECT_NE(readAll(f.files.failureNote()).find(path + " is not a file"), std::string::npos);
            }
            ::stat(f.files.index().c_str(), &after);
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(readAll(elsewhere), "theirs");

            if (reader >= 0) ::close(reader);
            ASSERT_EQ(kind == Kind::folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str()), 0);
            f.note().remove();
            EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
            EXPECT_FALSE(f.files.whyNotKept());
        }
    }
}

// A note the disk had no room for is a failure all the same: the next refresh waits, and the
// index is not counted as kept. A root that cannot be opened is noted too.
TEST(IndexRefresh, AnEmptyNoteCountsAndARootThatCannotBeOpenedIsNoted) {
    RefreshFixture f;
    ASSERT_EQ(f.refresh(), IndexRefresh::Outcome::kept);
    f.d.writeFile("cache/Kestrova/search-index.failed", "");
    EXPECT_EQ(f.refresh(), IndexRefresh::Outcome::waiting);
    EXPECT_EQ(f.files.whyNotKept(), std::optional<std::string>(""));
    f.note().remove();

    const std::string missing = f.d / "missing";
    EXPECT_EQ(IndexRefresh(f.files, missing, {}).run(), IndexRefresh::Outcome::notKept);
    EXPECT_EQ(f.note().reason(), missing + ": No such file or directory");
}
