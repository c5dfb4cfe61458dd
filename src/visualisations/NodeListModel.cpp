/*
 * Exposes a view's own vector of nodes, held by reference, as a flat Qt list model, so nothing is
 * copied and reset only signals that the vector changed. Rows outside the vector give a null node
 * and empty data.
 */
#include "visualisations/NodeListModel.h"

#include "core/scan/FileNode.h"
#include "state/AppState.h"

namespace kestrova {

NodeListModel::NodeListModel(const std::vector<FileNode*>& nodes, QObject* parent)
    : QAbstractListModel(parent), nodes_(nodes) {}

void NodeListModel::reset() {
    beginResetModel();
    endResetModel();
}

FileNode* NodeListModel::node(const QModelIndex& index) const {
    return index.isValid() && std::size_t(index.row()) < nodes_.size() ? nodes_[std::size_t(index.row())] : nullptr;
}

int NodeListModel::rowCount(const QModelIndex& parent) const {
    // Flat list: a valid parent has no rows.
    return parent.isValid() ? 0 : int(nodes_.size());
}

QVariant NodeListModel::data(const QModelIndex& index, int role) const {
    FileNode* n = node(index);
    if (!n || role != Qt::DisplayRole) return {};
    return AppState::displayPath(n->name());
}

}  // namespace kestrova
