// What the application state keeps when the home's disk is full to the last byte.

#include "core/snapshots/SnapshotStore.h"
#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/StateWaits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Name and tag are the same text, with a green tag and no conditions; the rule is later compared
// by value with what loads.
TagRule ruleNamed(const std::string& name) {
    return TagRule {.name = name, .tagName = name, .tagColor = TagColor::green, .conditions = {}};
}

// A set of file names, so before and after can be compared regardless of listing order.
std::set<std::string> snapshotFiles() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(SnapshotStore::snapshotsDirectory()))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

// With room on the disk, a light theme, one tag rule and one snapshot are stored; with the disk
// full, each kind of change is tried in a fresh state and must report its failure; after freeing
// space, the first values must be what loads.
TEST_F(AppStateTest, AFullDiskKeepsTheSettingsTagRulesAndSnapshotsThereWereAndSaysSo) {
    // A 1 MiB disk mounted as the private HOME, so filling it takes little space.
    FullDisk disk(home.home(), 1024 * 1024);
    KESTROVA_SKIP_UNLESS_MOUNTED(disk);
    data.writeFile("big", std::string(70000, 'x'));
    const TagRule kept = ruleNamed("Kept");
    std::set<std::string> snapshotsBefore;
    {
        AppState state;
        state.setTheme(AppTheme::light);
        state.tags().addTagRule(kept);
        scan(state, data.path());
        state.snapshots().saveCurrentSnapshot();
        waitUntilIdle(state.snapshots());
        waitForSettings(state);
        ASSERT_FALSE(state.flashMessage()) << state.flashMessage()->toStdString();
        snapshotsBefore = snapshotFiles();
        ASSERT_EQ(snapshotsBefore.size(), 1u);
    }
    const std::string settingsBefore = readAll(settingsFile());
    ASSERT_TRUE(disk.fill());

    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The expected reason comes from strerror(ENOSPC), so the test matches the system's own
    // wording for a full disk.
    const QString unsaved = "Settings could not be saved to " + SettingsStore::defaultPath() + ": " + noSpace +
                            ". Changes last until you quit.";
    {
        AppState state;
        state.setTheme(AppTheme::dark);
        // The change holds in memory for this run even though it cannot be saved.
        EXPECT_EQ(state.theme(), AppTheme::dark);  // for this run
        waitForSettings(state);
        EXPECT_EQ(state.flashMessage(), unsaved);
    }
    {
        AppState state;
        state.tags().addTagRule(ruleNamed("Lost"));
        waitForSettings(state);
        EXPECT_EQ(state.flashMessage(), unsaved);
    }
    {
        AppState state;
        scan(state, data.path());
        state.snapshots().saveCurrentSnapshot();
        waitUntilIdle(state.snapshots());
        EXPECT_EQ(state.flashMessage(), "Couldn't save the snapshot: " + noSpace);
    }
    // Failed saves must leave the settings file byte for byte as it was.
    EXPECT_EQ(readAll(settingsFile()), settingsBefore);
    EXPECT_EQ(snapshotFiles(), snapshotsBefore);

    disk.free();
    AppState state;
    EXPECT_EQ(state.theme(), AppTheme::light);
    EXPECT_EQ(state.tags().tagRules(), std::vector<TagRule> {kept});
    state.snapshots().loadSnapshots();
    waitUntilIdle(state.snapshots());
    ASSERT_EQ(state.snapshots().snapshots().size(), 1u);
    EXPECT_EQ(state.snapshots().snapshots()[0].rootPath, data.path());
    // The failed snapshot save must leave no extra file next to the existing one.
    EXPECT_EQ(snapshotFiles(), snapshotsBefore);  // no empty one beside it
}
