#include "visualisations/FoldersView.h"

#include "state/AppState.h"
#include "visualisations/FolderRow.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"

#include <QMenu>
#include <QTreeView>

namespace kestrova {

FoldersView::FoldersView(AppState& app, QWidget* parent) : OutlineView(app, OutlineTree::Top::children, {}, parent) {
    tree_->setItemDelegate(new FolderRow(app_, *model_, tree_));
    setAccessibleName(QStringLiteral("Folders"));
}

std::unique_ptr<QMenu> FoldersView::rowMenu(FileNode* node) { return OutlineRowMenu::buildFolderRow(app_, node, this); }

void FoldersView::rowClicked(FileNode* node) {
    // The outline never drills in: the click only selects.
    app_.select(node);
}

}  // namespace kestrova
