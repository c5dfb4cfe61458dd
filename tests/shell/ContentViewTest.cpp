/*
 * Tests for the shell's content area. They check which screen each section shows with and without
 * a scan, and which toolbar items are visible. They also check how the details button,
 * visualization picker, settings gear and sidebar splitter read and write the shared app state.
 * Each test builds one ContentView over the fixture's app, drives it through that app state or by
 * clicking its named children, then reads back the current screen or the state. Scans come from
 * scanFixture, and a rescan is awaited with waitForScan before anything that needs a scan is
 * checked.
 */
#include "ShellFixture.h"

#include "screens/cleanup/CleanupView.h"
#include "shell/AppActions.h"
#include "shell/ContentView.h"
#include "shell/FooterView.h"
#include "shell/NoScanPromptView.h"
#include "shell/ScanProgressView.h"
#include "shell/SettingsButton.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/WelcomeView.h"
#include "widgets/UnavailableView.h"
#include "visualisations/VisualizerHostView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>

using namespace kestrova;

namespace {

class ContentViewTest : public test::ShellFixture {
protected:
    // The view is handed actions, so actions is declared before view: members are built in
    // declaration order whatever the initializer list says. The fixed 1400×900 size gives the
    // layout a known width.
    ContentViewTest() : actions(*app), view(*app, actions) { view.resize(1400, 900); }

    // The kind of screen on show, by class.
    QString screenKind() const {
        QWidget* s = view.currentScreen();
        if (qobject_cast<NoScanPromptView*>(s)) return "prompt";
        if (qobject_cast<WelcomeView*>(s)) return "welcome";
        if (qobject_cast<ScanProgressView*>(s)) return "progress";
        if (qobject_cast<VisualizerHostView*>(s)) return "pane";
        if (qobject_cast<CleanupView*>(s)) return "cleanup";
        if (qobject_cast<SettingsView*>(s)) return "settings";
        if (qobject_cast<UnavailableView*>(s)) return "unavailable";
        // Screens without a cast above are named by their objectName, so names such as
        // folderSearch or monitor in the cases table must match those object names; no current
        // screen yields an empty string.
        return s ? s->objectName() : QString();
    }

    // True only when the named child exists and was not hidden; isHidden does not depend on an
    // ancestor being shown, so this works on a view that was never shown.
    bool shown(const char* name) const {
        QWidget* w = view.findChild<QWidget*>(name);
        return w && !w->isHidden();
    }

    AppActions actions;
    ContentView view;
};

TEST_F(ContentViewTest, SectionsRouteToTheirScreensOrToTheScanPrompt) {
    struct Case {
        AppSection section;
        const char* before;  // without a scan
        const char* after;   // with one
    };
    // Five sections (search, tagging, cleanup, duplicates, quickWins) show the scan prompt until a
    // scan exists; analysis shows the welcome screen instead; the other six show the same screen
    // either way.
    const Case cases[] = {
        {AppSection::analysis, "welcome", "pane"},
        {AppSection::search, "prompt", "folderSearch"},
        {AppSection::tagging, "prompt", "tagRules"},
        {AppSection::screenshotRename, "screenshotRename", "screenshotRename"},
        {AppSection::cleanup, "prompt", "cleanup"},
        {AppSection::duplicates, "prompt", "duplicates"},
        {AppSection::uninstaller, "uninstaller", "uninstaller"},
        {AppSection::quickWins, "prompt", "quickWins"},
        {AppSection::snapshots, "snapshots", "snapshots"},
        {AppSection::monitor, "monitor", "monitor"},
        {AppSection::devCacheCleaner, "devCacheCleaner", "devCacheCleaner"},
        {AppSection::settings, "settings", "settings"},
    };
    auto* footer = view.findChild<FooterView*>();
    ASSERT_NE(footer, nullptr);
    // The pass without a scan must come first: scanFixture leaves its scan in place, so reversing
    // the order would test every section with a scan.
    for (bool withScan : {false, true}) {
        if (withScan) scanFixture();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.section.rawValue().toStdString() + (withScan ? " with a scan" : " without a scan"));
            app->setSection(c.section);
            EXPECT_EQ(screenKind(), withScan ? c.after : c.before);
            // The footer belongs to Analysis alone, whatever Analysis shows.
            EXPECT_EQ(!footer->isHidden(), c.section == AppSection::analysis);
        }
    }
}

// A scan-dependent section shows a prompt that knows its section, is replaced once a scan exists,
// and comes back for as long as a rescan runs.
TEST_F(ContentViewTest, APromptIsGivenItsSectionAndAScanReplacesIt) {
    app->setSection(AppSection::quickWins);
    auto* prompt = qobject_cast<NoScanPromptView*>(view.currentScreen());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->section(), AppSection::quickWins);
    app->setSection(AppSection::cleanup);
    scanFixture();
    EXPECT_EQ(screenKind(), "cleanup");
    // While a rescan runs no scan exists: the prompt comes back.
    app->rescan();
    EXPECT_EQ(screenKind(), "prompt");
    // Once the rescan ends, the same section gets its real screen back without being set again.
    waitForScan();
    EXPECT_EQ(screenKind(), "cleanup");
}

TEST_F(ContentViewTest, ToolbarItemsFollowSectionScanAndFocus) {
    // Joins the visible toolbar items in a fixed order; hidden ones give empty strings and
    // simplified() collapses the gaps, so with only Rescan visible the result is "rescan".
    auto items = [&] {
        return QStringList{shown("RescanButton") ? "rescan" : "", shown("ZoomOutButton") ? "zoom" : "",
                           shown("DetailsButton") ? "details" : "", shown("VisualizationPicker") ? "picker" : ""}
            .join(' ')
            .simplified();
    };
    EXPECT_EQ(items(), "");
    // Before any scan none of the scan-dependent items shows, but the settings gear already does.
    EXPECT_TRUE(shown("SettingsButton"));

    scanFixture();
    EXPECT_EQ(items(), "rescan zoom details picker");  // the focus is the root right after a scan

    app->setSection(AppSection::monitor);
    // Outside Analysis only Rescan stays visible; zoom, details and the picker show in Analysis
    // alone.
    EXPECT_EQ(items(), "rescan");
    app->setSection(AppSection::analysis);

    app->rescan();
    // While the rescan runs there is no scan, so every scan-dependent item hides and Analysis
    // shows the progress screen.
    EXPECT_EQ(items(), "");
    EXPECT_EQ(screenKind(), "progress");
    waitForScan();
    EXPECT_EQ(items(), "rescan zoom details picker");

    // Zoom Out at the root keeps the root focused and clears the selection.
    auto* zoom = view.findChild<QToolButton*>("ZoomOutButton");
    zoom->click();
    EXPECT_EQ(app->focusNode(), app->rootNode());
    EXPECT_EQ(app->selectedNode(), nullptr);
    EXPECT_EQ(zoom->toolTip(), "Zoom out one level (Esc)");
    EXPECT_EQ(view.findChild<QToolButton*>("RescanButton")->toolTip(), "Rescan the current folder");
}

TEST_F(ContentViewTest, DetailsButtonTogglesTheInspectorAndItsSymbol) {
    scanFixture();
    auto* details = view.findChild<QToolButton*>("DetailsButton");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(app->inspectorVisible());
    EXPECT_EQ(details->text(), "Details");
    // The default action's data names a symbol, which flips from sidebar.left to sidebar.right
    // once the inspector opens.
    EXPECT_EQ(details->defaultAction()->data().toString(), "sidebar.left");
    EXPECT_EQ(details->toolTip(), "Toggle the details panel");
    details->click();
    EXPECT_TRUE(app->inspectorVisible());
    EXPECT_EQ(details->defaultAction()->data().toString(), "sidebar.right");
}

TEST_F(ContentViewTest, VisualizationPickerFollowsAndWritesTheState) {
    scanFixture();
    auto* picker = view.findChild<QComboBox*>("VisualizationPicker");
    ASSERT_NE(picker, nullptr);
    // The picker lists every VisualizerType in allCases order, so item i has the title of
    // allCases()[i].
    ASSERT_EQ(picker->count(), int(VisualizerType::allCases().size()));
    for (int i = 0; i < picker->count(); ++i) EXPECT_EQ(picker->itemText(i), VisualizerType::allCases()[size_t(i)].title());
    EXPECT_EQ(picker->currentText(), "Treemap");
    app->setVisualizer(VisualizerType::sunburst);
    EXPECT_EQ(picker->currentText(), "Sunburst");
    picker->setCurrentIndex(picker->findText("List"));
    // setCurrentIndex does not emit activated, so the test emits it by hand to stand in for a
    // user's choice; the write to the state is checked after that signal.
    emit picker->activated(picker->currentIndex());
    EXPECT_EQ(app->visualizer(), VisualizerType::list);
}

TEST_F(ContentViewTest, GearOpensAndClosesSettingsWithMatchingHelp) {
    app->setSection(AppSection::snapshots);
    auto* gear = view.findChild<SettingsButton*>();
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), "Settings");
    EXPECT_EQ(gear->accessibleName(), "Settings");
    gear->click();
    EXPECT_EQ(app->section(), AppSection::settings);
    EXPECT_EQ(gear->toolTip(), "Close Settings");
    EXPECT_EQ(gear->accessibleName(), "Close Settings");
    // The second click returns to the section open before Settings (snapshots here), not to a
    // fixed section.
    gear->click();
    EXPECT_EQ(app->section(), AppSection::snapshots);
}

TEST_F(ContentViewTest, SidebarStartsAtItsIdealWidthAndNoNarrowerThanItsMinimum) {
    // Sizes are read after show so the splitter has laid out its widgets.
    view.show();
    EXPECT_EQ(view.splitter()->sizes().first(), 250);
    EXPECT_EQ(view.sidebar()->minimumWidth(), 230);
}

}  // namespace
