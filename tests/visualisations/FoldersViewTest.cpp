/*
 * Tests the folders outline and the list outline on the fixture's scanned home. A click or an
 * arrow key only selects; a focus change rebuilds the outline, and an outline computed for an
 * outdated focus never replaces the current one. The row menus are checked for the root, a
 * protected folder and a file in each staging state. With silent FUSE mounts inside the scanned
 * folder, the views and the inspector must call a mount not scanned, name it whole when the row
 * has room, and finish before the mount deadline passes. A recording paint device captures the
 * texts the views draw.
 */
#include "visualisations/ListViewsFixture.h"

#include "support/SilentFuseMount.h"
#include "widgets/InspectorView.h"

#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>

#include <chrono>
#include <climits>
#include <map>
#include <memory>

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::action;
using kestrova::test::child;
using kestrova::test::texts;

TEST_F(ListViewsFixture, FoldersOutlineShowsChildrenAndAClickOnlySelects) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    // The outline's top level holds the focused folder's children, and the focus is still the
    // root.
    ASSERT_EQ(model->rowCount(), int(root->children().size()));
    EXPECT_EQ(model->node(model->topIndex(0)), root->children()[0]);  // stored order
    const QModelIndex moviesRow = model->topIndex(0);
    ASSERT_EQ(model->node(moviesRow), movies);
    EXPECT_TRUE(model->hasChildren(moviesRow));
    EXPECT_FALSE(model->hasChildren(model->index(0, 0, moviesRow)));  // clip.mp4

    QTreeView* tree = view->treeView();
    // Clicking a row selects it; the focus must not change.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    EXPECT_EQ(state->selectedNode(), movies);
    EXPECT_EQ(state->focusNode(), root);  // no drill-down
    EXPECT_FALSE(view->isComputingLayout());

    // Focusing elsewhere rebuilds the outline with that folder's children on top.
    state->focus(movies);
    // The outline is rebuilt for the new focus, so the row count is read only after
    // outlineApplied.
    waitFor(view.get(), &OutlineView::outlineApplied);
    EXPECT_EQ(model->rowCount(), int(movies->children().size()));
}

TEST_F(ListViewsFixture, FoldersOutlineHasColumnHeadersAndArrowKeysMoveTheSelection) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    OutlineModel* model = view->model();
    QTreeView* tree = view->treeView();
    EXPECT_FALSE(tree->isHeaderHidden());
    // Column 1 is the file count and column 2 the size.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Files");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");

    const QModelIndex moviesRow = model->topIndex(0);
    ASSERT_EQ(model->node(moviesRow), movies);
    // Key presses reach the tree only in the active window, so it is activated before the click
    // gives the tree keyboard focus.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(moviesRow).center());
    ASSERT_EQ(state->selectedNode(), movies);
    ASSERT_TRUE(tree->hasFocus());
    // Down and Up move the selection in the shared state between sibling rows in stored order.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(state->selectedNode(), root->children()[1]);
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(state->selectedNode(), movies);
    // Right opens the folder, and Down then goes into it.
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(tree->isExpanded(moviesRow));
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(state->selectedNode(), movies->children()[0]);
    EXPECT_EQ(state->focusNode(), root);  // keys select, like a click; they never drill in
}

TEST_F(ListViewsFixture, RowMenusDisableStagingOnTheRootAndProtectedItems) {
    FileNode* homeNode = child(root, "home");
    FileNode* clip = child(movies, "clip.mp4");
    const QString reveal = QStringLiteral("Reveal in File Manager");
    struct Case {
        const char* what;
        FileNode* node;
        std::function<void()> prepare;
        QStringList listItems;
        QString folderFirst;
        bool enabled;
    };
    // The cases run in order and each prepare step changes the shared state: after "staged file"
    // the clip is staged, and "listed, unmarked" then only clears its mark, leaving it on the
    // staging list.
    const Case cases[] = {
        {"scan root", root, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", false},
        {"home folder", homeNode, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", false},
        {"plain file", clip, [] {}, {"Stage for Cleanup", "—", reveal, "Open"}, "Stage for Cleanup", true},
        {"staged file", clip, [&] { state->toggleStaged(clip); }, {"Unstage from Cleanup", "—", reveal, "Open"},
         "Unstage from Cleanup", true},
        // On the staging list by id, but without the mark: both items in the list's menu.
        {"listed, unmarked", clip, [&] { clip->setStagedForTrash(false); },
         {"Stage for Cleanup", "Unstage", "—", reveal, "Open"}, "Stage for Cleanup", true},
    };
    for (const Case& c : cases) {
        c.prepare();
        // The list row menu has a separate Unstage item for a node that is listed without the
        // mark; the folder row menu has exactly three items, the staging one first.
        auto list = OutlineRowMenu::buildListRow(*state, c.node, nullptr);
        EXPECT_EQ(texts(*list), c.listItems) << c.what;
        EXPECT_EQ(list->actions().first()->isEnabled(), c.enabled) << c.what;
        auto folder = OutlineRowMenu::buildFolderRow(*state, c.node, nullptr);
        EXPECT_EQ(texts(*folder), (QStringList{c.folderFirst, reveal, "Open"})) << c.what;
        EXPECT_EQ(action(*folder, "stageAction")->isEnabled(), c.enabled) << c.what;
    }
    // After the last case the clip is still listed but unmarked; Unstage empties the list, and
    // Stage from the folder menu marks the clip again.
    action(*OutlineRowMenu::buildListRow(*state, clip, nullptr), "unstageAction")->trigger();
    EXPECT_TRUE(state->stagedNodes().empty());
    action(*OutlineRowMenu::buildFolderRow(*state, clip, nullptr), "stageAction")->trigger();
    EXPECT_TRUE(clip->isStagedForTrash());

    // The views give their rows these menus: the list's one top row is the scan root.
    auto view = shown<ListView>(&OutlineView::outlineApplied);
    // menuAt gives the menu for the row under the point; at the list's top row, the scan root,
    // staging is disabled.
    auto menu = view->menuAt(view->treeView()->visualRect(view->model()->topIndex(0)).center());
    ASSERT_TRUE(menu);
    EXPECT_FALSE(action(*menu, "stageAction")->isEnabled());
}

TEST_F(ListViewsFixture, ASupersededOutlineNeverReplacesTheCurrentOne) {
    auto view = shown<FoldersView>(&OutlineView::outlineApplied);
    // Twenty rounds of quick focus changes, to repeat the race between the two outlines.
    for (int round = 0; round < 20; ++round) {
        QSignalSpy applied(view.get(), &OutlineView::outlineApplied);
        state->focus(movies);
        state->focus(code);
        // The layout is computed away from the calling code: right after the two focus calls it is
        // still in progress.
        ASSERT_TRUE(view->isComputingLayout());
        ASSERT_TRUE(applied.wait(30000));
        // The first outline to arrive is the current key's: the focus on Code.
        EXPECT_EQ(view->model()->rowCount(), int(code->children().size()));
        EXPECT_EQ(view->model()->node(view->model()->topIndex(0)), code->children()[0]);
        EXPECT_FALSE(view->isComputingLayout());
        // Going back to the root and waiting for its outline makes each round start from the same
        // settled outline.
        state->focus(root);
        ASSERT_TRUE(applied.wait(30000));
    }
}

// A network or FUSE mount inside the scanned folder (here one whose server never answers) is
// left out, and every place that shows it says so rather than showing an empty folder: its row
// in the folders outline and in the list, and the inspector, which reads nothing of it.
TEST_F(ListViewsFixture, AMountTheScanLeftOutSaysItWasNotScanned) {
    // The mount lives in the scanned home folder; without FUSE support the test is skipped with
    // the reason given.
    test::SilentFuseMount mount(home.root().makeDir("nas"));
    if (!mount.available()) GTEST_SKIP() << mount.reason();
    // The mount is given a 60 s deadline; the last line requires that it has not passed, which the
    // message ties to a view reading the mount's status.
    test::MountDeadline deadline(std::chrono::seconds(60), {&mount});
    state->startScan(home.root().path());
    // Waits one isScanningChanged signal at a time, each for at most 30 s, until the scan has
    // ended.
    while (state->isScanning()) {
        QSignalSpy spy(state.get(), &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    ASSERT_TRUE(state->hasScan());
    root = state->rootNode();
    FileNode* nas = child(root, "nas");
    movies = child(root, "Movies");
    ASSERT_TRUE(nas && movies);
    EXPECT_TRUE(nas->isPassedOverMount());
    const QString note = QStringLiteral("Not scanned: a network or FUSE mount \u2014 scan it to include it");

    // Tooltips of column 0 and the last column are read for each row and stored under the row's
    // node; the last column's is written second, so it is the one kept.
    const auto rowTips = [&](OutlineModel* model, const QModelIndex& parent) {
        std::map<const FileNode*, QVariant> tips;
        for (int r = 0; r < model->rowCount(parent); ++r)
            for (int column : {0, model->columnCount(parent) - 1})
                tips[model->node(model->index(r, 0, parent))] = model->index(r, column, parent).data(Qt::ToolTipRole);
        return tips;
    };
    {
        auto view = shown<FoldersView>(&OutlineView::outlineApplied);
        auto tips = rowTips(view->model(), {});
        EXPECT_EQ(tips[nas].toString(), note);
        // A scanned folder such as Movies has no tooltip at all, so its value is an invalid
        // QVariant.
        EXPECT_FALSE(tips[movies].isValid());
    }
    {
        auto view = shown<ListView>(&OutlineView::outlineApplied);
        // The list's one top row is the scan root, so it is expanded and its children are read
        // from under it.
        view->treeView()->expand(view->model()->topIndex(0));
        auto tips = rowTips(view->model(), view->model()->topIndex(0));
        EXPECT_EQ(tips[nas].toString(), note);
        EXPECT_FALSE(tips[movies].isValid());
    }

    InspectorView inspector(*state);
    inspector.resize(280, 900);
    inspector.show();
    for (FileNode* node : {nas, movies}) {
        state->select(node);
        test::settle();
        // The "inspectorNotScanned" label must be shown only for the mount; for Movies none is
        // found.
        auto* label = test::shownChild<QLabel>(&inspector, QStringLiteral("inspectorNotScanned"));
        if (node == nas) {
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), note);
        } else {
            EXPECT_EQ(label, nullptr);
        }
    }
    EXPECT_FALSE(deadline.passed()) << "a view read the status of the mount";
}

namespace {

// A paint device that keeps the texts drawn on it, as the painter is given them (already cut
// short by whoever drew them), and draws nothing.
class DrawnTexts : public QPaintDevice {
public:
    explicit DrawnTexts(QSize size) : size_(size) {}
    // The engine is mutable, so this const override can return it for drawing.
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QStringList& texts() const { return engine_.texts; }

protected:
    // Reports a 96 dpi device of the given size; millimetres follow from 25.4 mm per inch, e.g.
    // 960 px → 960 × 254 / 960 = 254 mm.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Texts are kept as the painter receives them, so a name cut short with an ellipsis
        // appears here in its shortened form.
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    mutable Engine engine_;
    QSize size_;
};

}  // namespace

// A mount the scan left out is named whole beside its note when the row has room for both (here
// 900 px and more), in the folders outline and in the list: a name is not cut for a width
// rounded down from its own.
TEST_F(ListViewsFixture, AMountTheScanLeftOutIsNamedWholeWhenThereIsRoom) {
    // Five mounts with names of different lengths, some with spaces, so that widths rounded from
    // the text's own width are tested on several names.
    const QStringList names = {"nasbackup", "nas", "media server", "Photos NAS 2", "wiki_mirror"};
    std::vector<std::unique_ptr<test::SilentFuseMount>> mounts;
    for (const QString& name : names) {
        mounts.push_back(std::make_unique<test::SilentFuseMount>(home.root().makeDir(name.toStdString())));
        // If any mount cannot be made, the whole test is skipped.
        if (!mounts.back()->available()) GTEST_SKIP() << mounts.back()->reason();
    }
    test::MountDeadline deadline(std::chrono::seconds(60), {mounts[0].get(), mounts[1].get(), mounts[2].get(), mounts[3].get(), mounts[4].get()});
    state->startScan(home.root().path());
    while (state->isScanning()) {
        QSignalSpy spy(state.get(), &AppState::isScanningChanged);
        ASSERT_TRUE(spy.wait(30000));
    }
    const auto drawn = [](OutlineView& view, int width) {
        view.resize(width, 600);
        // qWait(0) processes pending events so that the new width has been laid out before the
        // viewport is rendered.
        QTest::qWait(0);
        QWidget* viewport = view.treeView()->viewport();
        DrawnTexts texts(viewport->size());
        // Rendering the viewport into DrawnTexts records every text the rows draw, without
        // producing pixels.
        viewport->render(&texts);
        return texts.texts();
    };
    const QString note = QStringLiteral("Not scanned: a network or FUSE mount \u2014 scan it to include it");
    const auto check = [&](OutlineView& view, const char* what) {
        for (int width : {900, 1400}) {
            const QStringList texts = drawn(view, width);
            // Each name must be drawn whole, at 900 px and at 1400 px; the failure message lists
            // every text drawn.
            for (const QString& name : names) EXPECT_TRUE(texts.contains(name)) << what << ", " << name.toStdString() << " at " << width << " px: " << texts.join(" | ").toStdString();
            // Exactly one note per mount: five.
            EXPECT_EQ(texts.count(note), names.size()) << what << " at " << width << " px";
        }
    };
    check(*shown<FoldersView>(&OutlineView::outlineApplied), "folders");
    auto list = shown<ListView>(&OutlineView::outlineApplied);
    // In the list the mounts are children of the top row, the scan root, so it is expanded first.
    list->treeView()->expand(list->model()->topIndex(0));
    check(*list, "list");
    EXPECT_FALSE(deadline.passed()) << "a view read the status of the mount";
}
