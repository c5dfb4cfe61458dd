/*
 * Drives UninstallerState through an AppState. It covers listing installed applications in the
 * background, a queue of apps keyed by id, and runs that move each queued app's bundles and then
 * its leftovers to the home Trash while reporting progress, status and a closing text. The fixture
 * lays out three AppImage bundles, each with a cache folder in a scoped home. Several tests change
 * the file system between listing and running: a removed or replaced bundle, a cache folder
 * swapped for a link, or a mount inside a leftover. They check that only what was listed moves and
 * that the closing text names what stayed and why.
 */
#include "core/uninstaller/AppUninstaller.h"
#include "state/AppState.h"
#include "support/Files.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/Waits.h"

#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::waitUntil;
namespace fs = std::filesystem;

namespace {

// A run reports through isUninstalling; every check of a run's outcome below comes after this wait
// returns.
void waitForRun(AppState& state) {
    waitUntil(state.uninstaller(), &UninstallerState::isUninstalling, &UninstallerState::isUninstallingChanged);
}

// Three applications, each with a cache folder left in the home.
class UninstallerStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Bundles of 1000 bytes and caches of 100 bytes; the cache is the one leftover each app is
        // listed with, so each app has one component.
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            apps.writeFile(std::string("Apps/") + name + ".AppImage", std::string(1000, 'x'));
            home.root().writeFile(std::string("home/.cache/") + name + "/data", std::string(100, 'c'));
        }
    }

    // Scans the Apps folder straight through AppUninstaller against the scoped home, giving tests
    // apps to queue without waiting for a listing in AppState.
    std::vector<UninstallableApp> listed() { return AppUninstaller::scanApplications({apps / "Apps"}, home.home()); }

    // Throws when the name is missing, so a test fails instead of reading past the list; the
    // returned reference points into `list`, which must outlive it.
    const UninstallableApp& named(const std::vector<UninstallableApp>& list, const std::string& name) {
        for (const auto& a : list)
            if (a.name == name) return a;
        throw std::runtime_error("not listed");
    }

    // How many items the home Trash holds, counted by their .trashinfo files.
    size_t trashed() const {
        const fs::path info = fs::path(home.home()) / ".local/share/Trash/info";
        // With no info folder, nothing was trashed in this home; returning 0 here keeps the
        // directory iterator from throwing on a missing folder.
        if (!fs::exists(info)) return 0;
        return size_t(std::distance(fs::directory_iterator(info), fs::directory_iterator()));
    }

    ScopedHome home;
    TempDir apps;
};

}  // namespace

TEST_F(UninstallerStateTest, ListingFillsTheListAndASecondRequestIsIgnored) {
    AppState state;
    state.uninstaller().setApplicationFolders({apps / "Apps"});
    QSignalSpy changes(&state.uninstaller(), &UninstallerState::installedAppsChanged);
    // The second request comes while the first listing still loads and is dropped: the change
    // signal, counted before any wait, fires once.
    state.uninstaller().refreshInstalledApps();
    state.uninstaller().refreshInstalledApps();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(state.uninstaller().isUninstallerLoading());
    waitUntil(state.uninstaller(), &UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    const auto& list = state.uninstaller().installedApps();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Alpha");
    EXPECT_EQ(list[0].components.size(), 1u);
}

TEST_F(UninstallerStateTest, QueueIsKeyedById) {
    AppState state;
    auto& u = state.uninstaller();
    const auto list = listed();
    EXPECT_EQ(u.uninstallQueueBytes(), 0);
    // The queue's byte total is the sum of the queued apps' totalBytes().
    u.toggleUninstall(list[0]);
    u.toggleUninstall(list[1]);
    EXPECT_EQ(u.uninstallQueueBytes(), list[0].totalBytes() + list[1].totalBytes());
    // A copy with the same id but a new name and bundle size still reads as queued, so queue
    // membership rests on id alone.
    UninstallableApp other = list[0];
    other.name = "Renamed";
    other.bundleBytes = 1;
    EXPECT_TRUE(u.isQueuedForUninstall(other));
    u.toggleUninstall(other);  // same id: takes the queued one off
    ASSERT_EQ(u.uninstallQueue().size(), 1u);
    EXPECT_EQ(u.uninstallQueue()[0].id, list[1].id);
    u.clearUninstallQueue();
    EXPECT_TRUE(u.uninstallQueue().empty());
}

TEST_F(UninstallerStateTest, ThreeAppsOneBundleFailingKeepsItsData) {
    AppState state;
    auto& u = state.uninstaller();
    const auto list = listed();
    for (const char* name : {"Alpha", "Beta", "Gamma"}) u.toggleUninstall(named(list, name));
    // Beta's bundle is gone by the time it is moved: its move fails, its data must stay.
    fs::remove(apps / "Apps/Beta.AppImage");

    std::vector<double> progress;
    std::vector<QString> statuses;
    QObject::connect(&u, &UninstallerState::uninstallProgressChanged, [&] { progress.push_back(u.uninstallProgress()); });
    QObject::connect(&u, &UninstallerState::uninstallStatusChanged, [&] { statuses.push_back(*u.uninstallStatus()); });
    u.runUninstallQueue();
    // The queue empties, and no app reads as queued, as soon as the run starts, before it has
    // finished.
    EXPECT_TRUE(u.uninstallQueue().empty());
    for (const auto& a : list) EXPECT_FALSE(u.isQueuedForUninstall(a));
    waitForRun(state);

    // With three apps, progress moves by a third as each app is reached: 0 while preparing, 0 at
    // Alpha, 1/3 at Beta, 2/3 at Gamma, and 1 at the end.
    EXPECT_EQ(progress, (std::vector<double>{0, 0, 1.0 / 3, 2.0 / 3, 1}));
    ASSERT_EQ(statuses.size(), 5u);
    EXPECT_EQ(std::vector<QString>(statuses.begin(), statuses.begin() + 4),
              (std::vector<QString>{QStringLiteral("Preparing uninstall…"), QStringLiteral("Uninstalling Alpha…"),
                                    QStringLiteral("Uninstalling Beta…"), QStringLiteral("Uninstalling Gamma…")}));
    // Beta is counted out and named, with why and what became of its data.
    EXPECT_TRUE(statuses[4].startsWith(QStringLiteral("Uninstalled 2 apps. Not moved: Beta (")));
    EXPECT_TRUE(statuses[4].endsWith(QStringLiteral("; its data was kept).")));
    EXPECT_FALSE(fs::exists(apps / "Apps/Alpha.AppImage"));
    EXPECT_FALSE(fs::exists(home.home() + "/.cache/Alpha"));
    EXPECT_TRUE(fs::exists(home.home() + "/.cache/Beta/data"));
    EXPECT_FALSE(fs::exists(home.home() + "/.cache/Gamma"));
    EXPECT_EQ(trashed(), 4u);  // two bundles and their two leftovers
    EXPECT_FALSE(state.isScanning());  // no root: nothing to rescan
}

TEST_F(UninstallerStateTest, EveryMergedCopyMovesBeforeTheData) {
    TempDir second;
    second.writeFile("Apps/Alpha.AppImage", std::string(500, 'y'));
    // The same bundle name in two folders is merged into one app holding two bundles.
    const auto list = AppUninstaller::scanApplications({apps / "Apps", second / "Apps"}, home.home());
    const UninstallableApp& alpha = named(list, "Alpha");
    ASSERT_EQ(alpha.bundles.size(), 2u);
    AppState state;
    state.uninstaller().toggleUninstall(alpha);
    state.uninstaller().runUninstallQueue();
    waitForRun(state);
    // Both copies and then the cache move, and the merged app counts once.
    EXPECT_EQ(state.uninstaller().uninstallStatus(), QStringLiteral("Uninstalled 1 app."));
    EXPECT_FALSE(fs::exists(apps / "Apps/Alpha.AppImage"));
    EXPECT_FALSE(fs::exists(second / "Apps/Alpha.AppImage"));
    EXPECT_FALSE(fs::exists(home.home() + "/.cache/Alpha"));
}

TEST_F(UninstallerStateTest, EmptyRunRescansAndASecondRunDuringOneIsIgnored) {
    AppState state;
    state.startScan(apps.path());
    // A finished scan sets a root, so the run below ends by scanning it again.
    waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
    auto& u = state.uninstaller();
    // An empty queue still starts a run, which shows its first status at once.
    u.runUninstallQueue();
    EXPECT_EQ(u.uninstallStatus(), QStringLiteral("Preparing uninstall…"));
    const auto list = listed();
    u.toggleUninstall(list[0]);
    u.runUninstallQueue();  // ignored: the first run is still going
    // The app queued during the run is neither taken by it nor dropped: it stays queued and its
    // bundle stays in place.
    EXPECT_EQ(u.uninstallQueue().size(), 1u);
    // Made after both run calls, so it sees only the scan started when the run ends.
    QSignalSpy scanning(&state, &AppState::isScanningChanged);
    waitForRun(state);
    EXPECT_EQ(u.uninstallProgress(), 1);
    // An empty run still ends at progress 1, with the plural form for a zero count.
    EXPECT_EQ(u.uninstallStatus(), QStringLiteral("Uninstalled 0 apps."));
    EXPECT_EQ(u.uninstallQueue().size(), 1u);
    EXPECT_TRUE(fs::exists(list[0].bundlePath));
    EXPECT_GE(scanning.count(), 1);  // the root is scanned again
    EXPECT_TRUE(state.isScanning());
}

TEST_F(UninstallerStateTest, AScanListsAgainOnlyWhenAListExists) {
    AppState state;
    auto& u = state.uninstaller();
    u.setApplicationFolders({apps / "Apps"});
    // Each call scans the temp root and waits for that scan to end.
    auto scanned = [&] {
        state.startScan(apps.path());
        waitUntil(state, &AppState::isScanning, &AppState::isScanningChanged);
    };
    scanned();
    // No list has been loaded yet, so this scan starts no listing.
    EXPECT_FALSE(u.isUninstallerLoading());
    u.refreshInstalledApps();
    waitUntil(u, &UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    ASSERT_FALSE(u.installedApps().empty());
    scanned();
    // With a list in place, the scan clears it and lists again: empty at once, three apps once
    // loading ends.
    EXPECT_TRUE(u.isUninstallerLoading());
    EXPECT_TRUE(u.installedApps().empty());
    waitUntil(u, &UninstallerState::isUninstallerLoading, &UninstallerState::isUninstallerLoadingChanged);
    EXPECT_EQ(u.installedApps().size(), 3u);
}

// ~/.cache is swapped for a link to another folder between listing and moving: the look-alike
// behind the link stays, the bundle (still the one listed) moves, and the outcome names the rest.
TEST_F(UninstallerStateTest, ACacheFolderSwappedForALinkMovesNothingOutside) {
    TempDir outside;
    outside.writeFile("Alpha/data", "not Alpha's");
    const auto list = listed();
    AppState state;
    auto& u = state.uninstaller();
    u.toggleUninstall(named(list, "Alpha"));
    // The real cache folder is moved aside, and a link to `outside`, which holds its own
    // Alpha/data, takes its name.
    fs::rename(home.home() + "/.cache", home.home() + "/cache-before");
    ASSERT_EQ(::symlink(outside.path().c_str(), (home.home() + "/.cache").c_str()), 0);
    u.runUninstallQueue();
    waitForRun(state);
    // Neither the look-alike behind the link nor the renamed original moves. The app still counts
    // as uninstalled because its bundle moved; a leftover that stays does not undo the app.
    EXPECT_TRUE(fs::exists(outside / "Alpha/data"));
    EXPECT_TRUE(fs::exists(home.home() + "/cache-before/Alpha/data"));
    EXPECT_FALSE(fs::exists(apps / "Apps/Alpha.AppImage"));
    EXPECT_EQ(u.uninstallStatus(),
              QStringLiteral("Uninstalled 1 app. Not moved: Alpha’s Caches (it is no longer the item that was scanned)."));
}

// A mount made inside a leftover after listing: the application goes, the leftover stays where it
// is and is named with the mount point, the mounted files intact.
TEST_F(UninstallerStateTest, ALeftoverHoldingAMountStaysAndIsNamed) {
    // Skips where the test cannot make private mounts.
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir volume;
    volume.writeFile("kept.txt", "the volume's own");
    const std::string at = home.root().makeDir("home/.cache/Alpha/mounted");
    // Listed before the mount, so the listing saw an ordinary folder.
    const auto list = listed();
    kestrova::test::ScopedBindMount bind(volume.path(), at);
    ASSERT_TRUE(bind.mounted()) << bind.why();
    // The closing text names the resolved path, so the expected text is built from the canonical
    // form.
    const std::string mountPoint = fs::canonical(at).string();
    AppState state;
    state.uninstaller().toggleUninstall(named(list, "Alpha"));
    state.uninstaller().runUninstallQueue();
    waitForRun(state);
    EXPECT_EQ(state.uninstaller().uninstallStatus(),
              QStringLiteral("Uninstalled 1 app. Not moved: Alpha’s Caches (it holds a mounted volume at ") +
                  QString::fromStdString(mountPoint) + QStringLiteral(")."));
    EXPECT_FALSE(fs::exists(apps / "Apps/Alpha.AppImage"));
    // Only the bundle reaches the Trash; the cache holding the mount stays.
    EXPECT_EQ(trashed(), 1u);
    EXPECT_EQ(kestrova::test::readAll(at + "/kept.txt"), "the volume's own");
}

// One copy is replaced by another file of its name after listing: the other copy moves and the
// app counts, the replaced file stays and is named, and the data stays with it.
TEST_F(UninstallerStateTest, ACopyReplacedSinceListingStaysAndIsNamed) {
    TempDir second;
    second.writeFile("Apps/Alpha.AppImage", std::string(500, 'y'));
    const auto list = AppUninstaller::scanApplications({apps / "Apps", second / "Apps"}, home.home());
    // Written before the listed file goes, so it cannot take over its inode number.
    second.writeFile("Apps/new", "someone else's file");
    // The rename puts a different file under the listed copy's name.
    fs::rename(second / "Apps/new", second / "Apps/Alpha.AppImage");
    AppState state;
    state.uninstaller().toggleUninstall(named(list, "Alpha"));
    state.uninstaller().runUninstallQueue();
    waitForRun(state);
    // The first copy moves and the app counts, but with a copy left behind the data is kept, and
    // the text says so.
    EXPECT_EQ(state.uninstaller().uninstallStatus(),
              QStringLiteral("Uninstalled 1 app. Not moved: Alpha (it is no longer the item that was scanned; its data was kept)."));
    EXPECT_FALSE(fs::exists(apps / "Apps/Alpha.AppImage"));
    EXPECT_TRUE(fs::exists(second / "Apps/Alpha.AppImage"));
    EXPECT_TRUE(fs::exists(home.home() + "/.cache/Alpha/data"));
}

// finishText is static, so it is checked without a run. The word is singular only at 1, up to
// three reasons are joined by semicolons, and the rest are counted: here 5 - 3 = 2 more.
TEST(UninstallerFinishText, NamesThreeAndCountsTheRest) {
    EXPECT_EQ(UninstallerState::finishText(0, {}), QStringLiteral("Uninstalled 0 apps."));
    EXPECT_EQ(UninstallerState::finishText(1, {"A (x)"}), QStringLiteral("Uninstalled 1 app. Not moved: A (x)."));
    EXPECT_EQ(UninstallerState::finishText(2, {"A (x)", "B (y)", "C (z)", "D (w)", "E (v)"}),
              QStringLiteral("Uninstalled 2 apps. Not moved: A (x); B (y); C (z) and 2 more."));
}
