/*
 * Drives DevCacheState through a real AppState over a scoped home: the curated cache search, the
 * deep search for build folders, the one guard that lets a single search run at a time,
 * cancelling, a receiver destroyed mid-search, the environment's cache folder, a home reached
 * through a link, and a home that cannot be read. Each test seeds files, starts a search with a
 * Receiver as both context and callback, and waits on the Receiver's name changes until the
 * expected number of answers has come. Settings go to a file inside the scoped root.
 */
#include "state/AppState.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace kestrova;
using kestrova::test::ScopedEnvironment;
using kestrova::test::ScopedHome;
using Items = std::vector<DevCacheCleaner::CacheItem>;

namespace {

// Stands for a screen: the context of a search's answer, which it records and announces by
// renaming itself (a signal without a class of its own).
class Receiver : public QObject {
public:
    DevCacheState::Done done() {
        // Renaming to the running count (1, 2, 3 …) changes the name on every answer, so
        // objectNameChanged fires each time; setting an unchanged name would emit nothing.
        return [this](Items items) {
            answers.push_back(std::move(items));
            setObjectName(QString::number(answers.size()));
        };
    }
    std::vector<Items> answers;
};

void waitForAnswers(Receiver& r, size_t count) {
    // The count is checked before each wait, so answers already in never make it block; a fresh
    // spy each round sees only later renames, and 20 seconds without one fails the test.
    while (r.answers.size() < count) {
        QSignalSpy spy(&r, &QObject::objectNameChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
}

class DevCacheStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppState::Options options;
        options.settingsPath = QString::fromStdString(home.root() / "settings.json");
        app = std::make_unique<AppState>(options);
        // The pip file is for the curated search and node_modules for the deep one; the sizes are
        // 400 and 900 bytes.
        writeFile(".cache/pip/wheel", 400);
        writeFile("project/node_modules/lib.js", 900);
    }
    void writeFile(const std::string& rel, size_t bytes) {
        const std::string path = home.home() + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(std::string(bytes, 'x').data(), 1, bytes, f);
        std::fclose(f);
    }
    ScopedHome home;
    std::unique_ptr<AppState> app;
};

}  // namespace

TEST_F(DevCacheStateTest, EachSearchDeliversItsItemsAndFreesTheGuard) {
    Receiver r;
    DevCacheState& dev = app->devCache();
    dev.scanDevCaches(&r, r.done());
    // The guard is taken as the search starts and freed by the time its answer has come.
    EXPECT_TRUE(dev.devCleanupTask());
    waitForAnswers(r, 1);
    EXPECT_FALSE(dev.devCleanupTask());
    ASSERT_EQ(r.answers[0].size(), 1u);
    // The curated search finds only the pip cache, not the node_modules folder.
    EXPECT_EQ(r.answers[0][0].name, "pip Cache");

    dev.deepScanBuildDirs(&r, r.done());
    waitForAnswers(r, 2);
    ASSERT_EQ(r.answers[1].size(), 1u);
    // The deep search reports the node_modules folder by its full path under the home.
    EXPECT_EQ(r.answers[1][0].path, home.home() + "/project/node_modules");
}

TEST_F(DevCacheStateTest, ASecondSearchIsAnsweredEmptyWhileTheFirstGoesOn) {
    Receiver first, second;
    DevCacheState& dev = app->devCache();
    dev.scanDevCaches(&first, first.done());
    // Started while the curated search holds the guard.
    dev.deepScanBuildDirs(&second, second.done());
    // The refusal is queued, never a call from inside the request.
    EXPECT_TRUE(second.answers.empty());
    waitForAnswers(second, 1);
    EXPECT_TRUE(second.answers[0].empty());
    waitForAnswers(first, 1);
    EXPECT_EQ(first.answers[0].size(), 1u);
    // A cancel during a curated scan changes nothing.
    dev.scanDevCaches(&first, first.done());
    dev.cancelDevCleanupScan();
    waitForAnswers(first, 2);
    EXPECT_EQ(first.answers[1].size(), 1u);
}

TEST_F(DevCacheStateTest, CancellingADeepSearchAnswersEmptyAndAnIdleCancelIsForgotten) {
    Receiver r;
    DevCacheState& dev = app->devCache();
    dev.cancelDevCleanupScan();  // while idle: the next search clears it
    // The forgotten cancel does not cut this search short: it still finds its one folder.
    dev.deepScanBuildDirs(&r, r.done());
    waitForAnswers(r, 1);
    EXPECT_EQ(r.answers[0].size(), 1u);

    dev.deepScanBuildDirs(&r, r.done());
    // Cancelled right after starting: the answer is empty and the guard is freed.
    dev.cancelDevCleanupScan();
    waitForAnswers(r, 2);
    EXPECT_TRUE(r.answers[1].empty());
    EXPECT_FALSE(dev.devCleanupTask());
}

TEST_F(DevCacheStateTest, AGoneReceiverHearsNothingAndTheSearchStillEnds) {
    DevCacheState& dev = app->devCache();
    auto gone = std::make_unique<Receiver>();
    dev.scanDevCaches(gone.get(), gone->done());
    // The receiver dies before its answer; nothing must reach the callback, which captured it.
    gone.reset();
    // The next search is refused until the first has ended, then runs.
    Receiver r;
    // Each refusal answers empty, so the loop retries until an answer carries items, proving the
    // first search ended and freed the guard.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        dev.scanDevCaches(&r, r.done());
        waitForAnswers(r, r.answers.size() + 1);
        if (!r.answers.back().empty()) break;
    }
    EXPECT_EQ(r.answers.back().size(), 1u);
}

TEST_F(DevCacheStateTest, TheCuratedSearchLooksInTheCacheFolderOfTheEnvironment) {
    const std::string cache = home.root() / "cache";
    ScopedEnvironment::set("XDG_CACHE_HOME", cache);  // ScopedHome restores it
    home.root().writeFile("cache/yarn/v6/npm-left-pad.tgz", std::string(700, 'x'));
    Receiver r;
    app->devCache().scanDevCaches(&r, r.done());
    waitForAnswers(r, 1);
    ASSERT_EQ(r.answers[0].size(), 1u);  // ~/.cache/pip is not the cache folder now
    // Under the environment's cache folder only yarn/ holds anything, reported as that folder with
    // its display name.
    EXPECT_EQ(r.answers[0][0].path, cache + "/yarn");
    EXPECT_EQ(r.answers[0][0].name, "Yarn 1 Cache");
}

// HOME a link to the real home folder: both searches find what is there, under HOME's own name,
// and a move through it empties the folder it names.
TEST(DevCacheStateHomeTest, AHomeThatIsALinkIsSearchedAsTheFolderItNames) {
    // HOME here is a link; the real folder is home.realHome(), which the files below are written
    // into through disk/home.
    ScopedHome home(/*linked=*/true);
    home.root().writeFile("disk/home/.cache/pip/wheel", std::string(400, 'x'));
    home.root().writeFile("disk/home/project/node_modules/lib.js", std::string(900, 'x'));
    AppState::Options options;
    options.settingsPath = QString::fromStdString(home.root() / "settings.json");
    AppState app(options);
    Receiver r;
    app.devCache().scanDevCaches(&r, r.done());
    waitForAnswers(r, 1);
    app.devCache().deepScanBuildDirs(&r, r.done());
    waitForAnswers(r, 2);
    // An empty failure text means neither search hit a read error through the link.
    EXPECT_EQ(app.devCache().lastFailure(), "");
    ASSERT_EQ(r.answers[0].size(), 1u);
    // Paths are given under HOME's own name, not under the folder the link leads to.
    EXPECT_EQ(r.answers[0][0].path, home.home() + "/.cache/pip");
    ASSERT_EQ(r.answers[1].size(), 1u);
    EXPECT_EQ(r.answers[1][0].path, home.home() + "/project/node_modules");

    std::vector<DevCacheCleaner::TrashResult> results;
    bool moved = false;
    app.devCache().trash(r.answers[1], [&](std::vector<DevCacheCleaner::TrashResult> got) {
        results = std::move(got);
        moved = true;
    });
    // Polls the event loop for up to 2000 × 10 ms, about 20 seconds, for the move's answer.
    for (int i = 0; i < 2000 && !moved; ++i) QTest::qWait(10);
    ASSERT_TRUE(moved);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].moved) << results[0].reason;
    // The folder is gone from the real home, so the move acted on what the link names.
    EXPECT_FALSE(std::filesystem::exists(home.realHome() + "/project/node_modules"));
}

// A home that cannot be read: each search gives nothing and says why, never "nothing found".
TEST(DevCacheStateHomeTest, AHomeThatCannotBeReadIsSaidSo) {
    ScopedHome home;
    home.root().writeFile("home/project/node_modules/lib.js", "x");
    AppState::Options options;
    options.settingsPath = QString::fromStdString(home.root() / "settings.json");
    AppState app(options);
    kestrova::test::Unreadable unreadable(home.home());
    // The test skips when the home cannot be made unreadable here.
    if (!unreadable.effective()) GTEST_SKIP() << unreadable.reason();
    Receiver r;
    app.devCache().scanDevCaches(&r, r.done());
    waitForAnswers(r, 1);
    // The failure text names the folder and adds a reason after the colon, so only its start is
    // compared.
    const std::string prefix = "This folder could not be read: " + home.home() + ": ";
    EXPECT_TRUE(app.devCache().lastFailure().starts_with(prefix)) << app.devCache().lastFailure();
    app.devCache().deepScanBuildDirs(&r, r.done());
    waitForAnswers(r, 2);
    EXPECT_TRUE(app.devCache().lastFailure().starts_with(prefix)) << app.devCache().lastFailure();
    EXPECT_TRUE(r.answers[0].empty() && r.answers[1].empty());
}
