#pragma once

#include <QAbstractListModel>

#include <vector>

namespace kestrova {

class FileNode;

// A list model over a view's own vector of nodes, one row each, shown by name; the view's
// delegate draws the rest from the node. The view calls `reset` after it changes the vector.
class NodeListModel : public QAbstractListModel {
public:
    NodeListModel(const std::vector<FileNode*>& nodes, QObject* parent);

    // Tells the list that the whole vector changed.
    void reset();
    // The node of a row; null for an invalid or stale index.
    FileNode* node(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const std::vector<FileNode*>& nodes_;
};

}  // namespace kestrova
