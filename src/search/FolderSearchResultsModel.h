#pragma once

#include "core/scan/FileNode.h"

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova {

// The rows of the folder search's result list: one per ranked node, behind a banner row when
// the ranking hit its cap. Rows carry ready texts, so painting one formats nothing.
class FolderSearchResultsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // The row's node (FileNode*); null on the banner row.
        NodeRole = Qt::UserRole + 1,
        // True on the banner row.
        BannerRole,
        // The highlight ranges of the name as a list of QPoint(start, end).
        HighlightsRole,
        RelativePathRole,
        // " items" text of a folder; empty for any other node.
        ItemsRole,
        SizeRole,
        DateRole,
        // The symbol name of the row's icon.
        SymbolRole,
        IconColorRole,
        // True on the highlighted row.
        SelectedRole,
    };

    // How a date is shown (the screen's short date).
    using DateText = std::function<QString(std::optional<int64_t>)>;

    explicit FolderSearchResultsModel(QObject* parent = nullptr);

    // Replaces every row; `base` is the display path that relative paths are cut from.
    void setResults(std::vector<FileNode*> results, const QString& query, const QString& base, const DateText& dateText);
    // Marks the result with the index (-1 for none) as the highlighted one.
    void setSelectedIndex(int index);
    // The model row of a result index, and the result index of a model row (-1 for the banner).
    int rowOf(int resultIndex) const { return resultIndex + bannerRows(); }
    int resultAt(int row) const { return row - bannerRows(); }
    // Whether the banner row leads the list.
    bool hasBanner() const { return bannerRows() == 1; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The path shown under a name: its display path with `base` cut off the front, unless it is
    // `base` itself or lies elsewhere.
    static QString relativePath(const FileNode& node, const QString& base);
    // The symbol of a result's icon: a folder's, else its name's category's.
    static QString symbolFor(const FileNode& node);

private:
    struct Row {
        FileNode* node;
        QString name;
        QVariantList highlights;
        QString relativePath;
        QString items;
        QString size;
        QString date;
    };
    int bannerRows() const;

    std::vector<Row> rows_;
    int selected_ = -1;
};

}  // namespace kestrova
