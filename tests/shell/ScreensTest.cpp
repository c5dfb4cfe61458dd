// The screens the window places around the scan: welcome, scan prompt, scan progress, footer,
// banner and settings.
#include "core/scan/ByteFormatter.h"
#include "shell/FlashBanner.h"
#include "shell/FooterView.h"
#include "shell/NoScanPromptView.h"
#include "shell/ScanProgressView.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/WelcomeView.h"
#include "visualisations/BreadcrumbBar.h"
#include "widgets/HoverTooltip.h"
#include "widgets/InspectorView.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

// Waits on the state's signals until the running scan has been applied.
void waitForScan(AppState& app) {
    // Each pass arms a fresh spy and waits up to 20 s for the next change of isScanning. The loop
    // ends only once isScanning reads false, so a change that leaves scanning on just waits again.
    // A failed wait returns from this helper only, and the caller's next assertion then reports
    // the failure.
    while (app.isScanning()) {
        QSignalSpy spy(&app, &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000)) << "scan did not finish";
    }
}

// A shown, active top-level window holding one view, so that shortcuts reach it.
class Host {
public:
    explicit Host(QSize size = {900, 640}) {
        window.resize(size);
        // A layout constructed with &window as its parent becomes the window's layout and is owned
        // by it.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    template <typename View>
    View* place(View* view) {
        // addWidget reparents the view to the window, which then deletes it, so callers can pass a
        // bare new.
        window.layout()->addWidget(view);
        window.show();
        QApplication::setActiveWindow(&window);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in void
        // functions.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return view;
    }
    QWidget window;
};

QString labelText(const QWidget* view, const char* name) {
    auto* label = view->findChild<QLabel*>(name);
    // An absent label gives a placeholder naming it, so the test fails with a readable mismatch
    // rather than a null dereference.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

}  // namespace

// ---- Welcome and prompt ------------------------------------------------------------------

TEST(WelcomeViewTest, ChooseFolderTriggersTheWindowsActionWhoseShortcutStaysTheOnlyBinding) {
    ScopedHome home;
    AppState app;
    Host host;
    // The action and its Ctrl+O shortcut belong to the host window; WelcomeView is handed the
    // action, so clicks and the key both go through it.
    QAction action(QStringLiteral("Scan Folder…"), &host.window);
    action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    host.window.addAction(&action);
    QSignalSpy triggered(&action, &QAction::triggered);
    auto* view = host.place(new WelcomeView(app, &action));

    auto* choose = view->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"));
    ASSERT_NE(choose, nullptr);
    EXPECT_TRUE(choose->shortcut().isEmpty());
    // Neither the button nor any QShortcut inside the view may carry its own binding.
    EXPECT_TRUE(view->findChildren<QShortcut*>().isEmpty());

    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);
    // A second binding of Ctrl+O in the window would make it ambiguous and fire neither.
    QTest::keyClick(&host.window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 2);

    // The button follows the action's enabled state.
    action.setEnabled(false);
    EXPECT_FALSE(choose->isEnabled());
}

TEST(WelcomeViewTest, ScanHomeFolderScansHomeInAnalysis) {
    ScopedHome home;
    AppState app;
    // The scan is started from Settings, so the click must also move the app to Analysis.
    app.setSection(AppSection::settings);
    WelcomeView view(app, nullptr);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("scanHomeButton")), Qt::LeftButton);
    // The scan is already running right after the click, before waitForScan is called.
    EXPECT_TRUE(app.isScanning());
    EXPECT_EQ(app.section(), AppSection::analysis);
    waitForScan(app);
    ASSERT_TRUE(app.hasScan());
    EXPECT_EQ(app.rootNode()->path(), home.home());
}

TEST(NoScanPromptViewTest, NamesTheSectionAndStartsScansBothWays) {
    ScopedHome home;
    TempDir folder;
    folder.writeFile("a.txt", "a");
    AppState app;
    int chooserCalls = 0;
    // The chooser counts its calls and returns the temp folder, so one click must consult it once
    // and scan that folder.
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

    app.setSection(AppSection::quickWins);
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("scanHomeButton")), Qt::LeftButton);
    EXPECT_EQ(app.section(), AppSection::analysis);
    waitForScan(app);
    ASSERT_TRUE(app.hasScan());
    EXPECT_EQ(app.rootNode()->path(), home.home());
}

// ---- Scan progress -----------------------------------------------------------------------

TEST(ScanProgressViewTest, PathLineSplitsTheCurrentFolderFromItsParent) {
    struct Case {
        std::optional<std::string> path;  // nothing: no progress record
        bool reported;
        const char* item;
        const char* parent;
    };
    // No path or an empty one gives only a placeholder: "Preparing to scan…" before any report and
    // "Finishing up…" after. "/" behaves the same way. "/Users/ann/Music" splits into "Music"
    // under "/Users/ann". A trailing slash is dropped first, so "/Users/ann/" gives "ann" under
    // "/Users".
    const Case cases[] = {
        {std::nullopt, false, "Preparing to scan…", ""},
        {std::nullopt, true, "Finishing up…", ""},
        {"", false, "Preparing to scan…", ""},
        {"", true, "Finishing up…", ""},
        {"/", true, "Finishing up…", ""},
        {"/Users/ann/Music", true, "Music", "/Users/ann"},
        {"/Users", true, "Users", "/"},
        {"/Users/ann/", true, "ann", "/Users"},
        {"/srv/caf\xC3\xA9 menu", true, "caf\xC3\xA9 menu", "/srv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("<none>"));
        std::optional<ScanProgress> progress;
        // Only a present path builds a progress record; all of its counts are zero.
        if (c.path) progress = ScanProgress{0, 0, 0, *c.path};
        const auto line = ScanProgressView::pathLine(progress, c.reported);
        EXPECT_EQ(line.item, QString::fromUtf8(c.item));
        EXPECT_EQ(line.parent, QString::fromUtf8(c.parent));
    }
}

TEST(ScanProgressViewTest, CountsAreGroupedAlikeUnderEveryLocale) {
    // A default-constructed QLocale copies the current default and is restored after the loop; the
    // EXPECTs do not abort the test, so the restore is reached.
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        // German groups with dots by default, so "1,234,567" under both locales shows that decimal
        // ignores the default locale.
        EXPECT_EQ(ScanProgressView::decimal(1234567), QStringLiteral("1,234,567")) << locale.name().toStdString();
        EXPECT_EQ(ScanProgressView::decimal(0), QStringLiteral("0"));
    }
    QLocale::setDefault(saved);
}

// Every text that shows a count groups its digits the same way.
TEST(CounterTextsTest, EveryCounterGroupsItsDigitsAlike) {
    ScopedHome home;
    TempDir data;
    // 1,000 files in one folder plus top.txt make 1,001, the smallest count that needs a
    // separator.
    for (int i = 0; i < 1000; ++i) data.writeFile("many/f" + std::to_string(i));
    data.writeFile("top.txt");
    AppState app;
    app.startScan(data.path());
    waitForScan(app);
    FileNode* root = app.rootNode();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->fileCount(), 1001);
    const QString files = QStringLiteral("1,001 files");

    // The tooltip, the breadcrumb size text and the staged-items text must each group digits with
    // a comma.
    EXPECT_TRUE(HoverTooltip::text(*root, std::nullopt).contains(files));
    EXPECT_TRUE(BreadcrumbBar::sizeText(root, SizeMode::disk).contains(files));
    EXPECT_TRUE(SidebarView::stagedText(1234, 0).startsWith(QStringLiteral("1,234 items")));

    app.select(root);
    InspectorView inspector(app);
    QStringList values;
    // Rows are matched by their Files label, and exactly one row must show "1,001".
    for (QWidget* row : inspector.findChildren<QWidget*>(QStringLiteral("statRow")))
        if (row->findChild<QLabel*>(QStringLiteral("statLabel"))->text() == QStringLiteral("Files"))
            values << row->findChild<QLabel*>(QStringLiteral("statValue"))->text();
    EXPECT_EQ(values, QStringList{QStringLiteral("1,001")});

    QuickLookPreview::shared().show(*root);
    auto* subtitle = QuickLookPreview::shared().window()->findChild<QLabel*>(QStringLiteral("previewSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->text().contains(files)) << subtitle->text().toStdString();
    // The preview opened here is closed so that its window does not outlive the test.
    QuickLookPreview::shared().close();
}

TEST(ScanProgressViewTest, ShowsTheScansCountsAndDimsThemWhileAllAreZero) {
    ScopedHome home;
    TempDir folder;
    // 1536 + 100 + 10 bytes add up to the 1,646 checked on the bytes counter.
    folder.writeFile("a/one.bin", std::string(1536, 'x'));
    folder.writeFile("a/two.bin", std::string(100, 'x'));
    folder.writeFile("b/three.bin", std::string(10, 'x'));
    AppState app;
    ScanProgressView view(app);
    auto* tiles = view.findChild<QWidget*>(QStringLiteral("statTiles"));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(tiles->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(labelText(&view, "currentItem"), QStringLiteral("Preparing to scan…"));
    EXPECT_EQ(labelText(&view, "filesValue"), QStringLiteral("0"));
    // While every count is zero, the tiles are dimmed to 0.35 opacity.
    EXPECT_DOUBLE_EQ(opacity->opacity(), 0.35);

    app.startScan(folder.path());
    waitForScan(app);
    ASSERT_TRUE(app.progress().has_value());
    EXPECT_EQ(labelText(&view, "filesValue"), QStringLiteral("3"));
    // Folders are compared against the progress record's own count, so the check holds for any
    // directory count the scan reports.
    EXPECT_EQ(labelText(&view, "foldersValue"), ScanProgressView::decimal(app.progress()->directoriesScanned));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("bytesCounter"))->accessibleName(),
              QString::fromStdString(ByteFormatter::string(1646)));
}

TEST(ScanProgressViewTest, CancelStopsTheScanWithoutAnError) {
    ScopedHome home;
    TempDir folder;
    // Fifty one-byte files over d0 to d4, ten per folder.
    for (int i = 0; i < 50; ++i) folder.writeFile("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "x");
    AppState app;
    ScanProgressView view(app);
    app.startScan(folder.path());
    // The cancel click lands while isScanning is true, straight after startScan.
    ASSERT_TRUE(app.isScanning());
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    waitForScan(app);
    EXPECT_FALSE(app.hasScan());
    // A cancelled scan leaves no result and sets no error message.
    EXPECT_FALSE(app.errorMessage().has_value());
}

// ---- Footer and banner -------------------------------------------------------------------

TEST(FooterViewTest, PickerWritesTheSizeBasisAndFollowsIt) {
    ScopedHome home;
    // Held in a unique_ptr so that a second AppState can replace it under the same ScopedHome,
    // standing for a relaunch that reads the stored choice.
    auto app = std::make_unique<AppState>();
    ASSERT_EQ(app->sizeMode(), SizeMode::disk);
    {
        FooterView footer(*app);
        footer.resize(300, 50);
        // The footer keeps a height of 34 even after being resized to 50.
        EXPECT_EQ(footer.height(), 34);
        auto* picker = footer.findChild<SegmentedControl*>(QStringLiteral("sizeBasisPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->width(), 240);
        EXPECT_EQ(picker->segment(0)->text(), QStringLiteral("Logical size"));
        EXPECT_EQ(picker->segment(1)->text(), QStringLiteral("Size on disk"));
        EXPECT_TRUE(picker->segment(1)->isChecked());

        QTest::mouseClick(picker->segment(0), Qt::LeftButton);
        EXPECT_EQ(app->sizeMode(), SizeMode::logical);
        EXPECT_TRUE(picker->segment(0)->isChecked());
        EXPECT_FALSE(picker->segment(1)->isChecked());

        // A change made elsewhere shows at once.
        app->setSizeMode(SizeMode::disk);
        EXPECT_TRUE(picker->segment(1)->isChecked());
        // Click Logical again before the block ends, so that logical is the value the next
        // AppState must read back.
        QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    }
    // After a relaunch the picker shows the stored choice.
    app = std::make_unique<AppState>();
    EXPECT_EQ(app->sizeMode(), SizeMode::logical);
    FooterView footer(*app);
    EXPECT_TRUE(footer.findChild<SegmentedControl*>()->segment(0)->isChecked());
}

TEST(FlashBannerTest, AClickAnywhereDismissesAndNewTextReplacesInPlace) {
    int dismissed = 0;
    FlashBanner banner(QStringLiteral("Saved"), [&] { ++dismissed; });
    banner.show();
    const QRect r = banner.rect();
    // The check mark, the text and the cross all dismiss alike.
    const QPoint points[] = {{10, r.height() / 2}, r.center(), {r.width() - 12, r.height() / 2}};
    for (const QPoint& at : points) {
        SCOPED_TRACE(at.x());
        const int before = dismissed;
        QTest::mouseClick(&banner, Qt::LeftButton, {}, at);
        EXPECT_EQ(dismissed, before + 1);
    }

    banner.setText(QStringLiteral("Staged report.pdf for the Trash"));
    EXPECT_EQ(banner.findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("Staged report.pdf for the Trash"));
    // Only the three clicks counted; setText did not call the dismiss callback, and the banner
    // stays visible, since the callback here only counts.
    EXPECT_EQ(dismissed, 3);
    EXPECT_TRUE(banner.isVisible());
}

TEST(FlashBannerTest, ALongMessageIsCutAfterTwoLines) {
    const QString sentence = QStringLiteral("This message goes on for quite a while to make the banner wrap. ");
    FlashBanner oneLine(QStringLiteral("Short"), [] {});
    FlashBanner longOne(sentence + sentence + sentence, [] {});
    // The size hint is applied so the message is laid out at the size it asks for.
    longOne.resize(longOne.sizeHint());
    auto* message = longOne.findChild<TextLabel*>(QStringLiteral("message"));
    const int line = message->fontMetrics().lineSpacing();
    // One line spacing above the one-line banner, plus a pixel of rounding, allows at most two
    // lines.
    EXPECT_LE(longOne.sizeHint().height(), oneLine.sizeHint().height() + line + 1);
    EXPECT_TRUE(message->isTruncated());
}

// ---- Settings ----------------------------------------------------------------------------

TEST(SettingsViewTest, AppearanceChoicesApplyAtOnceAndSurviveARelaunch) {
    ScopedHome home;
    auto app = std::make_unique<AppState>();
    {
        SettingsView view(*app);
        // Opens the Appearance page, where the theme, accent and palette pickers live.
        view.setSelectedCategory(SettingsView::Category::appearance);
        view.show();
        auto* theme = view.findChild<SegmentedControl*>(QStringLiteral("themePicker"));
        QTest::mouseClick(theme->segment(1), Qt::LeftButton);  // Light
        EXPECT_EQ(app->theme(), AppTheme::light);

        auto* accent = view.findChild<QComboBox*>(QStringLiteral("accentPicker"));
        ASSERT_EQ(accent->count(), 6);
        // QComboBox emits activated only on a user pick; setCurrentIndex would not emit it, so the
        // signal is emitted directly. Index 2 is teal.
        emit accent->activated(2);  // as a pick from the list does
        EXPECT_EQ(app->accent(), AccentChoice::teal);

        QTest::mouseClick(view.findChild<QAbstractButton*>(QStringLiteral("paletteRow_forest")), Qt::LeftButton);
        EXPECT_EQ(app->palette(), AppPalette::forest);
    }
    // A fresh AppState must read back all three choices from storage.
    app = std::make_unique<AppState>();
    EXPECT_EQ(app->theme(), AppTheme::light);
    EXPECT_EQ(app->accent(), AccentChoice::teal);
    EXPECT_EQ(app->palette(), AppPalette::forest);

    // The page shows the stored choices.
    SettingsView view(*app);
    // The pickers start at the stored values: segment 1 for Light and index 2 for teal.
    EXPECT_EQ(view.findChild<SegmentedControl*>(QStringLiteral("themePicker"))->currentIndex(), 1);
    EXPECT_EQ(view.findChild<QComboBox*>(QStringLiteral("accentPicker"))->currentIndex(), 2);
}

TEST(SettingsViewTest, ExactlyOnePaletteRowCarriesTheCheckMarkWhereverThePaletteChanges) {
    ScopedHome home;
    AppState app;
    SettingsView view(app);
    view.setSelectedCategory(SettingsView::Category::appearance);
    view.show();
    // Lists every palette whose selectedMark is visible relative to the view, in allCases order,
    // so a result with exactly one entry means one mark.
    auto checked = [&] {
        QStringList rows;
        for (AppPalette p : AppPalette::allCases()) {
            auto* row = view.findChild<QWidget*>(QStringLiteral("paletteRow_") + p.rawValue());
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
    // paletteChanged fires once even though the value did not change.
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(checked(), QStringList{QStringLiteral("ocean")});
}

// Collects the warnings Qt logs while it lives.
class WarningLog {
public:
    // qInstallMessageHandler returns the handler it replaced, which the destructor reinstalls; the
    // shared list is emptied on each construction.
    WarningLog() : previous_(qInstallMessageHandler(&WarningLog::record)) { lines().clear(); }
    ~WarningLog() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        // Kept in a function-local static because the handler is a plain function pointer with no
        // object to hold the list; the lines outlive the log.
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Debug and info messages are dropped; warnings, critical and fatal messages are kept.
        if (type != QtDebugMsg && type != QtInfoMsg) lines() << message;
    }
    QtMessageHandler previous_;
};

TEST(SettingsViewTest, VersionIsInTheCalloutSizeInAFixedPitchFontWithoutWarnings) {
    ScopedHome home;
    AppState app;
    std::unique_ptr<SettingsView> view;
    {
        WarningLog log;
        view = std::make_unique<SettingsView>(app);
        // Only QFont lines count; comparing their joined text with "" prints them when the check
        // fails.
        EXPECT_EQ(WarningLog::lines().filter(QStringLiteral("QFont")).join('\n').toStdString(), "");
    }
    auto* version = view->findChild<QLabel*>(QStringLiteral("versionText"));
    ASSERT_NE(version, nullptr);
    // The version label uses the callout pixel size and the system's fixed-pitch family.
    EXPECT_EQ(version->font().pixelSize(), Typography::font(Typography::Style::callout).pixelSize());
    EXPECT_EQ(version->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST(SettingsViewTest, OpensOnGeneralAndCtrlEscapeAloneCloses) {
    ScopedHome home;
    AppState app;
    // Cleanup is the section Settings was opened from, and closing must return to it.
    app.setSection(AppSection::cleanup);
    app.openSettings();
    {
        SettingsView first(app);
        EXPECT_EQ(first.selectedCategory(), SettingsView::Category::general);
        QTest::mouseClick(first.findChild<QAbstractButton*>(QStringLiteral("categoryRow_appearance")), Qt::LeftButton);
        EXPECT_EQ(first.selectedCategory(), SettingsView::Category::appearance);
        EXPECT_TRUE(first.findChild<QWidget*>(QStringLiteral("appearanceCard"))->isVisibleTo(&first));
        EXPECT_FALSE(first.findChild<QWidget*>(QStringLiteral("generalCard"))->isVisibleTo(&first));
    }
    // A second view, placed in an active window so keys reach it, opens on General again; the
    // Appearance pick of the first view was not kept.
    Host host;
    auto* view = host.place(new SettingsView(app));
    EXPECT_EQ(view->selectedCategory(), SettingsView::Category::general);
    EXPECT_EQ(labelText(view, "versionText"), QStringLiteral("1.2.0"));

    // A shortcut presses its button visibly at once, and the click follows shortly after; so
    // whether a key reached the button shows in its press, without waiting for a click.
    auto* doneButton = view->findChild<QPushButton*>(QStringLiteral("doneButton"));
    QSignalSpy pressed(doneButton, &QPushButton::pressed);
    QSignalSpy done(doneButton, &QPushButton::clicked);
    QTest::keyClick(&host.window, Qt::Key_Escape);
    // Escape alone neither presses Done nor leaves Settings.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(doneButton->isDown());
    EXPECT_EQ(app.section(), AppSection::settings);
    // Ctrl+Escape presses Done at once; done.wait allows up to 2 s for the click that follows.
    QTest::keyClick(&host.window, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(pressed.count(), 1);
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(done.count(), 1);
    // Closing returns the app to the section it was in before openSettings.
    EXPECT_EQ(app.section(), AppSection::cleanup);
}
