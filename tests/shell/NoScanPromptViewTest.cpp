/*
 * Checks the prompt shown in place of a section that has no scan yet. For Quick Wins it shows the
 * bolt symbol and a heading and explanation that name the section. Both of its buttons start a
 * scan and switch to Analysis: one asks the app's folder chooser for a folder, and the other scans
 * the home folder that ScopedHome provides.
 */
#include "shell/ScreenTestSupport.h"

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::labelText;
using kestrova::test::waitForScan;

TEST(NoScanPromptViewTest, NamesTheSectionAndStartsScansBothWays) {
    ScopedHome home;
    TempDir folder;
    folder.writeFile("a.txt", "a");
    AppState app;
    int chooserCalls = 0;
    // The chooser counts its calls and always returns the temp folder, so one click must consult
    // it exactly once and scan that folder.
    app.setFolderChooser([&]() -> std::optional<std::string> {
        ++chooserCalls;
        return folder.path();
    });
    app.setSection(AppSection::quickWins);
    NoScanPromptView view(app, AppSection::quickWins);

    EXPECT_EQ(view.findChild<SymbolView*>(QStringLiteral("sectionSymbol"))->symbol(), QStringLiteral("bolt"));
    EXPECT_EQ(labelText(&view, "heading"), QStringLiteral("Scan a folder to get Quick Wins data"));
    EXPECT_TRUE(labelText(&view, "explanation").startsWith(QStringLiteral("Quick Wins looks at the files on your disk.")));

    auto* choose = view.findChild<QPushButton*>(QStringLiteral("chooseFolderButton"));
    EXPECT_TRUE(choose->shortcut().isEmpty());
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(app.section(), AppSection::analysis);
    waitForScan(app);
    ASSERT_TRUE(app.hasScan());
    EXPECT_EQ(app.rootNode()->path(), folder.path());

    // Return to Quick Wins first, so the second button's switch to Analysis is visible again.
    app.setSection(AppSection::quickWins);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("scanHomeButton")), Qt::LeftButton);
    EXPECT_EQ(app.section(), AppSection::analysis);
    waitForScan(app);
    ASSERT_TRUE(app.hasScan());
    EXPECT_EQ(app.rootNode()->path(), home.home());
}
