/*
 * Tests of the sidebar and its disk gauge, run on ShellFixture's private HOME and small scan
 * folder. They cover the gauge's three colour bands and percent text, zero figures before the
 * first drive sample, the minute refresh timer that runs only while the sidebar is shown, the
 * order of tool rows and legend cells, which row is highlighted, the staged row's text and link to
 * cleanup, fitting a 1280 by 900 window, and the scan buttons greying out while a scan runs.
 * SidebarViewTest adds row(), which finds a tool row by object name.
 */
#include "ShellFixture.h"

#include "shell/DiskGauge.h"
#include "shell/MainWindow.h"
#include "shell/SidebarRow.h"
#include "shell/SidebarView.h"
#include "widgets/ActionButton.h"
#include "widgets/TextLabel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace kestrova;

namespace {

class SidebarViewTest : public test::ShellFixture {
protected:
    // The object name is "toolRow." followed by the section's raw value, for example
    // "toolRow.analysis"; null when no such row exists.
    SidebarRow* row(SidebarView& view, AppSection section) {
        return view.findChild<SidebarRow*>(QStringLiteral("toolRow.") + section.rawValue());
    }
};

// The bands split below 70 (green), from 70 up to 85 (orange) and from 85 up (red); 69.9/70 and
// 84.99/85 check each edge from both sides.
TEST(DiskGaugeTest, TheCentreShowsTheWholePercentGivenAndTheArcColourHasThreeBands) {
    const QColor green = DiskGauge::arcColor(0);
    const QColor orange = DiskGauge::arcColor(70);
    const QColor red = DiskGauge::arcColor(85);
    EXPECT_NE(green, orange);
    EXPECT_NE(orange, red);
    struct Case {
        double percent;
        QColor color;
    };
    const Case cases[] = {
        {0, green}, {42.7, green}, {69.9, green}, {70, orange}, {84.99, orange}, {85, red}, {100, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(DiskGauge::arcColor(c.percent), c.color);
    }
    // The centre says the volume's whole share, not the arc's fraction cut down: 42.1 % used
    // reads 43 %, as df says.
    DiskGauge gauge;
    // The arc fraction and the whole percent are given separately: the arc draws 42.1 while the
    // centre and the accessible description show 43.
    gauge.setUsedPercent(42.1, 43);
    EXPECT_EQ(gauge.wholePercent(), 43);
    EXPECT_EQ(gauge.accessibleDescription(), "43%");
    EXPECT_EQ(DiskGauge::percentText(0), "0%");
    EXPECT_EQ(DiskGauge::percentText(100), "100%");
    // Values above 100 are clamped, so 140 reads "100%".
    EXPECT_EQ(DiskGauge::percentText(140), "100%");
}

TEST_F(SidebarViewTest, BeforeTheFirstSampleTheFiguresReadZero) {
    // The view is made right after the fixture's state, before that state's first drive sample has
    // returned.
    SidebarView view(*app);  // the state's first sample has not come back yet
    EXPECT_EQ(view.findChild<DiskGauge*>()->usedPercent(), 0);
    for (const char* name : {"figure.Total", "figure.Used", "figure.Available"})
        EXPECT_EQ(view.findChild<TextLabel*>(name)->text(), "0 B") << name;
}

TEST_F(SidebarViewTest, DriveFiguresAreSampledOnShowAndEveryMinuteWhileShown) {
    QSignalSpy first(app.get(), &AppState::driveStatChanged);
    // Waiting out the state's start-up sample means the spy below sees only the sample that
    // showing the view triggers.
    ASSERT_TRUE(first.wait(10000));  // the state's own sample at start
    SidebarView view(*app);
    auto* timer = view.findChild<QTimer*>("driveRefreshTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 60'000);
    // The interval is 60000 ms, one minute, and the timer stays idle until the view is shown.
    EXPECT_FALSE(timer->isActive());

    QSignalSpy sampled(app.get(), &AppState::driveStatChanged);
    view.show();
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(sampled.wait(10000));
    EXPECT_EQ(view.findChild<TextLabel*>("figure.Total")->text(),
              QString::fromStdString(app->driveStat().formattedTotal()));

    // Invoking timeout directly stands in for a minute passing; it must trigger a new sample.
    QMetaObject::invokeMethod(timer, "timeout");  // a minute passes
    ASSERT_TRUE(sampled.wait(10000));
    // Hiding the view must stop the timer so no samples are taken while hidden.
    view.hide();
    EXPECT_FALSE(timer->isActive());
}

TEST_F(SidebarViewTest, ToolRowsAndLegendInTheirOrder) {
    SidebarView view(*app);
    QStringList titles;
    for (AppSection s : SidebarView::toolSections()) {
        ASSERT_NE(row(view, s), nullptr) << s.rawValue().toStdString();
        titles << row(view, s)->text();
    }
    // Eleven tool rows in this order, titles read from each row's text.
    EXPECT_EQ(titles, (QStringList{"Analysis", "Quick Wins", "Duplicates", "App Uninstaller", "Snapshots", "Cleanup",
                                   "Dev Cache Cleaner", "Folder Search", "Monitor", "Tagging", "Screenshot Rename"}));
    QStringList legend;
    for (FileTypeCategory c : SidebarView::legendCategories()) {
        auto* cell = view.findChild<QWidget*>(QStringLiteral("legend.") + QString::fromLatin1(c.rawValue()));
        ASSERT_NE(cell, nullptr);
        legend << cell->findChild<TextLabel*>()->text();
    }
    // Nine legend cells, video first and system last.
    EXPECT_EQ(legend.size(), 9);
    EXPECT_EQ(legend.first(), QString::fromLatin1(FileTypeCategory(FileTypeCategory::video).displayName()));
    EXPECT_EQ(legend.last(), QString::fromLatin1(FileTypeCategory(FileTypeCategory::system).displayName()));
}

TEST_F(SidebarViewTest, RowsSwitchSectionsAndOnlyTheCurrentOneIsHighlighted) {
    SidebarView view(*app);
    auto selected = [&] {
        QStringList out;
        for (AppSection s : SidebarView::toolSections())
            if (row(view, s)->isSelected()) out << s.rawValue();
        return out;
    };
    // Every launch starts on Analysis, so exactly one row is selected before any click.
    EXPECT_EQ(selected(), QStringList{"analysis"});  // every launch starts in Analysis
    row(view, AppSection::duplicates)->click();
    EXPECT_EQ(app->section(), AppSection::duplicates);
    EXPECT_EQ(selected(), QStringList{"duplicates"});
    row(view, AppSection::duplicates)->click();  // clicking the current row keeps it current
    EXPECT_EQ(selected(), QStringList{"duplicates"});
    app->openSettings();
    // Settings has no tool row, so opening it leaves no row highlighted.
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(SidebarViewTest, AnalysisRowLeadsBackToAFinishedScanFromAnyTool) {
    SidebarView view(*app);
    scanFixture();
    FileNode* root = app->rootNode();
    auto* analysis = row(view, AppSection::analysis);
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->toolTip(), AppSection(AppSection::analysis).title());
    for (AppSection tool : {AppSection::cleanup, AppSection::duplicates, AppSection::monitor}) {
        SCOPED_TRACE(tool.rawValue().toStdString());
        app->setSection(tool);
        EXPECT_FALSE(analysis->isSelected());
        analysis->click();
        EXPECT_EQ(app->section(), AppSection::analysis);
        EXPECT_TRUE(analysis->isSelected());
        // The root node pointer is unchanged, so the click returned to the existing scan instead
        // of starting another.
        EXPECT_EQ(app->rootNode(), root);  // the same scan, not a new one
        EXPECT_FALSE(app->isScanning());
    }
}

TEST_F(SidebarViewTest, StagedRowAppearsWithItsCountAndLeadsToCleanup) {
    SidebarView view(*app);
    auto* block = view.findChild<QWidget*>("stagedBlock");
    auto* staged = view.findChild<SidebarRow*>("stagedRow");
    // The staged block stays hidden until something is staged.
    EXPECT_TRUE(block->isHidden());

    scanFixture();
    FileNode* media = nullptr;
    for (FileNode* c : app->rootNode()->children())
        if (c->name() == "media") media = c;
    ASSERT_NE(media, nullptr);
    app->select(media);
    app->stageSelection();
    EXPECT_FALSE(block->isHidden());
    EXPECT_EQ(staged->text(), SidebarView::stagedText(1, app->stagedSpace()));
    EXPECT_TRUE(staged->text().startsWith("1 items · "));
    // The format is count, " · ", then size: 1536 bytes is 1536 / 1024 = 1.5 KB; the count is not
    // made singular, hence "1 items".
    EXPECT_EQ(SidebarView::stagedText(3, 1536), "3 items · 1.5 KB");
    EXPECT_EQ(staged->toolTip(), "View the items staged for cleanup");

    staged->click();
    EXPECT_EQ(app->section(), AppSection::cleanup);
    EXPECT_TRUE(row(view, AppSection::cleanup)->isSelected());

    app->unstage(media);
    // Unstaging the only staged item hides the block again.
    EXPECT_TRUE(block->isHidden());
}

// In a 1280 x 900 window the whole sidebar, the staged row included, fits without scrolling.
TEST_F(SidebarViewTest, AStagedRowFitsWithoutAScrollbarInA1280By900Window) {
    MainWindow window(*app);
    window.resize(1280, 900);
    window.show();
    scanFixture();
    app->toggleStaged(app->rootNode()->children().front());
    // Posted events such as pending layout requests are handled so the sizes measured below are
    // current.
    QCoreApplication::sendPostedEvents();
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("sidebarScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("stagedBlock"))->isVisible());
    // The viewport must be at least as tall as the sidebar content's minimum size hint, so nothing
    // needs scrolling.
    EXPECT_GE(scroll->viewport()->height(), scroll->widget()->minimumSizeHint().height());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

TEST_F(SidebarViewTest, ScanButtonsAreOffAndGreyWhileAScanRuns) {
    SidebarView view(*app);
    auto* full = view.findChild<ActionButton*>("scanFullButton");
    auto* homeButton = view.findChild<ActionButton*>("scanHomeButton");
    auto* choose = view.findChild<ActionButton*>("chooseFolderButton");
    ASSERT_TRUE(full && homeButton && choose);
    // No tint while idle; a valid tint is the grey look shown while a scan runs.
    EXPECT_FALSE(full->tint().isValid());

    app->startScan(data.path());
    for (ActionButton* b : {full, homeButton, choose}) EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(full->tint().isValid());
    waitForScan();
    for (ActionButton* b : {full, homeButton, choose}) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(full->tint().isValid());

    int asked = 0;
    // The chooser returns an empty optional, as if the user cancelled, and counts how often it is
    // asked.
    app->setFolderChooser([&] {
        ++asked;
        return std::optional<std::string>();
    });
    choose->click();
    EXPECT_EQ(asked, 1);
}

}  // namespace
