#include "visualisations/FoldersView.h"

#include "state/AppState.h"
#include "widgets/Typography.h"
#include "visualisations/FolderRow.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/OutlineRowMenu.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

namespace kestrova {

FoldersView::FoldersView(AppState& app, QWidget* parent)
    : OutlineView(app, OutlineTree::Top::children, {QStringLiteral("Name"), QStringLiteral("Files"), QStringLiteral("Size")},
                  parent) {
    tree_->setItemDelegate(new FolderRow(app_, *model_, tree_));
    QHeaderView* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column : {1, 2}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, column == 1 ? FolderRow::countWidth : FolderRow::sizeWidth);
    }
    header->setSectionsClickable(false);
    header->setFont(Typography::font(Typography::Style::caption, Typography::Weight::regular, true));
    // The keys move the selection like a click: Up and Down (and Page Up, Page Down, Home, End)
    // go from row to row, Left and Right close and open a folder. The tree's current row follows
    // clicks too, so the keys go on from the row last clicked.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!tree_->hasFocus()) return;
        if (FileNode* node = const_cast<FileNode*>(model_->node(current))) {
            tree_->scrollTo(current);
            if (app_.selectedNode() != node) app_.select(node);
        }
    });
    setAccessibleName(QStringLiteral("Folders"));
}

std::unique_ptr<QMenu> FoldersView::rowMenu(FileNode* node) { return OutlineRowMenu::buildFolderRow(app_, node, this); }

void FoldersView::rowClicked(FileNode* node) {
    // The outline never drills in: the click only selects.
    app_.select(node);
}

}  // namespace kestrova
