/*
 * Drives the real screenshot engine against fixture PNGs copied into a Screenshots folder under a
 * scoped home. It renames two screenshots per round, then presses the scan button repeatedly. Each
 * press must start a fresh scan and report exactly the OCR step and the count. A view built again
 * on the same AppState must still scan on a press.
 */
#include "platform/SystemPaths.h"
#include "screens/organise/ScreenshotRenameView.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "widgets/ActionButton.h"
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
using namespace kestrova;
using kestrova::test::ScopedHome;
namespace {
// Waits, up to 60 seconds per status change, until neither a scan nor a rename is running.
void waitUntilIdle(ScreenshotsState& s) {
    while (s.isScreenshotScanning() || s.isRenamingScreenshots()) {
        QSignalSpy spy(&s, &ScreenshotsState::screenshotStatusChanged);
        ASSERT_TRUE(spy.wait(60000));
    }
}
}
// The real engine on a Screenshots folder of real screenshots in a home without user-dirs.dirs:
// after rename runs, every press of the scan button scans the folder again, also from a screen
// built anew; a rename run ends by saying what it did.
TEST(ScreenshotRenameRealFolder, EveryPressScansAgainAfterRenames) {
    ScopedHome home;
    // Without user-dirs.dirs, the Pictures/Screenshots folder created next is where the engine is
    // expected to look.
    ASSERT_FALSE(std::filesystem::exists(SystemPaths::configHome() + "/user-dirs.dirs"));
    const std::string folder = SystemPaths::home() + "/Pictures/Screenshots";
    std::filesystem::create_directories(folder);
    for (auto& e : std::filesystem::directory_iterator(KESTROVA_SCREENSHOT_FIXTURES))
        if (e.path().extension() == ".png") std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string());
    AppState app;
    ScreenshotsState& s = app.screenshots();
    QStringList log;
    QObject::connect(&s, &ScreenshotsState::screenshotStatusChanged, [&] { log << s.screenshotStatus().value_or("-"); });
    auto view = std::make_unique<ScreenshotRenameView>(app);
    view->resize(900, 600);
    view->show();
    waitUntilIdle(s);
    ASSERT_EQ(s.screenshotCandidates().size(), 5u);
    auto* scan = view->findChild<ActionButton*>("scanButton");
    auto* rename = view->findChild<ActionButton*>("renameButton");
    // Each round renames two, so the five candidates go down to 3, then 1.
    for (int round = 0; round < 2; ++round) {
        view->setSelectedRows({s.screenshotCandidates()[0].path, s.screenshotCandidates()[1].path});
        QTest::mouseClick(rename, Qt::LeftButton);
        waitUntilIdle(s);
        EXPECT_EQ(s.screenshotStatus(), QStringLiteral("Renamed 2 screenshots. ") +
                                            (round == 0 ? "3 screenshots ready to rename." : "1 screenshot ready to rename."));
    }
    for (int press = 0; press < 3; ++press) {
        log.clear();
        QTest::mouseClick(scan, Qt::LeftButton);
        // Scanning must already be true right after the click; on failure the statuses logged so
        // far are printed.
        EXPECT_TRUE(s.isScreenshotScanning()) << press << " " << qPrintable(log.join("|"));
        waitUntilIdle(s);
        EXPECT_EQ(log, QStringList({"Running OCR\u2026", "1 screenshot ready to rename."}));
    }
    // Leave the screen and come back.
    view = std::make_unique<ScreenshotRenameView>(app);
    view->show();
    waitUntilIdle(s);
    scan = view->findChild<ActionButton*>("scanButton");
    log.clear();
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_TRUE(s.isScreenshotScanning()) << qPrintable(log.join("|"));
    waitUntilIdle(s);
    EXPECT_EQ(s.screenshotCandidates().size(), 1u);
}
