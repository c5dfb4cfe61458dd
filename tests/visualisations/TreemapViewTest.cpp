#include "widgets/NodeContextMenu.h"
#include "state/AppState.h"
#include "support/TempDir.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/TreemapView.h"
#include "visualisations/VisualizerHostView.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

void waitForScan(AppState& state) {
    while (state.isScanning()) {
        QSignalSpy spy(&state, &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(20000));
    }
}

FileNode* child(FileNode* n, std::string_view name) {
    for (auto* c : n->children())
        if (c->name() == name) return c;
    return nullptr;
}

// A scanned fixture: two folders of files and one loose file.
class TreemapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        data.writeFile("Movies/clip.mp4", std::string(400000, 'v'));
        data.writeFile("Movies/trailer.mov", std::string(200000, 'v'));
        data.writeFile("Code/main.cpp", std::string(120000, 'c'));
        data.writeFile("Code/util.h", std::string(60000, 'c'));
        data.writeFile("notes.txt", std::string(90000, 't'));
        state = std::make_unique<AppState>();
        state->setSizeMode(SizeMode::logical);
        state->startScan(data.path());
        waitForScan(*state);
        ASSERT_TRUE(state->hasScan());
    }

    // Shows a treemap and waits for its first layout.
    std::unique_ptr<TreemapView> shownTreemap() {
        auto view = std::make_unique<TreemapView>(*state);
        QSignalSpy spy(view.get(), &TreemapView::layoutApplied);
        view->resize(800, 500);
        view->show();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(10000));
        return view;
    }

    // The centre of the slice of a node, in view coordinates.
    static QPoint centreOf(const TreemapView& view, const FileNode* node) {
        for (const auto& s : view.slices())
            if (s.node == node) return (s.rect.center() + QPointF(6, 6)).toPoint();
        ADD_FAILURE() << "no slice for " << node->name();
        return {};
    }

    ScopedHome home;
    TempDir data;
    std::unique_ptr<AppState> state;
};

}  // namespace

TEST(TreemapLabels, SizesAndFitting) {
    struct { double width; double size; } sizes[] = {{300, 13}, {260, 13}, {259.9, 12}, {160, 12}, {100, 11}, {64, 10}, {63.9, 9}};
    for (auto c : sizes) EXPECT_EQ(TreemapView::fontSize(c.width), c.size) << c.width;

    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 100)), 16);
    EXPECT_DOUBLE_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 30)), 9);
    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 39, 100)), 0);
    EXPECT_EQ(TreemapView::headerHeight(QRectF(0, 0, 100, 25.9)), 0);

    const QFont font("DejaVu Sans", 10);
    EXPECT_EQ(TreemapView::truncateFit("short", 0, font), "short");
    EXPECT_EQ(TreemapView::truncateFit("short", 500, font), "short");
    const QString cut = TreemapView::truncateFit("a long folder name", 60, font);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
    EXPECT_FALSE(cut.contains(QStringLiteral(" …")));  // trailing white space trimmed
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut), 60);
    EXPECT_EQ(TreemapView::truncateFit("WWWW", 1, font), QStringLiteral("…"));

    EXPECT_EQ(TreemapView::fit("[12.0 KB Cache Files]", 68), QStringLiteral("[12.0 KB Ca…"));
    EXPECT_EQ(TreemapView::fit("short", 68), "short");
    EXPECT_EQ(TreemapView::fit("abcdef", 0), QStringLiteral("a…"));
}

TEST_F(TreemapFixture, ClickSelectsAndFocusesFoldersWheelZoomsAndEscZoomsOut) {
    auto view = shownTreemap();
    FileNode* root = state->rootNode();
    FileNode* notes = child(root, "notes.txt");
    FileNode* movies = child(root, "Movies");
    ASSERT_FALSE(view->slices().empty());

    QTest::mouseMove(view.get(), centreOf(*view, notes));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(*view, notes));
    EXPECT_EQ(state->selectedNode(), notes);
    EXPECT_EQ(state->focusNode(), root);  // a file is not drilled into

    // A folder's header strip belongs to the folder itself.
    QPoint header;
    for (const auto& s : view->slices())
        if (s.node == movies) header = QPoint(int(s.rect.left() + 6 + 10), int(s.rect.top() + 6 + 4));
    QTest::mouseMove(view.get(), header);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, header);
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), movies);

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(2, 2));  // outside every tile
    EXPECT_EQ(state->selectedNode(), nullptr);
    EXPECT_EQ(state->focusNode(), movies);

    // Wheel away from the user zooms out, even with nothing hovered.
    QWheelEvent out(QPointF(2, 2), view->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QTest::mouseMove(view.get(), QPoint(3, 3));
    QCoreApplication::sendEvent(view.get(), &out);
    EXPECT_EQ(state->focusNode(), root);

    VisualizerHostView host(*state);
    host.resize(900, 600);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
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
    ASSERT_TRUE(view->hoveredID());
    QWheelEvent in(QPointF(inCode), view->mapToGlobal(QPointF(inCode)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &in);
    // Over a folder's file tile the hovered node is the file; over the header, the folder.
    FileNode* hovered = nullptr;
    for (const auto& s : view->slices())
        if (s.id == *view->hoveredID()) hovered = s.node;
    ASSERT_TRUE(hovered);
    EXPECT_EQ(state->focusNode(), hovered->isDirectory() ? hovered : root);
}

TEST_F(TreemapFixture, ItemMenuStagesAndBreadcrumbFollowsTheFocus) {
    FileNode* root = state->rootNode();
    FileNode* code = child(root, "Code");
    auto menu = NodeContextMenu::build(*state, code, nullptr);
    ASSERT_TRUE(menu);
    QAction* stage = menu->actions().value(0);
    ASSERT_TRUE(stage);
    stage->trigger();
    EXPECT_TRUE(code->isStagedForTrash());
    ASSERT_EQ(state->stagedNodes().size(), 1u);
    EXPECT_FALSE(NodeContextMenu::build(*state, nullptr, nullptr));

    EXPECT_TRUE(BreadcrumbBar::pathNodes(root).empty());
    FileNode* file = child(code, "main.cpp");
    auto path = BreadcrumbBar::pathNodes(file);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path.front(), root);
    EXPECT_EQ(path.back(), file);
    EXPECT_EQ(BreadcrumbBar::sizeText(nullptr), "");
    EXPECT_EQ(BreadcrumbBar::sizeText(code), QString::fromStdString(code->formattedBytes()) + " · 2 files");
}

TEST_F(TreemapFixture, EmptyStatesAndLayoutKey) {
    auto view = shownTreemap();
    const QString key = view->layoutKey();
    EXPECT_TRUE(key.startsWith("0-logical-788x488-")) << key.toStdString();
    state->setSizeMode(SizeMode::disk);
    EXPECT_NE(view->layoutKey(), key);

    AppState empty;
    TreemapView none(empty);
    none.resize(300, 200);
    none.show();
    EXPECT_TRUE(none.slices().empty());
    EXPECT_TRUE(none.accessibleName().startsWith("Treemap of scan"));
}
