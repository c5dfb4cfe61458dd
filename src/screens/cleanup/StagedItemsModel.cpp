/*
 * Serves AppState's staged nodes to list views. The constructor copies the staging list and
 * subscribes to its change signal, and each change replaces the whole copy inside a model reset,
 * so views query every row again instead of getting single inserts or removals. data finds a row
 * through nodeAt, which gives an empty reference out of range, and turns the node into the text or
 * value each role asks for.
 */
#include "screens/cleanup/StagedItemsModel.h"

#include "state/AppState.h"
#include "widgets/VerbatimText.h"

namespace kestrova {

StagedItemsModel::StagedItemsModel(AppState& app, QObject* parent) : QAbstractListModel(parent), app_(app) {
    connect(&app_, &AppState::stagedNodesChanged, this, &StagedItemsModel::reload);
    nodes_ = app_.stagedNodes();
}

void StagedItemsModel::reload() {
    // The reset brackets the swap so that no view reads nodes_ while its size changes.
    beginResetModel();
    nodes_ = app_.stagedNodes();
    endResetModel();
}

int StagedItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(nodes_.size());
}

NodeRef StagedItemsModel::nodeAt(int row) const {
    return row >= 0 && size_t(row) < nodes_.size() ? nodes_[size_t(row)] : NodeRef{};
}

QVariant StagedItemsModel::data(const QModelIndex& index, int role) const {
    // nodeAt checks the range itself, so looking the row up before the validity check does no
    // harm: row -1 of an invalid index simply gives an empty reference.
    const NodeRef ref = nodeAt(index.row());
    if (!index.isValid() || !ref) return {};
    const FileNode& node = *ref;
    switch (role) {
    case Qt::DisplayRole: return AppState::displayPath(node.name());
    case Qt::ToolTipRole: return VerbatimText::forToolTip(AppState::displayPath(node.path()));
    case PathRole: return AppState::displayPath(node.path());
    case IsDirectoryRole: return node.isDirectory();
    // An empty QVariant, not zero, marks a subtree that was never counted, so a delegate can tell
    // "unknown" from "no files".
    case FileCountRole: return node.hasCounts() ? QVariant(qlonglong(node.fileCount())) : QVariant();
    case SizeTextRole: return QString::fromStdString(node.formattedBytesOnDisk());  // as the total counts it
    case NodeIdRole: return qlonglong(node.id());
    case Qt::AccessibleTextRole:
        return AppState::displayPath(node.name()) + QStringLiteral(", ") + QString::fromStdString(node.formattedBytesOnDisk());
    default: return {};
    }
}

}  // namespace kestrova
