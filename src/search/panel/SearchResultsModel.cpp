/*
 * Adapts a vector of SearchResult values to a flat Qt list model. data turns each result into text
 * for the name, tooltip, home-relative path, size, date and kind roles, and marks the row equal to
 * selected_. setResults resets only on a real change, while setHomePath and setSelectedIndex send
 * dataChanged for just the affected roles and rows. Dragged rows become file URLs in text/uri-list
 * form.
 */
#include "search/panel/SearchResultsModel.h"

#include "platform/Workspace.h"
#include "widgets/VerbatimText.h"
#include "state/DisplayName.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace kestrova {

namespace {

// The file system's own text, for file work (the application icon of a result).
QString decoded(const std::string& bytes) {
    // Converts the raw path bytes with the file system's name encoding instead of assuming UTF-8.
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void SearchResultsModel::setResults(const std::vector<SearchResult>& results) {
    // Equal results skip the reset, so no modelReset reaches the view.
    if (results == results_) return;
    beginResetModel();
    results_ = results;
    endResetModel();
}

void SearchResultsModel::setHomePath(const std::string& home) {
    if (home == home_) return;
    home_ = home;
    // Every row's path text depends on home_, so the whole range is refreshed; an empty model
    // sends nothing.
    if (!results_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {Qt::ToolTipRole, PathRole, FullPathRole});
}

void SearchResultsModel::setSelectedIndex(int index) {
    if (index == selected_) return;
    const int old = selected_;
    selected_ = index;
    // Both the old and the new marked rows are redrawn, skipping -1 and any index past the end;
    // for example, going from 3 to -1 refreshes only row 3.
    for (int row : {old, index})
        if (row >= 0 && row < rowCount()) emit dataChanged(this->index(row), this->index(row), {SelectedRole});
}

QString SearchResultsModel::displayPath(const std::string& path, const std::string& home) {
    std::string_view base = home;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    // The root as home would make every path "below" it; such paths are shown whole.
    if (base.empty() || base == "/") return DisplayName::of(path);
    // Example: the home "/home/ann/" trims to "/home/ann". The path
    // "/home/ann/Documents/report.pdf" matches it and the next byte is '/', so
    // "/Documents/report.pdf" is shown.
    if (path.size() >= base.size() && std::string_view(path).substr(0, base.size()) == base &&
        (path.size() == base.size() || path[base.size()] == '/'))
        return DisplayName::of(std::string_view(path).substr(base.size()));
    return DisplayName::of(path);
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    // Rejects rows past the end of results_ before indexing into it.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SearchResult& result = results_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return DisplayName::of(result.name);
    case Qt::ToolTipRole: return VerbatimText::forToolTip(DisplayName::of(result.path));
    case FullPathRole: return decoded(result.path);
    case PathRole: return displayPath(result.path, home_);
    case SizeRole: return result.sizeLabel();
    case DateRole: return result.dateLabel();
    case KindRole: return int(result.kind);
    case KindNameRole: {
        const std::string_view name = resultKindName(result.kind);
        return QString::fromUtf8(name.data(), qsizetype(name.size()));
    }
    case SelectedRole: return index.row() == selected_;
    default: return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList SearchResultsModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* SearchResultsModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && index.row() < rowCount())
            // The encoded form keeps a name that is not UTF-8 byte for byte.
            urls.append(QUrl::fromEncoded(Workspace::fileUri(results_[size_t(index.row())].path)));
    // With no valid rows there is no mime data, and SearchResultList then starts no drag.
    if (urls.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

Qt::DropActions SearchResultsModel::supportedDragActions() const {
    return Qt::CopyAction;
}

}  // namespace kestrova
