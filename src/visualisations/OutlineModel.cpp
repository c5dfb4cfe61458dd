/*
 * Adapts an OutlineTree to Qt's item-model interface by storing the address of each
 * OutlineTree::Row as its index's internal pointer, so index, parent, rowCount and hasChildren all
 * ask the outline directly. setOutline swaps in a new outline and its ScanTree inside a model
 * reset, which drops every earlier index before the old rows are released. Only column 0 has
 * children; data supplies the name and the tooltip note, and the delegates draw everything else.
 */
#include "visualisations/OutlineModel.h"

#include "core/scan/ScanTree.h"
#include "state/AppState.h"

namespace kestrova {

OutlineModel::OutlineModel(QStringList headers, QObject* parent)
    : QAbstractItemModel(parent), headers_(std::move(headers)), outline_(std::make_shared<OutlineTree>()) {}

OutlineModel::~OutlineModel() = default;

void OutlineModel::setOutline(std::shared_ptr<const OutlineTree> outline, std::shared_ptr<ScanTree> tree) {
    // A null outline becomes an empty one, keeping outline_ non-null.
    if (!outline) outline = std::make_shared<OutlineTree>();
    beginResetModel();
    outline_ = std::move(outline);
    // The tree is kept with the outline, so the nodes its rows point at stay alive as long as the
    // rows.
    tree_ = std::move(tree);
    endResetModel();
}

const OutlineTree::Row* OutlineModel::row(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const OutlineTree::Row*>(index.internalPointer()) : nullptr;
}

const FileNode* OutlineModel::node(const QModelIndex& index) const {
    const OutlineTree::Row* r = row(index);
    return r ? r->node : nullptr;
}

QModelIndex OutlineModel::index(int r, int column, const QModelIndex& parent) const {
    if (r < 0 || column < 0 || column >= columnCount()) return {};
    const std::span<const OutlineTree::Row> rows = parent.isValid() ? outline_->childrenOf(*row(parent)) : outline_->topRows();
    if (std::size_t(r) >= rows.size()) return {};
    // createIndex takes a non-const pointer; the model only reads rows through it.
    return createIndex(r, column, const_cast<OutlineTree::Row*>(&rows[std::size_t(r)]));
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const {
    const OutlineTree::Row* r = row(child);
    if (!r) return {};
    const OutlineTree::Row* p = outline_->parentOf(r);
    if (!p) return {};
    // A parent index needs its own row number among its siblings, which rowOf gives; parents are
    // always in column 0.
    return createIndex(outline_->rowOf(p), 0, const_cast<OutlineTree::Row*>(p));
}

int OutlineModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(outline_->topRows().size());
    // Only column 0 opens, so the view shows one tree column.
    if (parent.column() != 0) return 0;
    return int(outline_->childrenOf(*row(parent)).size());  // made when the row is first opened
}

// An empty header list still gives one column.
int OutlineModel::columnCount(const QModelIndex&) const { return std::max<int>(1, int(headers_.size())); }

bool OutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !outline_->topRows().empty();
    return parent.column() == 0 && row(parent)->hasChildren();
}

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
    // The name, for accessibility and keyboard search; the delegates draw the rest. A mount the
    // scan left out says so over the whole row.
    if (role == Qt::ToolTipRole) {
        const FileNode* n = node(index);
        const QString note = n ? AppState::notScannedNote(*n) : QString();
        return note.isEmpty() ? QVariant() : QVariant(note);
    }
    if (role != Qt::DisplayRole || index.column() != 0) return {};
    const FileNode* n = node(index);
    return n ? AppState::displayPath(n->name()) : QVariant();
}

QVariant OutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section >= headers_.size()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (section == 0 ? Qt::AlignLeft : Qt::AlignRight));
    if (role != Qt::DisplayRole) return {};
    return headers_[section];
}

}  // namespace kestrova
