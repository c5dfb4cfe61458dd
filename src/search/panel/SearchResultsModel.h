#pragma once

#include "search/SearchResult.h"

#include <QAbstractListModel>
#include <string>
#include <vector>

namespace kestrova {

// The results of the search panel as list rows: name, path below the home folder, size, age and
// kind, with the selected row marked. Dragging rows out offers their files.
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, SizeRole, DateRole, KindRole, KindNameRole, SelectedRole, FullPathRole };

    explicit SearchResultsModel(QObject* parent = nullptr);

    // Replaces the rows (a reset only when they differ).
    void setResults(const std::vector<SearchResult>& results);
    const std::vector<SearchResult>& results() const { return results_; }
    // The home folder the shown paths are relative to (empty: paths as they are).
    void setHomePath(const std::string& home);
    // The marked row, -1 for none.
    void setSelectedIndex(int index);

    // A path as a row shows it: below the home folder without the home folder's own part
    // ("/Documents/report.pdf"), anything else unchanged. Only a whole folder name is dropped:
    // "/home/ann2/x" stays whole under the home "/home/ann".
    static QString displayPath(const std::string& path, const std::string& home);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::vector<SearchResult> results_;
    std::string home_;
    int selected_ = -1;
};

}  // namespace kestrova
