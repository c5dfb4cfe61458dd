/*
 * Exercises AppState end to end: settings loading and saving, scans and their cancellation, focus
 * and selection, staging for the Trash, the Trash move, and the flash banner. Each test gets its
 * own ScopedHome and TempDir from the fixture, so settings, the Trash and snapshots live under a
 * per-test home. Test folders are built with TempDir, scanned through the state, and tree nodes
 * are then found by name with child(). Asynchronous work is driven by spinning the Qt event loop
 * in QSignalSpy::wait inside loops that re-check the state's busy flags.
 */
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "platform/Trash.h"
#include "support/AccessGate.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

// A file that cannot be opened gives an empty string, because the failed stream yields no
// characters.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The path is asked of SettingsStore on every call, so it follows the home the fixture has set.
std::string settingsFile() {
    return SettingsStore::defaultPath().toStdString();
}

void writeSettings(const std::string& json) {
    // Under a fresh home the folder does not exist yet, and the ofstream would fail without it.
    std::filesystem::create_directories(std::filesystem::path(settingsFile()).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any AppState reads the file.
    std::ofstream(settingsFile(), std::ios::binary) << json;
}

// Waits (on the state's signals) until the running scan has been applied.
void waitForScan(AppState& state) {
    // Checks the flag before waiting, so a scan that has already finished returns at once; after
    // each change signal the flag is checked again.
    while (state.isScanning()) {
        QSignalSpy spy(&state, &AppState::isScanningChanged);
        // ASSERT in a void helper returns only from the helper, so on a timeout the calling test
        // goes on and fails later checks.
        ASSERT_TRUE(spy.wait(20000)) << "scan did not finish";
    }
}

void waitForTrash(AppState& state) {
    // The same loop as waitForScan, on the Trash move's busy flag.
    while (state.isTrashingStaged()) {
        QSignalSpy spy(&state, &AppState::isTrashingStagedChanged);
        ASSERT_TRUE(spy.wait(20000)) << "move to the Trash did not finish";
    }
}

// Sets an environment variable for the lifetime of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::string& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~EnvOverride() {
        // A variable that was unset before is unset again, not left set to an empty value.
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    // Copies are deleted so one variable is never restored twice.
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    // Only the pointer is kept; callers pass string literals that outlive the object.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Searches only the direct children, by exact name, and gives nullptr when none matches; tests
// that go on to use the result check it with ASSERT_TRUE.
FileNode* child(FileNode* n, std::string_view name) {
    for (auto* c : n->children())
        if (c->name() == name) return c;
    return nullptr;
}

class AppStateTest : public ::testing::Test {
protected:
    ScopedHome home;
    TempDir data;
};

}  // namespace

// A non-default palette is set first, so the check on NodeColors proves the constructor puts its
// own palette into the shared setting.
TEST_F(AppStateTest, EmptySettingsGiveDefaultsAndWriteNothing) {
    NodeColors::setActivePalette(AppPalette::forest);
    AppState state;
    EXPECT_EQ(state.theme(), AppTheme::dark);
    EXPECT_EQ(state.accent(), AccentChoice::blue);
    EXPECT_EQ(state.palette(), AppPalette::slate);
    EXPECT_EQ(NodeColors::activePalette(), AppPalette::slate);
    EXPECT_EQ(state.sizeMode(), SizeMode::disk);
    EXPECT_FALSE(state.inspectorVisible());
    EXPECT_EQ(state.bloatFilters(), AppState::defaultBloatFilters());
    EXPECT_EQ(state.section(), AppSection::analysis);
    EXPECT_EQ(state.visualizer(), VisualizerType::treemap);
    // With no file to read, the defaults are not saved, so no file appears.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(AppStateTest, MistypedOrUnknownSettingsFallBackAndStayUntouched) {
    // Every value here is wrongly spelled or typed except the accent, and the filter map holds one
    // unknown key. Theme is checked against dark, which is also the default, so that check passes
    // whether or not "Dark" is read.
    const std::string stored = R"({"quillMoss.theme":"Dark","quillMoss.accent":"purple","quillMoss.palette":"Ocean",)"
                               R"("quillMoss.sizeMode":"Logical","quillMoss.inspectorVisible":"true",)"
                               R"("quillMoss.bloatFilters":{"Xcode":false,"Nope":false,"Caches":true}})";
    writeSettings(stored);
    {
        AppState state;
        EXPECT_EQ(state.theme(), AppTheme::dark);
        EXPECT_EQ(state.accent(), AccentChoice::purple);
        // "Ocean", "Logical" and the string "true" are all rejected, so palette, size mode and
        // inspector keep their defaults.
        EXPECT_EQ(state.palette(), AppPalette::slate);
        EXPECT_EQ(state.sizeMode(), SizeMode::disk);
        EXPECT_FALSE(state.inspectorVisible());
        auto expected = AppState::defaultBloatFilters();
        expected["Xcode"] = false;
        EXPECT_EQ(state.bloatFilters(), expected);  // the unknown key is gone
    }
    // After the state is gone the file is byte for byte what was written: loading never rewrites
    // it, even when it dropped values.
    EXPECT_EQ(readFile(settingsFile()), stored);

    // One non-bool value in the filter map discards the whole map, the valid Xcode entry too,
    // while the correctly spelled size mode is still read.
    writeSettings(R"({"quillMoss.bloatFilters":{"Xcode":false,"Caches":"no"},"quillMoss.sizeMode":"logical"})");
    AppState state;
    EXPECT_EQ(state.bloatFilters(), AppState::defaultBloatFilters());
    EXPECT_EQ(state.sizeMode(), SizeMode::logical);
}

TEST_F(AppStateTest, GarbageSettingsFileIsNotRewrittenUntilASettingChanges) {
    const std::string garbage = "\x01{not json at all";
    writeSettings(garbage);
    {
        AppState state;
        EXPECT_EQ(state.theme(), AppTheme::dark);
    }
    // Loading an unreadable file leaves it as it was.
    EXPECT_EQ(readFile(settingsFile()), garbage);
    AppState state;
    // The first change saves: the unreadable file is kept aside under the ".broken-1" name, a new
    // file is written, and the banner says so.
    state.setTheme(AppTheme::light);
    EXPECT_NE(readFile(settingsFile()), garbage);
    const std::string aside = settingsFile() + ".broken-1";
    EXPECT_EQ(readFile(aside), garbage);
    EXPECT_EQ(state.flashMessage(), "The settings file could not be read. It was kept as " +
                                        QString::fromStdString(aside) + " and a new one was started.");
}

TEST_F(AppStateTest, ASettingThatCannotBeSavedIsSaidOnceUntilSavingWorksAgain) {
    // A file where the settings folder should be: no write can succeed, whoever runs the test.
    const std::string config = home.home() + "/.config";
    // A plain file in place of ~/.config makes creating the settings folder fail whatever the
    // permissions of the user running the test.
    std::filesystem::remove_all(config);
    home.root().writeFile("home/.config", "in the way");
    const QString said = "Settings could not be saved to " + SettingsStore::defaultPath() + ". Changes last until you quit.";

    AppState state;
    state.setTheme(AppTheme::light);
    EXPECT_EQ(state.theme(), AppTheme::light);  // the change holds for this run
    EXPECT_EQ(state.flashMessage(), said);
    state.dismissFlash();
    state.setAccent(AccentChoice::green);
    state.setInspectorVisible(true);
    // Later failing saves stay silent after the first message was dismissed.
    EXPECT_FALSE(state.flashMessage());  // said once, not at every change

    // Once the blocking file is gone the next save succeeds silently, and a new AppState reading
    // teal back proves it was written.
    std::filesystem::remove(config);
    state.setAccent(AccentChoice::teal);
    EXPECT_FALSE(state.flashMessage());
    EXPECT_EQ(AppState().accent(), AccentChoice::teal);

    // Blocking again after a successful save brings the message back on the next change: success
    // resets the once-only rule.
    std::filesystem::remove_all(config);
    home.root().writeFile("home/.config", "in the way");
    state.setTheme(AppTheme::dark);
    EXPECT_EQ(state.flashMessage(), said);
}

TEST_F(AppStateTest, SettingsPersistAndNotifyOnEveryAssignment) {
    {
        AppState state;
        QSignalSpy themes(&state, &AppState::themeChanged);
        state.setTheme(AppTheme::light);
        // Assigning the same value a second time still emits and saves; the count of 2 proves
        // setters do not skip unchanged values.
        state.setTheme(AppTheme::light);
        EXPECT_EQ(themes.count(), 2);
        state.setAccent(AccentChoice::green);
        state.setPalette(AppPalette::forest);
        EXPECT_EQ(NodeColors::activePalette(), AppPalette::forest);
        state.setSizeMode(SizeMode::logical);
        state.setInspectorVisible(true);
        auto filters = state.bloatFilters();
        filters["Xcode"] = false;
        filters["Caches"] = false;
        state.setBloatFilters(filters);
        // The two disabled filter names appear in sorted order, joined by '|', in front of "-0-0".
        EXPECT_EQ(state.disabledBloatKey(), "Caches|Xcode-0-0");
    }
    // The shared palette is reset before loading, so the check below proves loading puts the
    // stored palette back into NodeColors.
    NodeColors::setActivePalette(AppPalette::slate);
    AppState state;
    EXPECT_EQ(state.theme(), AppTheme::light);
    EXPECT_EQ(state.accent(), AccentChoice::green);
    EXPECT_EQ(state.palette(), AppPalette::forest);
    EXPECT_EQ(NodeColors::activePalette(), AppPalette::forest);
    EXPECT_EQ(state.sizeMode(), SizeMode::logical);
    EXPECT_TRUE(state.inspectorVisible());
    EXPECT_EQ(state.disabledBloat(), (std::set<std::string, std::less<>>{"Caches", "Xcode"}));
    // Restored so later tests start with the default palette.
    NodeColors::setActivePalette(AppPalette::slate);
}

TEST_F(AppStateTest, ScanSucceedsWithTotalsSelectionFocusAndIndex) {
    // Three files of 5, 3 and 1 bytes, giving 9 bytes, in three folders: the root, a and a/b.
    data.writeFile("a/one", "12345");
    data.writeFile("a/b/two", "123");
    data.writeFile("three", "1");
    AppState state;
    QSignalSpy progress(&state, &AppState::progressChanged);
    state.startScan(data.path());
    EXPECT_TRUE(state.isScanning());
    EXPECT_FALSE(state.hasScan());
    // If this second start were taken, the root path checked below would be "/".
    state.startScan("/");  // ignored while a scan runs
    waitForScan(state);

    ASSERT_TRUE(state.hasScan());
    FileNode* root = state.rootNode();
    EXPECT_EQ(root->path(), data.path());
    EXPECT_EQ(state.selectedNode(), root);
    EXPECT_EQ(state.focusNode(), root);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(state.progress()->filesScanned, 3);
    EXPECT_EQ(state.progress()->directoriesScanned, 3);  // the root counts now
    EXPECT_EQ(state.progress()->bytesSeen, 9);
    EXPECT_EQ(state.progress()->currentPath, "");
    EXPECT_FALSE(state.errorMessage());
    EXPECT_GE(progress.count(), 2);

    // Six nodes, three folders and three files, with ids 0 to 5 and no gaps; node() maps each id
    // back to its node.
    EXPECT_EQ(state.nodesByID().size(), 6u);
    for (size_t id = 0; id < state.nodesByID().size(); ++id) EXPECT_EQ(state.node(int64_t(id))->id(), int64_t(id));
    // An id outside the index gives nullptr.
    EXPECT_EQ(state.node(99), nullptr);

    // Late events change nothing: the totals stay.
    QCoreApplication::processEvents();
    EXPECT_EQ(state.progress()->directoriesScanned, 3);

    // The old tree and its index are dropped at once, before the new walk ends.
    state.rescan();
    EXPECT_TRUE(state.isScanning());
    EXPECT_FALSE(state.hasScan());
    EXPECT_TRUE(state.nodesByID().empty());
    waitForScan(state);
    EXPECT_TRUE(state.hasScan());
}

TEST_F(AppStateTest, ScanFailuresAndCancellation) {
    std::string file = data.writeFile("plain", "x");
    AppState state;
    // Scanning a regular file fails with "Not a directory: " and the path.
    state.startScan(file);
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    ASSERT_TRUE(state.errorMessage());
    EXPECT_EQ(state.errorMessage()->toStdString(), "Not a directory: " + file);

    state.startScan(data.path());
    EXPECT_FALSE(state.errorMessage());  // cleared by the start
    state.cancelScan();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());  // a cancelled scan is silent

    // A cancel given while the scan still shows wins over a result already on its way: the
    // walk has ended and its result waits for the event loop when the cancel comes.
    state.startScan(data.path());
    // Waiting on the pool lets the walk finish on its worker, so its result is queued but not yet
    // handled when the cancel comes; pool() is reached through the ToolHost base.
    static_cast<ToolHost&>(state).pool().waitForDone();
    state.cancelScan();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());

    // None of the scans above ended with a result, so there is no root to scan again.
    state.rescan();  // no root: nothing
    EXPECT_FALSE(state.isScanning());
    state.startScan(data.path());  // the flag is cleared again
    waitForScan(state);
    EXPECT_TRUE(state.hasScan());
}

TEST_F(AppStateTest, CancelledScanKeepsTheLastCountersReceived) {
    // The root holds two files of 5 and 3 bytes; b/ holds 7 and 2 more bytes that are not reached
    // while the gate holds.
    data.writeFile("one", "12345");
    data.writeFile("two", "123");
    data.writeFile("b/three", "1234567");
    data.writeFile("b/c/four", "12");
    // The walk is held on its way into b/, after the root's own files were counted and reported.
    test::AccessGate gate(data / "b", test::AccessGate::Access::open);
    // The test is skipped where the gate cannot be put in place.
    if (!gate.available()) GTEST_SKIP() << gate.reason();

    AppState state;
    state.startScan(data.path());
    // Waits until the counters show at least one file, that is until the root's files have been
    // reported.
    while (!state.progress() || state.progress()->filesScanned == 0) {
        QSignalSpy spy(&state, &AppState::progressChanged);
        ASSERT_TRUE(spy.wait(20000)) << "no counters came before the walk reached b/";
    }
    const ScanProgress reported = *state.progress();
    EXPECT_EQ(reported.filesScanned, 2);
    EXPECT_EQ(reported.bytesSeen, 8);

    state.cancelScan();
    // The gate is released only after the cancel, so the held walk sees the cancel as soon as it
    // goes on.
    gate.release();
    waitForScan(state);
    EXPECT_FALSE(state.hasScan());
    EXPECT_FALSE(state.errorMessage());
    ASSERT_TRUE(state.progress());
    // The result equals the copy taken above: neither reset nor grown by b/'s 9 bytes.
    EXPECT_EQ(*state.progress(), reported);  // neither cleared nor the whole tree's totals
}

TEST_F(AppStateTest, PickFolderScansTheChoiceAndCancelChangesNothing) {
    data.writeFile("f", "1");
    AppState state;
    state.setSection(AppSection::monitor);
    std::optional<std::string> choice;
    // The chooser stands in for the folder dialog; nullopt means nothing was chosen.
    state.setFolderChooser([&] { return choice; });
    state.pickFolder();
    // With nothing chosen, the section stays monitor and no scan starts.
    EXPECT_EQ(state.section(), AppSection::monitor);
    EXPECT_FALSE(state.isScanning());
    choice = data.path();
    state.pickFolder();
    // A chosen folder switches to the analysis section and starts scanning it.
    EXPECT_EQ(state.section(), AppSection::analysis);
    EXPECT_TRUE(state.isScanning());
    waitForScan(state);
}

TEST_F(AppStateTest, NavigationRules) {
    data.writeFile("dir/file", "1");
    AppState state;
    // Without a scan there is no focus, and going up keeps it null.
    state.focusUp();
    EXPECT_EQ(state.focusNode(), nullptr);

    state.startScan(data.path());
    waitForScan(state);
    FileNode* root = state.rootNode();
    FileNode* dir = child(root, "dir");
    FileNode* file = child(dir, "file");
    // Focusing a node also selects it.
    state.focus(file);
    EXPECT_EQ(state.focusNode(), file);
    EXPECT_EQ(state.selectedNode(), file);
    // Going up focuses the parent and clears the selection.
    state.focusUp();
    EXPECT_EQ(state.focusNode(), dir);
    EXPECT_EQ(state.selectedNode(), nullptr);
    state.focusUp();
    // From dir one step reaches the root, and the root has no parent, so the next step stays
    // there.
    state.focusUp();
    EXPECT_EQ(state.focusNode(), root);
    state.select(dir);
    state.select(nullptr);
    EXPECT_EQ(state.selectedNode(), nullptr);
    // With no filter disabled the key is just "-0-0".
    EXPECT_EQ(state.disabledBloatKey(), "-0-0");

    state.setSection(AppSection::duplicates);
    state.openSettings();
    // A second open does not overwrite the remembered section with settings itself.
    state.openSettings();
    EXPECT_EQ(state.sectionBeforeSettings(), AppSection::duplicates);
    state.closeSettings();
    EXPECT_EQ(state.section(), AppSection::duplicates);
    // A second close goes to analysis, not back to duplicates again.
    state.closeSettings();
    EXPECT_EQ(state.section(), AppSection::analysis);
}

TEST_F(AppStateTest, StagingRules) {
    // Sizes 100 and 50, so staging both gives 150.
    data.writeFile("big", std::string(100, 'x'));
    data.writeFile("dir/inner", std::string(50, 'x'));
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* root = state.rootNode();
    FileNode* big = child(root, "big");
    FileNode* dir = child(root, "dir");

    // Right after a scan the root is selected, and staging the selection skips the root; with
    // nothing selected it stages nothing either.
    state.stageSelection();  // the root is selected: nothing
    EXPECT_TRUE(state.stagedNodes().empty());
    state.select(nullptr);
    state.stageSelection();
    EXPECT_TRUE(state.stagedNodes().empty());

    state.toggleStaged(big);
    state.toggleStaged(dir);
    EXPECT_TRUE(big->isStagedForTrash());
    EXPECT_EQ(state.stagedSpace(), 150);
    state.toggleStaged(big);
    EXPECT_FALSE(big->isStagedForTrash());
    ASSERT_EQ(state.stagedNodes().size(), 1u);

    // Unstaging a node that is not staged leaves the list as it is.
    state.unstage(big);  // not staged: the list stays
    EXPECT_EQ(state.stagedNodes().size(), 1u);

    // A synthetic item with the same id as a tree node is removed together with it. Being the
    // same folder, it adds nothing to the total.
    auto synthetic = ScanTree::makeStagedItem("cache", data / "dir", 7);
    state.toggleStaged(NodeRef{synthetic, synthetic->root()});
    EXPECT_EQ(state.stagedNodes().size(), 2u);
    EXPECT_EQ(state.stagedSpace(), 50);
    state.unstage(dir);
    EXPECT_EQ(state.stagedNodes().size(), synthetic->root()->id() == dir->id() ? 0u : 1u);

    // toggleStaged stages the root directly, unlike stageSelection.
    state.toggleStaged(root);  // callers that may stage the root can
    EXPECT_TRUE(root->isStagedForTrash());

    state.startScan(data.path());
    // Starting a scan empties the staged list at once.
    EXPECT_TRUE(state.stagedNodes().empty());
    waitForScan(state);
}

TEST_F(AppStateTest, AHardLinkCountedElsewhereFreesNothingWhenStaged) {
    const std::string original = data.writeFile("a/first", std::string(1000, 'x'));
    data.makeDir("b");
    // b/second is a hard link to a/first, so the scan counts its 1000 bytes once and sees two
    // files.
    ASSERT_EQ(::link(original.c_str(), (data / "b/second").c_str()), 0);
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* root = state.rootNode();
    ASSERT_TRUE(root);
    ASSERT_TRUE(state.progress());
    EXPECT_EQ(state.progress()->bytesSeen, 1000);
    EXPECT_EQ(state.progress()->filesScanned, 2);

    struct Case {
        const char* folder;
        const char* file;
        int64_t freed;
    } cases[] = {{"a", "first", 1000}, {"b", "second", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FileNode* folder = child(root, c.folder);
        ASSERT_TRUE(folder);
        for (FileNode* node : {folder, child(folder, c.file)}) {
            ASSERT_TRUE(node);
            state.toggleStaged(node);
            EXPECT_EQ(state.stagedSpace(), c.freed) << node->name();
            // Toggling again unstages, so each case starts from an empty list.
            state.toggleStaged(node);
        }
    }
}

TEST_F(AppStateTest, HomeAndItsAncestorsAreNeverStaged) {
    home.root().writeFile("home/file", "x");
    AppState state;
    // Scans the home folder itself, so the scan root is the home.
    state.scanHome();
    waitForScan(state);
    ASSERT_TRUE(state.hasScan());
    state.toggleStaged(state.rootNode());
    EXPECT_TRUE(state.stagedNodes().empty());
    // Refusing the home folder shows a banner.
    EXPECT_TRUE(state.flashMessage());
    auto above = ScanTree::makeStagedItem("above", home.root().path(), 1);
    // The home's parent and "/" are refused as well.
    state.toggleStaged(NodeRef{above, above->root()});
    auto slash = ScanTree::makeStagedItem("root", "/", 1);
    state.toggleStaged(NodeRef{slash, slash->root()});
    EXPECT_TRUE(state.stagedNodes().empty());
}

TEST_F(AppStateTest, MoveToTrashCountsOnlyWhatMovedAndRescans) {
    data.writeFile("one", "1");
    data.writeFile("two", "22");
    data.writeFile("three", "333");
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* root = state.rootNode();
    for (auto name : {"one", "two", "three"}) state.toggleStaged(child(root, name));
    // "two" is staged but removed from disk before the move, so one of three items fails.
    std::filesystem::remove(data / "two");  // vanished before the move

    std::vector<double> fractions;
    std::vector<QString> texts;
    // Every value and text is recorded to check the order in which they change.
    QObject::connect(&state, &AppState::trashProgressChanged, [&] { fractions.push_back(state.trashProgress()); });
    QObject::connect(&state, &AppState::trashStatusChanged, [&] { texts.push_back(state.trashStatus().value_or("")); });
    state.sendStagedToTrash();
    // The staged list is emptied as soon as the move starts.
    EXPECT_TRUE(state.stagedNodes().empty());
    state.sendStagedToTrash();  // ignored while the first run moves
    waitForTrash(state);

    // One step per item tried, the failed one included: 0, then 1/3, 2/3 and 1.
    EXPECT_EQ(fractions, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
    const QString outcome = "Moved 2 items to Trash. 1 item could not be moved. Cannot move " +
                            QString::fromStdString(data / "two") + " to the Trash: No such file or directory.";
    EXPECT_EQ(texts, (std::vector<QString>{"Moving 3 items to Trash…", "Moving 1 of 3 to Trash…", "Moving 2 of 3 to Trash…",
                                           "Moving 3 of 3 to Trash…", outcome}));
    // The rescan takes the Cleanup screen away at once: the banner carries the outcome.
    EXPECT_EQ(state.flashMessage(), outcome);
    EXPECT_TRUE(state.trashStatusIsFailure());
    EXPECT_TRUE(state.isScanning());  // the rescan of the root
    waitForScan(state);
    // After the rescan the root is empty: "one" and "three" are in the Trash and "two" was already
    // gone.
    EXPECT_EQ(state.rootNode()->children().size(), 0u);
    // The Trash follows the freedesktop layout under the home: moved items in files/, and a
    // .trashinfo per item in info/.
    const std::string trash = home.home() + "/.local/share/Trash";
    EXPECT_TRUE(std::filesystem::exists(trash + "/files/one"));
    EXPECT_TRUE(std::filesystem::exists(trash + "/info/three.trashinfo"));

    // An empty list still runs a move, with texts for 0 items and progress left at 0.
    state.sendStagedToTrash();  // an empty list
    EXPECT_EQ(state.trashStatus(), "Moving 0 items to Trash…");
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 0 items to Trash.");
    EXPECT_EQ(state.trashProgress(), 0);
    waitForScan(state);
}

// A folder staged together with items inside it takes them along: each of them left the disk
// and counts as moved, whether it was staged before or after the folder.
TEST_F(AppStateTest, ItemsInsideAStagedFolderMoveWithItAndCountAsMoved) {
    data.writeFile("cache/pip/wheel", "1");
    data.writeFile("cache/thumbnails/large/a.png", "22");
    data.writeFile("cache/mesa/index", "333");
    data.writeFile("other.log", "4444");
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* root = state.rootNode();
    FileNode* cache = child(root, "cache");
    // pip is moved on its own, so it ends at the top of the Trash.
    state.toggleStaged(child(cache, "pip"));  // staged before the folder that holds it
    state.toggleStaged(cache);
    // large and mesa are inside cache, which is staged, so they leave with it and still count as
    // moved: five items in all.
    state.toggleStaged(child(child(cache, "thumbnails"), "large"));
    state.toggleStaged(child(cache, "mesa"));
    state.toggleStaged(child(root, "other.log"));

    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 5 items to Trash.");
    EXPECT_FALSE(state.trashStatusIsFailure());
    EXPECT_EQ(state.flashMessage(), "Moved 5 items to Trash.");
    EXPECT_FALSE(state.flashIsFailure());
    EXPECT_FALSE(std::filesystem::exists(data / "cache"));
    EXPECT_FALSE(std::filesystem::exists(data / "other.log"));
    const std::string trash = home.home() + "/.local/share/Trash/files";
    EXPECT_TRUE(std::filesystem::exists(trash + "/pip/wheel"));
    // Items staged after the folder are found inside the moved folder, not as separate Trash
    // entries.
    EXPECT_TRUE(std::filesystem::exists(trash + "/cache/thumbnails/large/a.png"));
    EXPECT_TRUE(std::filesystem::exists(trash + "/cache/mesa/index"));
    waitForScan(state);
}

TEST_F(AppStateTest, AStagedItemBehindAFolderSwappedForALinkIsNotMoved) {
    data.writeFile("sub/staged.txt", "scanned");
    data.writeFile("plain.txt", "plain");
    TempDir outside;
    outside.writeFile("staged.txt", "unrelated");
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    state.toggleStaged(child(child(state.rootNode(), "sub"), "staged.txt"));
    state.toggleStaged(child(state.rootNode(), "plain.txt"));
    // After staging, sub is renamed and a link to another folder holding a file of the same name
    // takes its place; the move must refuse the item reached through the link.
    std::filesystem::rename(data / "sub", data / "sub-before");
    std::filesystem::create_directory_symlink(outside.path(), data / "sub");

    state.sendStagedToTrash();
    waitForTrash(state);
    const QString expected = "Moved 1 item to Trash. 1 item could not be moved. Cannot move " +
                             QString::fromStdString(data.path()) +
                             "/sub/staged.txt to the Trash: it is no longer the item that was scanned.";
    EXPECT_EQ(state.trashStatus(), expected);
    EXPECT_EQ(state.flashMessage(), expected);
    // Neither file was touched, while the unrelated plain.txt was moved.
    EXPECT_EQ(readFile(outside / "staged.txt"), "unrelated");
    EXPECT_EQ(readFile(data / "sub-before/staged.txt"), "scanned");
    EXPECT_FALSE(std::filesystem::exists(data / "plain.txt"));
    waitForScan(state);
}

TEST_F(AppStateTest, ANameThatIsNotUtf8MovesToTheTrash) {
    const std::string name = "odd\xFF\xFEname";
    data.writeFile(name, "x");
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    state.toggleStaged(child(state.rootNode(), name));
    state.sendStagedToTrash();
    waitForTrash(state);
    EXPECT_EQ(state.trashStatus(), "Moved 1 item to Trash.");
    EXPECT_EQ(state.flashMessage(), "Moved 1 item to Trash.");
    const std::string info = readFile(home.home() + "/.local/share/Trash/info/" + name + ".trashinfo");
    // The info file is named with the raw bytes, while its Path line holds the form from
    // Trash::encodeInfoPath.
    EXPECT_NE(info.find("Path=" + Trash::encodeInfoPath(data / name) + "\n"), std::string::npos);
    waitForScan(state);
}

TEST_F(AppStateTest, FlashBannerIsReplacedAndClearsItself) {
    AppState::Options options;
    // A 300 ms banner keeps the wait below short.
    options.flashMilliseconds = 300;
    AppState state(options);
    QSignalSpy spy(&state, &AppState::flashMessageChanged);
    state.flash("first");
    state.flash("second");
    EXPECT_EQ(state.flashMessage(), "second");
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_FALSE(state.flashMessage());
    // Replacing the banner emits again, but only one clear follows, from the last banner.
    EXPECT_EQ(spy.count(), 3);  // first, second, cleared once

    state.flash("third");
    state.dismissFlash();
    EXPECT_FALSE(state.flashMessage());
    // Dismissing when nothing is shown keeps the banner empty.
    state.dismissFlash();
    EXPECT_FALSE(state.flashMessage());
}

TEST_F(AppStateTest, RevealAndOpenSayWhenNothingAnswers) {
    // No session bus and no launcher on the PATH: no file manager or application can answer.
    EnvOverride path("PATH", data.makeDir("empty"));
    EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data / "no-bus"));
    const std::string name = "odd\xFF name";
    data.writeFile(name, "x");
    AppState state;
    state.startScan(data.path());
    waitForScan(state);
    FileNode* item = child(state.rootNode(), name);
    ASSERT_TRUE(item);
    // displayPath gives the name in the form the banner shows.
    const QString shown = AppState::displayPath(name);

    state.revealInFinder(*item);
    EXPECT_EQ(state.flashMessage(), "No file manager could show " + shown + ".");
    EXPECT_TRUE(state.flashIsFailure());  // never with the success check
    state.openInApp(*item);
    EXPECT_EQ(state.flashMessage(), "No application could open " + shown + ".");
    EXPECT_TRUE(state.flashIsFailure());
    state.flash(QStringLiteral("Done."));
    // A plain flash clears the failure look.
    EXPECT_FALSE(state.flashIsFailure());
}

TEST_F(AppStateTest, EveryFailureShowsTheFailureLookItsReasonAndStaysToBeRead) {
    home.root().writeFile("home/file", "x");
    data.writeFile("kept", "1");
    data.writeFile("gone", "22");
    AppState::Options options;
    // Settings go to a file in the data folder, away from the home's config folder.
    options.settingsPath = QString::fromStdString(data / "settings.json");
    AppState state(options);
    SnapshotsState& snapshots = state.snapshots();
    auto waitForSnapshots = [&] {
        while (snapshots.isSnapshotBusy()) {
            QSignalSpy spy(&snapshots, &SnapshotsState::isSnapshotBusyChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
    };
    // The home's Kestrova folder, used below to block snapshot saving.
    const std::string snapshotFolder = home.home() + "/.local/share/Kestrova";

    struct Case {
        const char* what;
        std::function<void()> fail;
        // Every entry is checked only to appear somewhere in the text.
        QStringList reason;  // every part the banner's text must hold
    };
    const std::vector<Case> cases = {
        {"the home folder staged",
         [&] {
             state.scanHome();
             waitForScan(state);
             state.toggleStaged(state.rootNode());
         },
         {"home folder", "can't be moved to the Trash"}},
        {"nothing of the staged items moved",
         [&] {
             state.startScan(data.path());
             waitForScan(state);
             state.toggleStaged(child(state.rootNode(), "gone"));
             std::filesystem::remove(data / "gone");
             state.sendStagedToTrash();
             waitForTrash(state);
             waitForScan(state);
         },
         {"1 item could not be moved", "No such file or directory"}},
        {"part of the staged items moved",
         [&] {
             data.writeFile("gone", "22");
             state.startScan(data.path());
             waitForScan(state);
             state.toggleStaged(child(state.rootNode(), "kept"));
             state.toggleStaged(child(state.rootNode(), "gone"));
             std::filesystem::remove(data / "gone");
             state.sendStagedToTrash();
             waitForTrash(state);
             waitForScan(state);
         },
         {"Moved 1 item to Trash.", "1 item could not be moved", "No such file or directory"}},
        {"a quick win that went away",
         [&] {
             QuickWin win;
             win.name = "Old caches";
             win.path = data / "no-such-folder";
             state.quickWins().stageQuickWin(win);
         },
         {"Old caches", "is no longer there"}},
        {"a snapshot that could not be saved",
         [&] {
             // A file where the snapshot folder's parent belongs.
             std::filesystem::create_directories(home.home() + "/.local/share");
             // A plain file where the snapshot folder belongs makes saving fail with "Not a
             // directory"; it is removed after, so the next case can save.
             std::ofstream(snapshotFolder) << "x";
             snapshots.saveCurrentSnapshot();
             waitForSnapshots();
             std::filesystem::remove(snapshotFolder);
         },
         {"Couldn't save the snapshot: ", "Not a directory"}},
        {"a snapshot that could not be deleted",
         [&] {
             snapshots.saveCurrentSnapshot();
             waitForSnapshots();
             ASSERT_EQ(snapshots.snapshots().size(), 1u);
             const ScanSnapshot listed = snapshots.snapshots()[0];
             const std::string path = SnapshotStore::snapshotsDirectory() + "/" + listed.idText() + ".json";
             // Copying and renaming over the original puts a different file at the same path, so
             // the delete sees that another file has taken its place.
             std::filesystem::copy_file(path, path + ".new");
             std::filesystem::rename(path + ".new", path);
             snapshots.deleteSnapshot(listed);
             waitForSnapshots();
             // The snapshot is still there, so it stays listed.
             ASSERT_EQ(snapshots.snapshots().size(), 1u);
             EXPECT_EQ(snapshots.snapshots()[0].id, listed.id);
         },
         {"Couldn't move the snapshot to the Trash: ", "another file has taken its place"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain banner first, so each case starts without the failure look and with the normal
        // duration.
        state.flash(QStringLiteral("Ready."));
        EXPECT_EQ(state.flashDuration(), options.flashMilliseconds);
        c.fail();
        ASSERT_TRUE(state.flashMessage());
        const QString text = *state.flashMessage();
        EXPECT_TRUE(state.flashIsFailure()) << text.toStdString();
        for (const QString& part : c.reason) EXPECT_TRUE(text.contains(part)) << text.toStdString();
        // A failure banner stays at least three times as long as a plain one.
        EXPECT_GE(state.flashDuration(), 3 * options.flashMilliseconds) << text.toStdString();
    }
}
