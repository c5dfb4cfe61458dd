/*
 * Builds the widget shared by the folders outline and the list: a tree view over an OutlineModel,
 * with a ComputingLayoutCard above it and a LayoutRunner that builds an OutlineTree off the GUI
 * thread. Changes of focus, root, bloat filters or size mode call requestOutline. It does nothing
 * while the widget is hidden, and showEvent calls it again, so a view that was hidden catches up
 * when it is shown. A finished outline is handed to the model with the scan tree it was built
 * from, and outlineApplied is emitted. Selection, staging and accent changes only repaint the
 * viewport, because the rows stay the same.
 */
#include "visualisations/OutlineView.h"

#include "state/AppState.h"
#include "visualisations/ComputingLayoutCard.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QThread>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrova {

OutlineView::OutlineView(AppState& app, OutlineTree::Top top, const QStringList& headers, QWidget* parent)
    : QWidget(parent), app_(app), top_(top), runner_(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeView(this);
    model_ = new OutlineModel(headers, this);
    tree_->setModel(model_);
    // Uniform rows and one delegate keep a folder of a hundred thousand items cheap to open
    // and to scroll: the view never measures a row or builds a widget for one.
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::NoSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setFocusPolicy(Qt::ClickFocus);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setHeaderHidden(headers.isEmpty());
    tree_->setAutoScroll(false);
    layout->addWidget(tree_);
    card_ = new ComputingLayoutCard(this);

    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A click on a spot where the model finds no node reaches no subclass.
        if (FileNode* node = const_cast<FileNode*>(model_->node(index))) rowClicked(node);
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scroll area such as the tree view, the requested position is in viewport
        // coordinates, so it is passed to menuAt unchanged and mapped to global coordinates only
        // for exec.
        OutlineRowMenu::exec(menuAt(at), tree_->viewport()->mapToGlobal(at));
    });
    auto rebuild = [this] { requestOutline(); };
    connect(&app_, &AppState::focusNodeChanged, this, rebuild);
    connect(&app_, &AppState::rootNodeChanged, this, rebuild);
    connect(&app_, &AppState::bloatFiltersChanged, this, rebuild);
    connect(&app_, &AppState::sizeModeChanged, this, rebuild);  // a view whose key holds no basis keeps its rows
    auto redraw = [this] { tree_->viewport()->update(); };
    connect(&app_, &AppState::selectedNodeChanged, this, redraw);
    connect(&app_, &AppState::stagedNodesChanged, this, redraw);
    connect(&app_, &AppState::accentChanged, this, redraw);
}

FileNode* OutlineView::shownNode() const {
    return app_.focusNode() ? app_.focusNode() : app_.rootNode();
}

QString OutlineView::layoutKey() const {
    const std::optional<SizeMode> order = rowOrder();
    // With a row order the key is the bloat key, a hyphen and the order's raw value; without one
    // it is the bloat key alone, so a size-mode change leaves such a view's key unchanged.
    return order ? app_.disabledBloatKey() + QLatin1Char('-') + order->rawValue() : app_.disabledBloatKey();
}

std::unique_ptr<QMenu> OutlineView::menuAt(const QPoint& viewportPoint) {
    FileNode* node = const_cast<FileNode*>(model_->node(tree_->indexAt(viewportPoint)));
    return node ? rowMenu(node) : nullptr;
}

void OutlineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestOutline();
}

void OutlineView::setComputing(bool computing) { card_->setComputing(computing); }

void OutlineView::requestOutline() {
    // A hidden view skips the work; showEvent calls this again when it appears.
    if (!isVisible()) return;
    FileNode* shown = shownNode();
    // Called before either branch, so subclasses hear of the shown node both when it exists and
    // when it is null.
    shownNodeChanged();
    if (!shown) {
        // With no shown node, the pending run is dropped, the card is cleared, the model is
        // emptied and outlineApplied is still emitted.
        runner_.invalidate();
        setComputing(false);
        model_->setOutline(nullptr, nullptr);
        emit outlineApplied();
        return;
    }
    // These values are captured by copy so that the worker lambda reads neither app_ nor this.
    auto hidden = app_.disabledBloat();
    auto tree = app_.scanTree();
    const OutlineTree::Top top = top_;
    const std::optional<SizeMode> order = rowOrder();
    runner_.request(
        layoutKey(), tree,
        [shown, hidden, top, order]() -> std::shared_ptr<const OutlineTree> {
            // Taking a million rows apart costs tens of milliseconds: whoever lets go of an
            // outline on the GUI thread (the model replacing it, a superseded run's dropped
            // result) leaves that to the layout pool.
            return std::shared_ptr<const OutlineTree>(new OutlineTree(shown, hidden, top, order), [](const OutlineTree* outline) {
                const QCoreApplication* app = QCoreApplication::instance();
                // The deleter defers the delete to the pool only on the GUI thread. On any other
                // thread, or once no application instance exists, it deletes in place.
                if (app && QThread::currentThread() == app->thread())
                    LayoutRunner<int>::pool().start([outline] { delete outline; });
                else
                    delete outline;
            });
        },
        [this, tree](std::shared_ptr<const OutlineTree>&& outline) {
            // The scan tree captured at request time goes to the model along with the outline
            // built from it.
            model_->setOutline(std::move(outline), tree);
            emit outlineApplied();
        },
        [this](bool busy) { setComputing(busy); });
}

}  // namespace kestrova
