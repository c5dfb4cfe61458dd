#pragma once

#include "visualisations/LayoutRunner.h"
#include "visualisations/layout/OutlineTree.h"

#include <QWidget>

#include <memory>

class QMenu;
class QTreeView;

namespace kestrova {

class AppState;
class ComputingLayoutCard;
class FileNode;
class OutlineModel;

// What the folders outline and the list share: the shown subtree built off the GUI thread as
// one OutlineTree whenever the hidden bloat categories, the scan or the focus change, an
// uncollapsed tree view over it with one delegate and uniform rows, the "Computing layout…"
// card, and a menu of the view's own on every row.
class OutlineView : public QWidget {
    Q_OBJECT
public:
    // The tree view's rows.
    OutlineModel* model() const { return model_; }
    // The tree view itself.
    QTreeView* treeView() const { return tree_; }
    // True while an outline is being built.
    bool isComputingLayout() const { return runner_.isComputing(); }
    // The key of the outline shown or being built: the hidden categories, the root and the focus,
    // and the basis rows are ranked by when the view ranks them.
    QString layoutKey() const;
    // True when the layout of the current key is on show, none running.
    bool showsCurrentLayout() const { return runner_.holds(layoutKey()); }
    // The node shown: the focus, else the root.
    FileNode* shownNode() const;
    // The menu of the row at a point of the tree's viewport; null where there is no row.
    std::unique_ptr<QMenu> menuAt(const QPoint& viewportPoint);

signals:
    // A new outline is on show.
    void outlineApplied();

protected:
    OutlineView(AppState& app, OutlineTree::Top top, const QStringList& headers, QWidget* parent);

    // The menu of one row.
    virtual std::unique_ptr<QMenu> rowMenu(FileNode* node) = 0;
    // A click on a row, outside its disclosure control.
    virtual void rowClicked(FileNode* node) = 0;
    // Called after the shown node may have come or gone.
    virtual void shownNodeChanged() {}
    // The basis sibling rows are ranked by; nothing keeps the tree's own child order.
    virtual std::optional<SizeMode> rowOrder() const { return std::nullopt; }

    void showEvent(QShowEvent* event) override;

    AppState& app_;
    QTreeView* tree_;
    OutlineModel* model_;

private:
    void requestOutline();
    void setComputing(bool computing);

    OutlineTree::Top top_;
    ComputingLayoutCard* card_;
    LayoutRunner<std::shared_ptr<const OutlineTree>> runner_;
};

}  // namespace kestrova
