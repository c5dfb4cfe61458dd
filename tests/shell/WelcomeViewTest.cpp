/*
 * Tests of the welcome screen. The choose-folder button runs the window's QAction, binds no
 * shortcut of its own so Ctrl+O stays unambiguous, and follows the action's enabled state. The
 * scan-home button starts a scan of the private HOME and switches to Analysis.
 */
#include "shell/ScreenTestSupport.h"

using namespace kestrova;
using kestrova::test::Host;
using kestrova::test::ScopedHome;
using kestrova::test::waitForScan;

TEST(WelcomeViewTest, ChooseFolderTriggersTheWindowsActionWhoseShortcutStaysTheOnlyBinding) {
    ScopedHome home;
    AppState app;
    Host host;
    QAction action(QStringLiteral("Scan Folder…"), &host.window);
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    host.window.addAction(&action);
    QSignalSpy triggered(&action, &QAction::triggered);
    auto* view = host.place(new WelcomeView(app, &action));

    auto* choose = view->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"));
    ASSERT_NE(choose, nullptr);
    // Neither the button nor any QShortcut in the view may claim a key; the action's own shortcut
    // is the only binding.
    EXPECT_TRUE(choose->shortcut().isEmpty());
    EXPECT_TRUE(view->findChildren<QShortcut*>().isEmpty());

    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
    // A second binding of Ctrl+O in the window would make it ambiguous and fire neither.
    QTest::keyClick(&host.window, Qt::Key_O, Qt::ControlModifier);
    // Ctrl+O on the window reaches the action, bringing the count from 1 to 2.
    EXPECT_EQ(triggered.count(), 2);

    action.setEnabled(false);
    // The button's enabled state follows the action's.
    EXPECT_FALSE(choose->isEnabled());
}

TEST(WelcomeViewTest, ScanHomeFolderScansHomeInAnalysis) {
    ScopedHome home;
    AppState app;
    app.setSection(AppSection::settings);
    // No action is passed; the scan-home button works without one.
    WelcomeView view(app, nullptr);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("scanHomeButton")), Qt::LeftButton);
    EXPECT_TRUE(app.isScanning());
    // Scanning starts at once and the section switches from settings to Analysis.
    EXPECT_EQ(app.section(), AppSection::analysis);
    waitForScan(app);
    ASSERT_TRUE(app.hasScan());
    // The scan's root is the private HOME that ScopedHome set up.
    EXPECT_EQ(app.rootNode()->path(), home.home());
}
