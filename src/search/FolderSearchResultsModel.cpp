/*
 * Turns a ranked list of nodes into rows for the folder search list. setResults resets the model
 * and works out each row's display name, highlight ranges, relative path, item count, size and
 * date in advance, so data mostly reads stored values; the symbol and icon colour are still looked
 * up on each call. When the ranking hit its cap, a banner row takes model row 0 and every result
 * moves down one, so rowOf and resultAt convert between result indexes and model rows.
 * setSelectedIndex keeps track of the highlighted result and notifies only the rows whose state
 * changed.
 */
#include "search/FolderSearchResultsModel.h"

#include "core/scan/ByteFormatter.h"
#include "search/FolderSearchRanking.h"
#include "state/AppState.h"
#include "state/NodeColors.h"

#include <QPoint>

namespace kestrova {

FolderSearchResultsModel::FolderSearchResultsModel(QObject* parent) : QAbstractListModel(parent) {}

int FolderSearchResultsModel::bannerRows() const {
    // Judged by the count alone, so a list of exactly kMaxResults shows the banner whether or not
    // more nodes matched.
    return rows_.size() == FolderSearchRanking::kMaxResults ? 1 : 0;
}

QString FolderSearchResultsModel::relativePath(const FileNode& node, const QString& base) {
    const QString path = AppState::displayPath(node.path());
    if (!path.startsWith(base) || path == base) return path;
    const QString rest = path.mid(base.size());
    // Under the root's own name: the rest alone ("/lib/dri" of a scan of /usr) reads like an
    // absolute path. A scan of "/" leaves the rest without a leading slash, which reads right.
    if (base.endsWith(QLatin1Char('/'))) return rest;
    // Example: with base "/usr" and path "/usr/lib/dri", the rest is "/lib/dri" and the root name
    // is "usr", so the result is "usr/lib/dri".
    const QString rootName = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    return rootName + rest;
}

QString FolderSearchResultsModel::symbolFor(const FileNode& node) {
    if (node.isDirectory()) return QStringLiteral("folder.fill");
    static const char* const symbols[] = {"film", "photo", "doc.richtext", "wrench.and.screwdriver", "archivebox",
                                          "music.note", "gearshape", "chevron.left.forwardslash.chevron.right",
                                          "hammer", "doc"};
    // Indexed by the category's value, so the table follows the category order.
    return QString::fromLatin1(symbols[FileTypeCategory::forName(node.name()).value()]);
}

void FolderSearchResultsModel::setResults(std::vector<FileNode*> results, const QString& query, const QString& base,
                                          const DateText& dateText) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(results.size());
    for (FileNode* node : results) {
        Row row{node, {}, {}, {}, {}, {}, {}};
        row.name = AppState::displayPath(node->name());
        for (const auto& [start, end] : FolderSearchRanking::highlights(row.name, query))
            row.highlights.append(QPoint(int(start), int(end)));
        row.relativePath = relativePath(*node, base);
        // Only folders get an item text: "1 item" for a single item, otherwise the grouped count
        // followed by "items".
        if (node->isDirectory())
            row.items = QString::fromStdString(ByteFormatter::grouped(node->fileCount())) +
                        (node->fileCount() == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
        row.size = QString::fromStdString(node->formattedBytes());
        row.date = dateText ? dateText(node->dateModified()) : QString();
        rows_.push_back(std::move(row));
    }
    // The old selection pointed into the old rows, so after the reset nothing is highlighted until
    // the caller picks a row.
    selected_ = -1;
    endResetModel();
}

void FolderSearchResultsModel::setSelectedIndex(int index) {
    if (index == selected_) return;
    const int old = selected_;
    selected_ = index;
    for (int i : {old, index}) {
        // Skips -1 and any index past the rows. Each index is shifted by rowOf to account for the
        // banner.
        if (i < 0 || size_t(i) >= rows_.size()) continue;
        const QModelIndex at = this->index(rowOf(i));
        emit dataChanged(at, at, {SelectedRole});
    }
}

int FolderSearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size()) + bannerRows();
}

QVariant FolderSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int at = resultAt(index.row());
    // A negative result index means the banner row, which answers only BannerRole and its display
    // text.
    if (at < 0) {
        if (role == BannerRole) return true;
        if (role == Qt::DisplayRole)
            return QStringLiteral("Showing the top ") + QString::number(FolderSearchRanking::kMaxResults) +
                   QStringLiteral(" matches by relevance");
        return {};
    }
    if (size_t(at) >= rows_.size()) return {};
    const Row& row = rows_[size_t(at)];
    switch (role) {
    case Qt::DisplayRole: return row.name;
    case NodeRole: return QVariant::fromValue(static_cast<void*>(row.node));
    case BannerRole: return false;
    case HighlightsRole: return row.highlights;
    case RelativePathRole: return row.relativePath;
    case ItemsRole: return row.items;
    case SizeRole: return row.size;
    case DateRole: return row.date;
    case SymbolRole: return symbolFor(*row.node);
    case IconColorRole: return NodeColors::leafColor(*row.node);
    case SelectedRole: return at == selected_;
    default: return {};
    }
}

}  // namespace kestrova
