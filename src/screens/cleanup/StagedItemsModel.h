#pragma once

#include "state/NodeRef.h"

#include <QAbstractListModel>

#include <vector>

namespace kestrova {

class AppState;

// The staged items in staging order, as rows of a list. Follows AppState's staging list; each
// row keeps its node's tree alive while it shows.
class StagedItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,  // the item's location as text
        IsDirectoryRole,              // true for a folder (a staged quick win included)
        FileCountRole,                // regular files in the subtree (64-bit); none when not counted
        SizeTextRole,                 // the logical size as text
        NodeIdRole,                   // the node's id (64-bit)
    };

    explicit StagedItemsModel(AppState& app, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The staged entry of a row; empty for an invalid row.
    NodeRef nodeAt(int row) const;

private:
    void reload();

    AppState& app_;
    std::vector<NodeRef> nodes_;
};

}  // namespace kestrova
