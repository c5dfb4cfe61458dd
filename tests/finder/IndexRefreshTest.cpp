// The refresh of the search index and what paces it, run in this process on small trees.

#include "finder/FileStatusPacing.h"
#include "finder/IndexFiles.h"
#include "finder/IndexRefresh.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexUpdates.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A tree to index and the folder of its index, side by side.
struct RefreshFixture {
    TempDir d;
    std::string root = d.makeDir("root");
    IndexFiles files{d.path() + "/cache/Kestrova"};
    IndexRefresh::Outcome refresh() const { return IndexRefresh(files, root, {}).run(); }
    RefreshFailureNote note() const { return RefreshFailureNote(files.failureNote()); }
};

}  // namespace

// The note's first line is when the refresh failed; anything else is no note at all.
TEST(RefreshFailureNote, IsReadOnlyWhenItStartsWithATimeAndBacksOffForFiveMinutes) {
    TempDir d;
    const RefreshFailureNote note(d / "failed");
    constexpr time_t now = 1700000000;
    EXPECT_FALSE(note.failedAt());
    EXPECT_FALSE(note.backingOff(now));
    struct Case {
        std::string text;
        std::optional<time_t> at;
        bool backingOff;
    };
    const Case cases[] = {
        {"1700000000\nthe disk is full\n", now, true},
        {"1699999701\nreason\n", now - 299, true},
        {"1699999700\nreason\n", now - 300, false},
        {"1700000100\nreason\n", now + 100, false},  // the clock was set back: try again
        {"1700000000", std::nullopt, false},
        {"soon\nreason\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        d.writeFile("failed", c.text);
        EXPECT_EQ(note.failedAt(), c.at) << c.text;
        EXPECT_EQ(note.backingOff(now), c.backingOff) << c.text;
    }
    ASSERT_TRUE(note.write("the disk is full", now));
    EXPECT_EQ(readAll(d / "failed"), "1700000000\nthe disk is full\n");
    note.remove();
    EXPECT_FALSE(exists(d / "failed"));
    EXPECT_EQ(RefreshFailureNote::writeFailure("/x", ENOSPC), "the disk is full");
    EXPECT_EQ(RefreshFailureNote::writeFailure("/x", EISDIR), "/x: Is a directory");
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
    const Case cases[] = {
        {"never read", std::nullopt, true},
        {"quick", FileStatusPacing::Reading{now - 1 * s, s / 2}, true},
        {"slow, a moment ago", FileStatusPacing::Reading{now - 1 * s, 3600 * s}, false},
        {"slow, nearly twenty times ago", FileStatusPacing::Reading{now - 20 * 3600 * s + 1, 3600 * s}, false},
        {"slow, twenty times ago", FileStatusPacing::Reading{now - 20 * 3600 * s, 3600 * s}, true},
        {"slow, in the future", FileStatusPacing::Reading{now + 1 * s, 3600 * s}, true},
    };
    for (const Case& c : cases) {
        const FileStatusPacing pacing(c.last, now);
        EXPECT_EQ(pacing.readFiles(), c.readFiles) << c.what;
        // What is kept beside the index: this reading when it was made, else the last one.
        const FileStatusPacing::Reading kept = pacing.kept(7 * s);
        const FileStatusPacing::Reading expected = c.readFiles ? FileStatusPacing::Reading{now, 7 * s} : *c.last;
        EXPECT_EQ(kept.atNs, expected.atNs) << c.what;
        EXPECT_EQ(kept.forNs, expected.forNs) << c.what;
    }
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
