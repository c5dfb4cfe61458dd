/*
 * Tests the progress screen. The static pathLine splits the current path into a bold item and its
 * parent, or gives a placeholder when there is nothing to show. The static decimal groups digits,
 * and the test expects the same grouping in every other text that shows a count. The live view's
 * count tiles, dimming and cancel button are checked against scans of small temp folders.
 */
#include "shell/ScreenTestSupport.h"

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::labelText;
using kestrova::test::waitForScan;

TEST(ScanProgressViewTest, PathLineSplitsTheCurrentFolderFromItsParent) {
    // Each case feeds pathLine one optional path with every count zero; reported says whether
    // progress has been reported yet, which picks the placeholder.
    struct Case {
        std::optional<std::string> path;  // nothing: no progress record
        bool reported;
        const char* item;
        const char* parent;
    };
    // An empty or absent path, and "/" alone, give no item, only "Preparing to scan…" before any
    // report or "Finishing up…" after one. Otherwise "/Users/ann/Music" gives item "Music" and
    // parent "/Users/ann". A trailing slash is dropped first, so "/Users/ann/" gives "ann" under
    // "/Users". A top-level folder such as "/Users" has "/" as its parent.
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
        // Only a present path builds a progress record, so std::nullopt exercises the no-record
        // branch.
        if (c.path) progress = ScanProgress{0, 0, 0, *c.path};
        const auto line = ScanProgressView::pathLine(progress, c.reported);
        EXPECT_EQ(line.item, QString::fromUtf8(c.item));
        EXPECT_EQ(line.parent, QString::fromUtf8(c.parent));
    }
}

// A folder 20,000 levels deep: the line holds the two ends of its parent's path, never all of its
// 40,000 characters, and shows at any width what the whole path would show; no character outside
// the basic plane is split at a cut.
TEST(ScanProgressViewTest, PathLineOfADeepFolderKeepsOnlyWhatALabelCanShow) {
    // Two parents: "/home/ann" followed by 40,000 characters of "/d" and "/end", and "/" followed
    // by 600 two-unit characters, written twice, which comes to 2,402 UTF-16 units.
    std::string chain;
    for (int i = 0; i < 20000; ++i) chain += "/d";
    std::string astral = "/";
    for (int i = 0; i < 600; ++i) astral += "\xF0\x9F\x93\x81";  // U+1F4C1, two UTF-16 units
    struct Case {
        const char* what;
        std::string parent;
    } cases[] = {{"a chain", "/home/ann" + chain + "/end"}, {"characters of two units", astral + astral}};
    const QFont font = Typography::font(Typography::Style::callout);
    const QFontMetrics metrics(font);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto line = ScanProgressView::pathLine(ScanProgress{0, 0, 0, c.parent + "/leaf"}, true);
        const QString whole = QString::fromStdString(c.parent);
        EXPECT_EQ(line.item, QStringLiteral("leaf"));
        // Fewer than 1,000 units are kept, which is far below either whole parent.
        EXPECT_LT(line.parent.size(), 1000);
        // A surrogate half left alone at a cut does not survive the UTF-8 round trip, so equality
        // proves that no pair was split.
        EXPECT_EQ(QString::fromUtf8(line.parent.toUtf8()), line.parent) << "a character was split";
        // The first and last 200 units must match the whole path's ends, so only the middle was
        // dropped.
        EXPECT_TRUE(whole.startsWith(line.parent.left(200)));
        EXPECT_TRUE(whole.endsWith(line.parent.right(200)));
        // Middle elision at each width must match what the full path would produce.
        for (int width : {120, 340, 520, 900})
            EXPECT_EQ(metrics.elidedText(line.parent, Qt::ElideMiddle, width), metrics.elidedText(whole, Qt::ElideMiddle, width))
                << width;
    }
}

TEST(ScanProgressViewTest, CountsAreGroupedAlikeUnderEveryLocale) {
    // A default-constructed QLocale copies the current default, which is restored after the loop;
    // the EXPECTs do not abort, so the restore always runs.
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        // German would group with dots, so "1,234,567" under both locales shows that decimal does
        // not follow the default locale.
        EXPECT_EQ(ScanProgressView::decimal(1234567), QStringLiteral("1,234,567")) << locale.name().toStdString();
        EXPECT_EQ(ScanProgressView::decimal(0), QStringLiteral("0"));
    }
    QLocale::setDefault(saved);
}

// Every text that shows a count groups its digits the same way.
TEST(CounterTextsTest, EveryCounterGroupsItsDigitsAlike) {
    ScopedHome home;
    TempDir data;
    // 1,000 files in one folder plus one at the top give 1,001, the smallest count that needs a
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

    // The tooltip, the breadcrumb size text and the staged-items text must all use the comma
    // grouping.
    EXPECT_TRUE(HoverTooltip::text(*root, std::nullopt).contains(files));
    EXPECT_TRUE(BreadcrumbBar::sizeText(root, SizeMode::disk).contains(files));
    EXPECT_TRUE(SidebarView::stagedText(1234, 0).startsWith(QStringLiteral("1,234 items")));

    app.select(root);
    InspectorView inspector(app);
    QStringList values;
    // Only the Files row is collected, and it must appear exactly once with the grouped value.
    for (QWidget* row : inspector.findChildren<QWidget*>(QStringLiteral("statRow")))
        if (row->findChild<QLabel*>(QStringLiteral("statLabel"))->text() == QStringLiteral("Files"))
            values << row->findChild<QLabel*>(QStringLiteral("statValue"))->text();
    EXPECT_EQ(values, QStringList{QStringLiteral("1,001")});

    QuickLookPreview::shared().show(*root);
    auto* subtitle = QuickLookPreview::shared().window()->findChild<QLabel*>(QStringLiteral("previewSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->text().contains(files)) << subtitle->text().toStdString();
    QuickLookPreview::shared().close();
}

TEST(ScanProgressViewTest, ShowsTheScansCountsAndDimsThemWhileAllAreZero) {
    ScopedHome home;
    TempDir folder;
    // The file sizes 1536 + 100 + 10 add up to the 1,646 bytes checked against the bytes counter's
    // accessible name.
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
    // Before any scan every count is zero, so the tiles are dimmed to 0.35 opacity.
    EXPECT_DOUBLE_EQ(opacity->opacity(), 0.35);

    app.startScan(folder.path());
    waitForScan(app);
    ASSERT_TRUE(app.progress().has_value());
    EXPECT_EQ(labelText(&view, "filesValue"), QStringLiteral("3"));
    // Folders are compared with the progress record's own count, so the check holds whatever
    // number of directories the scan reports.
    EXPECT_EQ(labelText(&view, "foldersValue"), ScanProgressView::decimal(app.progress()->directoriesScanned));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("bytesCounter"))->accessibleName(),
              QString::fromStdString(ByteFormatter::string(1646)));
}

TEST(ScanProgressViewTest, CancelStopsTheScanWithoutAnError) {
    ScopedHome home;
    TempDir folder;
    // Fifty one-byte files spread over d0 to d4, ten in each.
    for (int i = 0; i < 50; ++i) folder.writeFile("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "x");
    AppState app;
    ScanProgressView view(app);
    app.startScan(folder.path());
    ASSERT_TRUE(app.isScanning());
    // The click comes straight after startScan while isScanning is true; the test then expects no
    // result and no error message.
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    waitForScan(app);
    EXPECT_FALSE(app.hasScan());
    EXPECT_FALSE(app.errorMessage().has_value());
}
