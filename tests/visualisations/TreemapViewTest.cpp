/*
 * Exercises the treemap view against a small scanned tree: the label sizing and truncation
 * helpers, selection and zoom by mouse, wheel and key, hover dimming, item menus, repaints on a
 * theme change, and empty states. The fixture writes five files into a temporary folder, scans it
 * through AppState in logical mode and waits for the scan to end before each test. shownTreemap
 * then builds a view on that state and waits for its first layoutApplied. Tests read tile
 * rectangles from the view's slices and shift them by six points to get widget coordinates for
 * clicks and pixel reads. Menus are inspected through an application-wide event filter that
 * records each menu when it shows and closes it from a zero-delay timer.
 */
#include "support/Nodes.h"
#include "support/StateWaits.h"
#include "widgets/Divider.h"
#include "widgets/HoverTooltip.h"
#include "widgets/NodeContextMenu.h"
#include "shell/Appearance.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "support/TempDir.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/TreemapView.h"
#include "visualisations/VisualizerHostView.h"
#include "widgets/WidgetTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::PaletteRestorer;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::child;
using kestrova::test::waitForScan;

namespace {

// A scanned fixture: two folders of files and one loose file.
class TreemapFixture : public ::testing::Test {
protected:
    // The sizes give distinct tiles: Movies holds 600000 bytes, Code 180000, and the loose
    // notes.txt 90000.
    void SetUp() override {
        data.writeFile("Movies/clip.mp4", std::string(400000, 'v'));
        data.writeFile("Movies/trailer.mov", std::string(200000, 'v'));
        data.writeFile("Code/main.cpp", std::string(120000, 'c'));
        data.writeFile("Code/util.h", std::string(60000, 'c'));
        data.writeFile("notes.txt", std::string(90000, 't'));
        state = std::make_unique<AppState>();
        // Logical mode is set before the scan, so tile sizes are the byte counts written above;
        // the layout key test relies on the "logical" part.
        state->setSizeMode(SizeMode::logical);
        state->startScan(data.path());
        // Blocks until the scan ends; a failed ASSERT in SetUp stops the test before any view is
        // built on a missing tree.
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
    }

    // Shows a treemap and waits for its first layout.
    std::unique_ptr<TreemapView> shownTreemap() {
        auto view = std::make_unique<TreemapView>(*state);
        QSignalSpy spy(view.get(), &TreemapView::layoutApplied);
        view->resize(800, 500);
        view->show();
        // The first layout can land while show() runs, so the count is checked before waiting.
        // Without that check the test would wait 30 seconds for a second signal that never comes.
        EXPECT_TRUE(spy.count() > 0 || spy.wait(30000));
        return view;
    }

    // The centre of the slice of a node, in view coordinates.
    static QPoint centreOf(const TreemapView& view, const FileNode* node) {
        // Slice rectangles are in layout coordinates. The six-point shift matches the canvas inset
        // that the other tests also use, for example 800x500 giving a 788x488 key.
        for (const auto& s : view.slices())
            if (s.node == node) return (s.rect.center() + QPointF(6, 6)).toPoint();
        // Records a failure without aborting and returns the origin, a point outside every tile.
        ADD_FAILURE() << "no slice for " << node->name();
        return {};
    }

    // Members are destroyed in reverse order, so the state goes first, then the scanned folder,
    // then the home set-up.
    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
};

}  // namespace

TEST(TreemapLabels, SizesAndFitting) {
    // Pairs on either side of 260 and 64 show that each step's lower bound is inclusive: 260 still
    // gets 13 and 64 gets 10, while 259.9 and 63.9 drop a size.
    struct { double width; double size; } sizes[] = {{300, 13}, {260, 13}, {259.9, 12}, {160, 12}, {100, 11}, {64, 10}, {63.9, 9}};
    for (auto c : sizes) EXPECT_EQ(TreemapView::fontSize(c.width), c.size) << c.width;

    // A roomy tile gets a 16-point header and a 30-point-high one a reduced 9, compared as a
    // double. A 39-wide or 25.9-high tile gets none, so both sides have a minimum.
    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 100)), 16);
    EXPECT_DOUBLE_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 30)), 9);
    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 39, 100)), 0);
    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 25.9)), 0);

    const QFont font("DejaVu Sans", 10);
    // A width of 0 leaves the text whole, as does a width wide enough for it.
    EXPECT_EQ(TreemapView::truncateFit("short", 0, font), "short");
    EXPECT_EQ(TreemapView::truncateFit("short", 500, font), "short");
    const QString cut = TreemapView::truncateFit("a long folder name", 60, font);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
    EXPECT_FALSE(cut.contains(QStringLiteral(" …")));  // trailing white space trimmed
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut), 60);
    // When not even one character fits, the result is the ellipsis alone, even though it is wider
    // than 1 point.
    EXPECT_EQ(TreemapView::truncateFit("WWWW", 1, font), QStringLiteral("…"));

    // Merged small items are ordinary files, not caches to throw away.
    EXPECT_EQ(TreemapView::aggregateLabel(247889100), QStringLiteral("[236.4 MB Small Files]"));
    // fit takes no font. At 68 it keeps the eleven characters "[12.0 KB Sm" and then the ellipsis.
    EXPECT_EQ(TreemapView::fit("[12.0 KB Small Files]", 68), QStringLiteral("[12.0 KB Sm…"));
    EXPECT_EQ(TreemapView::fit("short", 68), "short");
    // Unlike truncateFit, fit with a width of 0 still cuts and keeps one character before the
    // ellipsis.
    EXPECT_EQ(TreemapView::fit("abcdef", 0), QStringLiteral("a…"));
}

TEST(TreemapLabels, CutsOnlyBetweenCharacters) {
    // Every character of these names takes two UTF-16 units: an emoji (a surrogate pair), a
    // letter with a combining accent. A cut inside one shows as "�" or a lost accent.
    const QString names[] = {
        QString::fromUtf8("\U0001F600\U0001F4C1\U0001F600\U0001F4C1\U0001F600\U0001F4C1\U0001F600\U0001F4C1"),
        QString::fromUtf8("e\u0301a\u0301o\u0301u\u0301e\u0301a\u0301o\u0301u\u0301e\u0301"),
        QString::fromUtf8("\U0001F600 \U0001F600a\u0301\U0001F4C1\U0001F600 \U0001F600a\u0301"),
    };
    // Whether the name is cut after `kept` in the middle of a character.
    auto splits = [](const QString& name, const QString& kept) {
        // A kept part as long as the name cannot end inside a character.
        if (kept.size() >= name.size()) return false;
        const QChar next = name.at(kept.size());
        // A low surrogate or a non-spacing mark straight after the kept part means the last kept
        // unit began a character that goes on.
        return next.isLowSurrogate() || next.category() == QChar::Mark_NonSpacing;
    };
    const QFont font("DejaVu Sans", 10);
    for (const QString& name : names) {
        const double full = QFontMetricsF(font).horizontalAdvance(name);
        // Every width here is below the name's full advance, so each step must produce a cut.
        for (double width = 1; width < full; width += 2) {
            SCOPED_TRACE(testing::Message() << name.toStdString() << " in " << width);
            const QString cut = TreemapView::truncateFit(name, width, font);
            ASSERT_TRUE(cut.endsWith(QStringLiteral("…")));
            // The ellipsis is one UTF-16 unit, so chopping one leaves exactly the kept prefix.
            const QString kept = cut.chopped(1);
            EXPECT_TRUE(name.startsWith(kept));
            EXPECT_FALSE(splits(name, kept));
        }
        // Widths where fit returns the name whole are skipped; only real cuts are checked.
        for (double width = 0; width < 80; width += 5) {
            const QString cut = TreemapView::fit(name, width);
            if (cut == name) continue;
            ASSERT_TRUE(name.startsWith(cut.chopped(1)));
            EXPECT_FALSE(splits(name, cut.chopped(1))) << width;
        }
    }
}

TEST_F(TreemapFixture, ClickSelectsAndFocusesFoldersWheelZoomsAndEscZoomsOut) {
    auto view = shownTreemap();
    FileNode* root = state->rootNode();
    FileNode* notes = child(root, "notes.txt");
    FileNode* movies = child(root, "Movies");
    ASSERT_FALSE(view->slices().empty());

    // The pointer is moved before the press, so the view sees the position first, as with a real
    // user.
    QTest::mouseMove(view.get(), centreOf(*view, notes));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(*view, notes));
    EXPECT_EQ(state->selectedNode(), notes);
    EXPECT_EQ(state->focusNode(), root);  // a file is not drilled into

    // A folder's header strip belongs to the folder itself.
    QPoint header;
    // Ten points in and four down from the folder's corner, plus the six-point inset, lands in its
    // header strip rather than on one of its files.
    for (const auto& s : view->slices())
        if (s.node == movies) header = QPoint(int(s.rect.left() + 6 + 10), int(s.rect.top() + 6 + 4));
    QTest::mouseMove(view.get(), header);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, header);
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), movies);

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(2, 2));  // outside every tile
    EXPECT_EQ(state->selectedNode(), nullptr);
    // Clearing the selection leaves the focus where it was.
    EXPECT_EQ(state->focusNode(), movies);

    // Wheel away from the user zooms out, even with nothing hovered.
    QWheelEvent out(QPointF(2, 2), view->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    // (3, 3) lies outside every tile, so no node is hovered when the wheel event arrives.
    QTest::mouseMove(view.get(), QPoint(3, 3));
    QCoreApplication::sendEvent(view.get(), &out);
    EXPECT_EQ(state->focusNode(), root);

    // Escape is sent through a host over the same state. The test waits for the host to become
    // active before sending the key.
    VisualizerHostView host(*state);
    host.resize(900, 600);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // The focus is set on the state directly; Escape on the host's current view must bring it back
    // to the root.
    state->focus(movies);
    QTest::keyClick(host.currentVisualisation(), Qt::Key_Escape);
    EXPECT_EQ(state->focusNode(), root);
}

TEST_F(TreemapFixture, WheelTowardsTheUserZoomsIntoTheHoveredFolderOnly) {
    auto view = shownTreemap();
    FileNode* root = state->rootNode();
    FileNode* code = child(root, "Code");
    QPoint inCode = centreOf(*view, code);
    QTest::mouseMove(view.get(), inCode);
    // hoveredID is an optional value; the dereference below needs it set.
    ASSERT_TRUE(view->hoveredID());
    // A negative vertical angle delta is a wheel turn towards the user.
    QWheelEvent in(QPointF(inCode), view->mapToGlobal(QPointF(inCode)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &in);
    // Over a folder's file tile the hovered node is the file; over the header, the folder.
    FileNode* hovered = nullptr;
    // Finds the node under the pointer through the slice whose id matches the hovered one.
    for (const auto& s : view->slices())
        if (s.id == *view->hoveredID()) hovered = s.node;
    ASSERT_TRUE(hovered);
    // The centre of Code's tile may fall on one of its files. Zooming in only ever focuses a
    // folder, so over a file the focus stays at the root.
    EXPECT_EQ(state->focusNode(), hovered->isDirectory() ? hovered : root);
}

TEST_F(TreemapFixture, ItemMenuStagesAndBreadcrumbFollowsTheFocus) {
    FileNode* root = state->rootNode();
    FileNode* code = child(root, "Code");
    // The first action is expected to stage the node; value(0) returns null on an empty menu, and
    // the ASSERT catches that.
    auto menu = NodeContextMenu::build(*state, code, nullptr);
    ASSERT_TRUE(menu);
    QAction* stage = menu->actions().value(0);
    ASSERT_TRUE(stage);
    stage->trigger();
    EXPECT_TRUE(code->isStagedForTrash());
    ASSERT_EQ(state->stagedNodes().size(), 1u);
    // A null node yields no menu at all.
    EXPECT_FALSE(NodeContextMenu::build(*state, nullptr, nullptr));

    // The root alone gives an empty path, so the bar shows no crumbs at the top level.
    EXPECT_TRUE(BreadcrumbBar::pathNodes(root).empty());
    FileNode* file = child(code, "main.cpp");
    auto path = BreadcrumbBar::pathNodes(file);
    // root, Code, main.cpp: the path runs from the root down to the node, both ends included.
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path.front(), root);
    EXPECT_EQ(path.back(), file);
    // The size text joins the formatted size for the given mode and the file count; a null node
    // gives an empty text.
    EXPECT_EQ(BreadcrumbBar::sizeText(nullptr, SizeMode::logical), "");
    EXPECT_EQ(BreadcrumbBar::sizeText(code, SizeMode::logical), QString::fromStdString(code->formattedBytes()) + " · 2 files");
    EXPECT_EQ(BreadcrumbBar::sizeText(code, SizeMode::disk), QString::fromStdString(code->formattedBytesOnDisk()) + " · 2 files");
}

TEST_F(TreemapFixture, EmptyStatesAndLayoutKey) {
    auto view = shownTreemap();
    const QString key = view->layoutKey();
    // An 800x500 view minus six points on each side gives the 788x488 canvas in the key, after the
    // focus and the mode.
    EXPECT_TRUE(key.startsWith("0-logical-788x488-")) << key.toStdString();
    state->setSizeMode(SizeMode::disk);
    // The size mode is part of the key, so changing it calls for a new layout.
    EXPECT_NE(view->layoutKey(), key);

    // A state with no scan: the view shows no tiles but still names itself for accessibility.
    AppState empty;
    TreemapView none(empty);
    none.resize(300, 200);
    none.show();
    EXPECT_TRUE(none.slices().empty());
    EXPECT_TRUE(none.accessibleName().startsWith("Treemap of scan"));
}

TEST_F(TreemapFixture, HoveringAFolderDimsTheTilesInsideIt) {
    // A hovered folder shows its own frame and header at full strength; the tiles inside it
    // are dimmed like every other tile.
    auto view = shownTreemap();
    FileNode* movies = child(state->rootNode(), "Movies");
    const QPoint inClip = centreOf(*view, child(movies, "clip.mp4"));
    QPoint header;
    for (const auto& s : view->slices())
        if (s.node == movies) header = QPoint(int(s.rect.left() + 6 + 10), int(s.rect.top() + 6 + 4));

    // The pixel colour in clip.mp4 with nothing hovered.
    const QColor full = view->grab().toImage().pixelColor(inClip);
    // Hovering another tile dims clip.mp4, which gives the dimmed reference colour.
    QTest::mouseMove(view.get(), centreOf(*view, child(state->rootNode(), "notes.txt")));
    const QColor dimmed = view->grab().toImage().pixelColor(inClip);
    ASSERT_NE(full, dimmed);
    // With the folder itself hovered, its own file must keep the same dimmed colour.
    QTest::mouseMove(view.get(), header);
    ASSERT_EQ(view->hoveredID(), movies->id());
    EXPECT_EQ(view->grab().toImage().pixelColor(inClip), dimmed);
}

TEST_F(TreemapFixture, ItemMenuHidesTheTooltip) {
    auto view = shownTreemap();
    const QPoint at = centreOf(*view, child(state->rootNode(), "notes.txt"));
    QTest::mouseMove(view.get(), at);
    auto* tooltip = view->findChild<HoverTooltip*>();
    ASSERT_TRUE(tooltip);
    ASSERT_TRUE(tooltip->isVisible());

    // Whether the tooltip shows at the moment the menu appears, however the platform goes on
    // to tell the canvas that the pointer now is over the menu.
    struct MenuWatch : QObject {
        // Set after construction; eventFilter reads it only once a menu shows.
        HoverTooltip* tooltip;
        bool menuSeen = false, tooltipShown = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched)) {
                menuSeen = true;
                // Reads the tooltip state at the moment the menu appears, before any later pointer
                // events.
                tooltipShown = tooltip->isVisible();
                // Uses the menu as the timer's context, so the close is dropped if the menu is
                // already gone.
                QTimer::singleShot(0, watched, [menu = static_cast<QMenu*>(watched)] { menu->close(); });
            }
            // Returning false lets the Show event go on to the menu.
            return false;
        }
    } watch;
    watch.tooltip = tooltip;
    // Installed on the application because the menu is its own window, not a child of the view.
    qApp->installEventFilter(&watch);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QCoreApplication::sendEvent(view.get(), &event);
    // Removed as soon as the event has been handled, so later menus are not closed.
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.menuSeen);
    EXPECT_FALSE(watch.tooltipShown);

    // Once the menu is gone, hovering shows it again.
    QTest::mouseMove(view.get(), at + QPoint(1, 1));
    // A small move away from the first point produces a fresh hover.
    EXPECT_TRUE(tooltip->isVisible());
}

TEST_F(TreemapFixture, ThemeChangeRedrawsTheTilesOnTheNewCanvasColour) {
    // Under the default palette the canvas takes the theme's base colour. The layout leaves a
    // two-point margin at the canvas's bottom: it is painted into the cached tile layer.
    PaletteRestorer restore;
    // Under the default palette the canvas follows the theme, so switching themes changes its
    // colour.
    state->setPalette(AppPalette::defaultPalette);
    QApplication::setPalette(Appearance::palette(AppTheme::dark, AccentChoice::blue));
    auto view = shownTreemap();
    // One pixel above the bottom inset, inside the two-point bottom margin of the tile layer.
    const QPoint margin(view->width() / 2, view->height() - 6 - 1);
    EXPECT_EQ(view->grab().toImage().pixelColor(margin), NodeColors::canvasWash());

    // The spy is made before the switch, so the relayout that follows is caught.
    QSignalSpy applied(view.get(), &TreemapView::layoutApplied);
    QApplication::setPalette(Appearance::palette(AppTheme::light, AccentChoice::blue));
    // The cached tile layer holds the margin colour, so a theme change has to lay out and repaint
    // again.
    ASSERT_TRUE(applied.wait(30000));
    EXPECT_EQ(NodeColors::canvasWash(), QColor(Qt::white));
    EXPECT_EQ(view->grab().toImage().pixelColor(margin), NodeColors::canvasWash());
    // Puts the state's palette back to slate for the tests that follow.
    state->setPalette(AppPalette::slate);
}

TEST_F(TreemapFixture, PaneDividersShowInBothThemes) {
    PaletteRestorer restore;
    // With the inspector shown, the host is expected to hold two dividers.
    state->setInspectorVisible(true);
    for (AppTheme theme : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(theme.rawValue().toStdString());
        QApplication::setPalette(Appearance::palette(theme, AccentChoice::blue));
        // A fresh host per theme, built after the palette is set.
        VisualizerHostView host(*state);
        host.resize(1000, 600);
        host.show();
        const auto dividers = host.findChildren<Divider*>();
        ASSERT_EQ(dividers.size(), 2);
        const QImage image = host.grab().toImage();
        const QColor window = host.palette().color(QPalette::Window);
        for (Divider* divider : dividers) {
            // The centre of each divider, mapped into the host's image.
            const QPoint centre = divider->mapTo(&host, divider->rect().center());
            const QColor line = image.pixelColor(centre);
            // A lightness gap of at least 12 from the window colour counts as visible.
            EXPECT_GE(std::abs(line.lightness() - window.lightness()), 12) << line.name().toStdString();
        }
    }
}

TEST_F(TreemapFixture, AShortHeaderKeepsItsLabelInsideItsStrip) {
    // A canvas 28 points high: the folder tiles get a header strip of about 8 points, too short
    // for a line of text. Nothing of a label may fall on the folder's body below the strip.
    auto view = std::make_unique<TreemapView>(*state);
    QSignalSpy spy(view.get(), &TreemapView::layoutApplied);
    // 40 points high minus the six-point insets leaves the 28-point canvas.
    view->resize(800, 40);
    view->show();
    ASSERT_TRUE(spy.count() > 0 || spy.wait(30000));
    FileNode* movies = child(state->rootNode(), "Movies");
    const QImage image = view->grab().toImage();
    bool found = false;
    for (const auto& s : view->slices()) {
        if (s.node != movies) continue;
        found = true;
        const double header = TreemapView::headerHeight(s.rect);
        ASSERT_GT(header, 0);
        // The header must exist and stay under 10 points, the short case this test is about.
        ASSERT_LT(header, 10);
        // The body lies below the header plus two points, three in from the sides and two up from
        // the bottom. Any pixel there of lightness 200 or more fails the test as label ink.
        const QRect body = s.rect.translated(6, 6).toAlignedRect().adjusted(3, int(header) + 2, -3, -2);
        for (int y = body.top(); y <= body.bottom(); ++y)
            for (int x = body.left(); x <= body.right(); ++x)
                ASSERT_LT(image.pixelColor(x, y).lightness(), 200) << x << "," << y;
    }
    EXPECT_TRUE(found);
}

TEST_F(TreemapFixture, TheSmallFilesTileNeverStagesItsFolder) {
    // Many tiny files beside a large one merge into one tile inside their folder's tile, a tile
    // that names the folder.
    for (int i = 0; i < 1000; ++i) data.writeFile("Logs/entry" + std::to_string(i) + ".log", std::string(400, 'l'));
    data.writeFile("Logs/archive.tar", std::string(1'600'000, 'a'));
    // The fixture's scan predates these files, so the folder is scanned again.
    state->startScan(data.path());
    waitForScan(*state);
    FileNode* logs = child(state->rootNode(), "Logs");
    ASSERT_TRUE(logs);
    // The view is built after the rescan, so it lays out the new tree.
    auto view = shownTreemap();
    const TreemapLayout::Slice* tile = nullptr;
    for (const auto& s : view->slices())
        if (s.isAggregateTile) tile = &s;
    ASSERT_TRUE(tile) << "no small-files tile";
    const QPoint at = (tile->rect.center() + QPointF(6, 6)).toPoint();

    struct MenuWatch : QObject {
        QStringList actions;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched)) {
                // Records the object name of every action in the menu.
                for (QAction* a : static_cast<QMenu*>(watched)->actions()) actions << a->objectName();
                QTimer::singleShot(0, watched, [menu = static_cast<QMenu*>(watched)] { menu->close(); });
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QCoreApplication::sendEvent(view.get(), &event);
    qApp->removeEventFilter(&watch);
    EXPECT_FALSE(watch.actions.isEmpty());
    // The aggregate tile's menu has actions but none that stages, and nothing was staged.
    EXPECT_FALSE(watch.actions.contains("stageAction")) << watch.actions.join(',').toStdString();
    EXPECT_TRUE(state->stagedNodes().empty());

    // A tile that is one file keeps its staging.
    watch.actions.clear();
    qApp->installEventFilter(&watch);
    const QPoint onFile = centreOf(*view, child(logs, "archive.tar"));
    QContextMenuEvent onFileEvent(QContextMenuEvent::Mouse, onFile, view->mapToGlobal(onFile));
    QCoreApplication::sendEvent(view.get(), &onFileEvent);
    qApp->removeEventFilter(&watch);
    // A tile of a single file still offers staging.
    EXPECT_TRUE(watch.actions.contains("stageAction"));
}
