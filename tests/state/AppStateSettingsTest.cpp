// How the application state reads, keeps and saves its settings.

#include "state/AppState.h"
#include "state/AppStateFixture.h"
#include "state/NodeColors.h"
#include "platform/Trash.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/Nodes.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentFuseMount.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

TEST_F(AppStateTest, EmptySettingsGiveDefaultsAndWriteNothing) {
    // Sets a palette other than the default first, so the check below proves that constructing the
    // state resets the shared NodeColors palette rather than leaving a global value set elsewhere.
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
    // Only reads happened, so no settings file may exist afterwards.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(AppStateTest, MistypedOrUnknownSettingsFallBackAndStayUntouched) {
    // Only the accent is well formed; the other values are the wrong case, unknown, or the string
    // "true" where a JSON boolean is read, so each of those keys falls back to its default on its
    // own.
    const std::string stored = R"({"quillMoss.theme":"Dark","quillMoss.accent":"purple","quillMoss.palette":"Ocean",)"
                               R"("quillMoss.sizeMode":"Logical","quillMoss.inspectorVisible":"true",)"
                               R"("quillMoss.bloatFilters":{"Xcode":false,"Nope":false,"Caches":true}})";
    writeSettings(stored);
    {
        AppState state;
        EXPECT_EQ(state.theme(), AppTheme::dark);
        EXPECT_EQ(state.accent(), AccentChoice::purple);
        EXPECT_EQ(state.palette(), AppPalette::slate);
        // "Logical" is rejected while "logical" is accepted below, so raw values are matched with
        // their exact case.
        EXPECT_EQ(state.sizeMode(), SizeMode::disk);
        EXPECT_FALSE(state.inspectorVisible());
        // Known filter keys with boolean values override the defaults one at a time; the unknown
        // "Nope" is dropped. "Caches":true passes only because it equals the default.
        auto expected = AppState::defaultBloatFilters();
        expected["Xcode"] = false;
        EXPECT_EQ(state.bloatFilters(), expected);  // the unknown key is gone
    }
    // Reading a flawed file leaves it byte for byte as stored; nothing is rewritten while no
    // setting changes.
    EXPECT_EQ(readAll(settingsFile()), stored);

    // One non-boolean entry ("Caches":"no") sends the whole filter map back to its defaults,
    // dropping even the valid Xcode entry. Other keys are still read on their own, so sizeMode
    // comes out logical.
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
    // Constructing a state over an unreadable file leaves that file in place.
    EXPECT_EQ(readAll(settingsFile()), garbage);
    AppState state;
    state.setTheme(AppTheme::light);
    waitForSettings(state);
    EXPECT_NE(readAll(settingsFile()), garbage);
    // The first change moves the unreadable text aside under the numbered name ".broken-1" before
    // writing a new file, and the flash message names that path.
    const std::string aside = settingsFile() + ".broken-1";
    EXPECT_EQ(readAll(aside), garbage);
    EXPECT_EQ(state.flashMessage(), "The settings file could not be read. It was kept as " +
                                        QString::fromStdString(aside) + " and a new one was started.");
}

TEST_F(AppStateTest, ASettingThatCannotBeSavedIsSaidOnceUntilSavingWorksAgain) {
    // A file where the settings folder should be: no write can succeed, whoever runs the test.
    const std::string config = home.home() + "/.config";
    std::filesystem::remove_all(config);
    home.root().writeFile("home/.config", "in the way");
    // A file at ~/.config makes every path below it fail with "Not a directory", whatever
    // permissions the runner has.
    const QString said = "Settings could not be saved to " + SettingsStore::defaultPath() + ": Not a directory. Changes last until you quit.";

    AppState state;
    state.setTheme(AppTheme::light);
    // The value in memory changes even though it cannot be saved.
    EXPECT_EQ(state.theme(), AppTheme::light);  // the change holds for this run
    waitForSettings(state);
    EXPECT_EQ(state.flashMessage(), said);
    state.dismissFlash();
    state.setAccent(AccentChoice::green);
    state.setInspectorVisible(true);
    waitForSettings(state);
    // After the message is dismissed, further failed saves stay silent.
    EXPECT_FALSE(state.flashMessage());  // said once, not at every change

    std::filesystem::remove(config);
    state.setAccent(AccentChoice::teal);
    waitForSettings(state);
    EXPECT_FALSE(state.flashMessage());
    // A fresh state reads teal, so the save really reached the file once the folder could be
    // created.
    EXPECT_EQ(AppState().accent(), AccentChoice::teal);

    std::filesystem::remove_all(config);
    home.root().writeFile("home/.config", "in the way");
    state.setTheme(AppTheme::dark);
    waitForSettings(state);
    // A success resets the once-only report, so the next failure is said again.
    EXPECT_EQ(state.flashMessage(), said);
}

TEST_F(AppStateTest, SettingsPersistAndNotifyOnEveryAssignment) {
    {
        AppState state;
        QSignalSpy themes(&state, &AppState::themeChanged);
        state.setTheme(AppTheme::light);
        state.setTheme(AppTheme::light);
        // themeChanged fires on every assignment, even when the value is the same.
        EXPECT_EQ(themes.count(), 2);
        state.setAccent(AccentChoice::green);
        state.setPalette(AppPalette::forest);
        // setPalette updates the shared NodeColors palette at once, not only the stored value.
        EXPECT_EQ(NodeColors::activePalette(), AppPalette::forest);
        state.setSizeMode(SizeMode::logical);
        state.setInspectorVisible(true);
        auto filters = state.bloatFilters();
        filters["Xcode"] = false;
        filters["Caches"] = false;
        state.setBloatFilters(filters);
        // The disabled filter names are joined with "|" in the order shown, ahead of the same
        // "-0-0" suffix that an empty set gives.
        EXPECT_EQ(state.disabledBloatKey(), "Caches|Xcode-0-0");
    }
    // The global is reset before the second state, so reading forest proves it came from the file.
    NodeColors::setActivePalette(AppPalette::slate);
    AppState state;
    EXPECT_EQ(state.theme(), AppTheme::light);
    EXPECT_EQ(state.accent(), AccentChoice::green);
    EXPECT_EQ(state.palette(), AppPalette::forest);
    EXPECT_EQ(NodeColors::activePalette(), AppPalette::forest);
    EXPECT_EQ(state.sizeMode(), SizeMode::logical);
    EXPECT_TRUE(state.inspectorVisible());
    EXPECT_EQ(state.disabledBloat(), (std::set<std::string, std::less<>>{"Caches", "Xcode"}));
    // Restores the global palette so later tests start from slate.
    NodeColors::setActivePalette(AppPalette::slate);
}

// Changes made faster than the file is written leave it as writing each in turn would: the last
// value of every key, a key another store wrote meanwhile kept, and an unreadable file kept
// aside once. The state holds what the file holds after the writes.
TEST_F(AppStateTest, RapidChangesEndWithTheLastValueOfEachKeyAndKeepWhatOthersWrote) {
    // Runs once with no file and once over an unparsable one.
    for (const bool garbled : {false, true}) {
        SCOPED_TRACE(garbled ? "over a garbled file" : "over no file");
        std::filesystem::remove_all(std::filesystem::path(settingsFile()).parent_path());
        if (garbled) writeSettings("{garbled");
        AppState state;
        state.setSizeMode(SizeMode::logical);
        waitForSettings(state);
        // A separate store adds a key, as another window would; the state's later writes must
        // merge with it rather than overwrite the file from its own copy.
        ASSERT_TRUE(SettingsStore().setValue("elsewhere.kept", QStringLiteral("yes")));  // another window

        const auto& themes = AppTheme::allCases();
        const auto& accents = AccentChoice::allCases();
        constexpr int kRounds = 200;
        for (int i = 0; i < kRounds; ++i) {
            state.setTheme(themes[size_t(i) % themes.size()]);
            state.setAccent(accents[size_t(i) % accents.size()]);
            state.setInspectorVisible(i % 2 == 0);
            auto filters = state.bloatFilters();
            filters["Xcode"] = i % 3 == 0;
            state.setBloatFilters(filters);
        }
        waitForSettings(state);
        if (garbled) {
            EXPECT_EQ(readAll(settingsFile() + ".broken-1"), "{garbled");
        }
        // However many writes followed, the garbled file is moved aside only once.
        EXPECT_FALSE(exists(settingsFile() + ".broken-2"));

        // The last round is i = 199: 199 % 2 is 1, so the inspector ends hidden, and 199 % 3 is 1,
        // so Xcode ends false.
        constexpr int kLast = kRounds - 1;
        const SettingsStore file;
        EXPECT_EQ(file.keys(), (QStringList {"elsewhere.kept", "quillMoss.accent", "quillMoss.bloatFilters",
                                             "quillMoss.inspectorVisible", "quillMoss.sizeMode", "quillMoss.theme"}));
        EXPECT_EQ(file.text("quillMoss.theme"), themes[size_t(kLast) % themes.size()].rawValue());
        EXPECT_EQ(file.text("quillMoss.accent"), accents[size_t(kLast) % accents.size()].rawValue());
        EXPECT_EQ(file.boolean("quillMoss.inspectorVisible"), kLast % 2 == 0);
        EXPECT_EQ(file.dictionary("quillMoss.bloatFilters")->value("Xcode"), QVariant(kLast % 3 == 0));
        EXPECT_EQ(file.text("quillMoss.sizeMode"), QStringLiteral("logical"));
        EXPECT_EQ(file.text("elsewhere.kept"), QStringLiteral("yes"));
        // The state's own store ends up holding the other window's key too, matching the file.
        EXPECT_EQ(static_cast<ToolHost&>(state).settings().keys(), file.keys());
    }
}
