/*
 * Tests of the settings page, driven through its widgets found by object name under a private
 * HOME. They check that appearance picks reach the application state at once and load again in a
 * new state, and that a theme picked while the settings folder's mount is silent neither blocks
 * the window's thread nor the state's teardown. They also check that the palette check mark
 * follows the state wherever it changes, the version label's font, the category the page opens on,
 * and that only Ctrl+Escape leaves the page. WarningLog swaps in a process-wide Qt message handler
 * for its lifetime and restores the one before it when it ends.
 */
#include "shell/ScreenTestSupport.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/guard/WindowThreadGuard.h"

#include <QElapsedTimer>

#include <chrono>
#include <filesystem>

using namespace kestrova;
using kestrova::test::Host;
using kestrova::test::MountDeadline;
using kestrova::test::ScopedHome;
using kestrova::test::SilentFuseMount;
using kestrova::test::WindowThreadGuard;
using kestrova::test::labelText;

namespace {

// Collects the warnings Qt logs while it lives.
class WarningLog {
public:
    // Installing the handler and clearing the list together means each log starts empty; the list
    // is static and shared by every instance because a QtMessageHandler is a plain function
    // pointer that cannot carry an object.
    WarningLog() : previous_(qInstallMessageHandler(&WarningLog::record)) { lines().clear(); }
    // Putting the previous handler back sends later messages where they went before this log
    // existed.
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        // A function-local static is built on first use, so record() can append even if called
        // before any other use of the list.
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Debug and info messages are dropped; warnings, critical and fatal messages are kept for
        // the test to inspect.
        if (type != QtDebugMsg && type != QtInfoMsg) lines() << message;
    }
    QtMessageHandler previous_;
};

}  // namespace

// The first view lives in its own scope and the first state is destroyed before a second one is
// made, so the second state can only know the choices through what the first stored under the
// private HOME.
TEST(SettingsViewTest, AppearanceChoicesApplyAtOnceAndSurviveARelaunch) {
    ScopedHome home;
    auto app = std::make_unique<AppState>();
    {
        SettingsView view(*app);
        view.setSelectedCategory(SettingsView::Category::appearance);
        view.show();
        auto* theme = view.findChild<SegmentedControl*>(QStringLiteral("themePicker"));
        QTest::mouseClick(theme->segment(1), Qt::LeftButton);  // Light
        EXPECT_EQ(app->theme(), AppTheme::light);

        auto* accent = view.findChild<QComboBox*>(QStringLiteral("accentPicker"));
        ASSERT_EQ(accent->count(), 6);
        // Emitting activated stands in for a user's pick; setting the index from code would emit
        // currentIndexChanged but not activated, which is the signal the page reacts to.
        emit accent->activated(2);  // as a pick from the list does
        EXPECT_EQ(app->accent(), AccentChoice::teal);

        QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("paletteRow_forest")), Qt::LeftButton);
        EXPECT_EQ(app->palette(), AppPalette::forest);
    }
    // Destroying the old state before making the new one makes the new state read the stored
    // settings rather than share anything in memory.
    app.reset();
    app = std::make_unique<AppState>();
    EXPECT_EQ(app->theme(), AppTheme::light);
    EXPECT_EQ(app->accent(), AccentChoice::teal);
    EXPECT_EQ(app->palette(), AppPalette::forest);

    // The page shows the stored choices.
    SettingsView view(*app);
    // A fresh view reads the loaded state when it is built: segment 1 is the light theme picked
    // above and index 2 is teal.
    EXPECT_EQ(view.findChild<SegmentedControl*>(QStringLiteral("themePicker"))->currentIndex(), 1);
    EXPECT_EQ(view.findChild<QComboBox*>(QStringLiteral("accentPicker"))->currentIndex(), 2);
}

// The settings folder on a mount whose server went away: picking a theme applies at once and the
// window's thread never touches the file; the state then ends within a few seconds, leaving the
// write that waits on the mount behind.
TEST(SettingsViewTest, AThemePickedWhileTheSettingsFolderDoesNotAnswerAppliesAtOnce) {
    // Skipped where the test cannot make private mounts, since it needs a mount that never
    // answers.
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    ScopedHome home;
    // The settings file's parent folder is made before the mount so the mount point exists; the
    // state is built while the folder still answers.
    const std::string folder = std::filesystem::path(SettingsStore::defaultPath().toStdString()).parent_path();
    std::filesystem::create_directories(folder);
    auto app = std::make_unique<AppState>();
    SilentFuseMount dead(folder);
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    // A 60-second limit watching the silent mount; if it has passed when the state ends, the state
    // waited on the mount.
    MountDeadline deadline(std::chrono::seconds(60), {&dead});
    {
        SettingsView view(*app);
        view.setSelectedCategory(SettingsView::Category::appearance);
        view.show();
        auto* theme = view.findChild<SegmentedControl*>(QStringLiteral("themePicker"));
        auto* accent = view.findChild<QComboBox*>(QStringLiteral("accentPicker"));
        {
            // The guard covers only the click and the emit, so any file call the window's thread
            // makes for these two picks is caught.
            WindowThreadGuard guard;
            QTest::mouseClick(theme->segment(1), Qt::LeftButton);  // Light
            emit accent->activated(2);                             // teal, queued behind it
        }
        EXPECT_EQ(app->theme(), AppTheme::light);
        EXPECT_EQ(app->accent(), AccentChoice::teal);
        // The write is still in flight on the silent mount while the new choices already show,
        // which is what applying at once means here; the cast reaches settings() through the
        // ToolHost base.
        EXPECT_TRUE(static_cast<ToolHost&>(*app).settings().isWriting());
    }
    QElapsedTimer ending;
    ending.start();
    app.reset();
    // Ending the state with a write stuck on the mount must take under 10000 ms.
    EXPECT_LT(ending.elapsed(), 10000);
    EXPECT_FALSE(deadline.passed()) << "the state waited on the mount";
}

// checked() lists every palette row whose selectedMark would be visible in the view; each check
// expects exactly one entry, first the default slate, then ocean after a change made outside the
// page.
TEST(SettingsViewTest, ExactlyOnePaletteRowCarriesTheCheckMarkWhereverThePaletteChanges) {
    ScopedHome home;
    AppState app;
    SettingsView view(app);
    view.setSelectedCategory(SettingsView::Category::appearance);
    view.show();
    auto checked = [&] {
        QStringList rows;
        for (AppPalette p : AppPalette::allCases()) {
            auto* row = view.findChild<QWidget*>(QStringLiteral("paletteRow_") + p.rawValue());
            // isVisibleTo(&view) asks whether the mark shows within the view, independent of
            // whether the view's own window is on screen.
            if (row->findChild<QWidget*>(QStringLiteral("selectedMark"))->isVisibleTo(&view)) rows << p.rawValue();
        }
        return rows;
    };
    EXPECT_EQ(checked(), QStringList{QStringLiteral("slate")});
    app.setPalette(AppPalette::ocean);  // from elsewhere
    EXPECT_EQ(checked(), QStringList{QStringLiteral("ocean")});

    // Clicking the current palette writes it again and leaves the mark where it is.
    QSignalSpy written(&app, &AppState::paletteChanged);
    QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("paletteRow_ocean")), Qt::LeftButton);
    // A click on the already-selected row still emits paletteChanged once.
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(checked(), QStringList{QStringLiteral("ocean")});
}

// Only construction runs inside the log's scope, so only warnings raised while building the view
// are checked; joining the QFont lines into one string makes a failure print them all.
TEST(SettingsViewTest, VersionIsInTheCalloutSizeInAFixedPitchFontWithoutWarnings) {
    ScopedHome home;
    AppState app;
    std::unique_ptr<SettingsView> view;
    {
        WarningLog log;
        view = std::make_unique<SettingsView>(app);
        EXPECT_EQ(WarningLog::lines().filter(QStringLiteral("QFont")).join('\n').toStdString(), "");
    }
    auto* version = view->findChild<QLabel*>(QStringLiteral("versionText"));
    ASSERT_NE(version, nullptr);
    // The version label must match the callout style's pixel size while using the system's
    // fixed-pitch family.
    EXPECT_EQ(version->font().pixelSize(), Typography::font(Typography::Style::callout).pixelSize());
    EXPECT_EQ(version->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

// The first view checks that switching categories swaps the visible card; the second is placed in
// Host's window so key presses travel through a real window.
TEST(SettingsViewTest, OpensOnGeneralAndCtrlEscapeAloneCloses) {
    ScopedHome home;
    AppState app;
    app.setSection(AppSection::cleanup);
    // Opening settings from the cleanup section is what Done returns to at the end.
    app.openSettings();
    {
        SettingsView first(app);
        EXPECT_EQ(first.selectedCategory(), SettingsView::Category::general);
        QTest::mouseClick(first.findChild<QAbstractButton*>(QStringLiteral("categoryRow_appearance")), Qt::LeftButton);
        EXPECT_EQ(first.selectedCategory(), SettingsView::Category::appearance);
        EXPECT_TRUE(first.findChild<QWidget*>(QStringLiteral("appearanceCard"))->isVisibleTo(&first));
        EXPECT_FALSE(first.findChild<QWidget*>(QStringLiteral("generalCard"))->isVisibleTo(&first));
    }
    Host host;
    auto* view = host.place(new SettingsView(app));
    EXPECT_EQ(view->selectedCategory(), SettingsView::Category::general);
    EXPECT_EQ(labelText(view, "versionText"), QStringLiteral("1.2.0"));

    // A shortcut presses its button visibly at once, and the click follows shortly after; so
    // whether a key reached the button shows in its press, without waiting for a click.
    auto* doneButton = view->findChild<QPushButton*>(QStringLiteral("doneButton"));
    QSignalSpy pressed(doneButton, &QPushButton::pressed);
    QSignalSpy done(doneButton, &QPushButton::clicked);
    // Plain Escape must neither press the button nor leave the page.
    QTest::keyClick(&host.window, Qt::Key_Escape);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(doneButton->isDown());
    EXPECT_EQ(app.section(), AppSection::settings);
    QTest::keyClick(&host.window, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 1);
    // The click follows the visible press after a delay, so the test waits up to 30 s for it.
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(app.section(), AppSection::cleanup);
}
