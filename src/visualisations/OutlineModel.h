#pragma once

#include "state/BackgroundHeld.h"
#include "visualisations/layout/OutlineTree.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>

namespace kestrova {

class FileNode;
class ScanTree;

// An item model over an OutlineTree: the rows' own addresses are the indexes, so the model keeps
// nothing per row and a new outline is taken over in constant time; a row's children are made
// when the view first asks for them. The delegates
// draw each row from its node.
class OutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // A model with these column titles (one column without titles).
    explicit OutlineModel(QStringList headers, QObject* parent = nullptr);
    ~OutlineModel() override;

    // Takes over an outline and the tree its nodes live in.
    void setOutline(std::shared_ptr<const OutlineTree> outline, std::shared_ptr<ScanTree> tree);
    // The outline shown.
    const OutlineTree& outline() const { return *outline_; }

    // The node of a row; null for an invalid index.
    const FileNode* node(const QModelIndex& index) const;
    // The index of a top-level row.
    QModelIndex topIndex(int row) const { return index(row, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const OutlineTree::Row* row(const QModelIndex& index) const;

    QStringList headers_;
    std::shared_ptr<const OutlineTree> outline_;
    BackgroundHeld<ScanTree> tree_;
};

}  // namespace kestrova
