#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

#include <cstdint>
#include <optional>

namespace kestrova {

class AppState;
class FileNode;
class OutlineModel;

// Draws one row of the folders outline in three columns: the folder or document symbol and the
// name (in the accent colour while selected); the count; the logical size and, while staged, a
// red trash symbol.
class FolderRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    FolderRow(AppState& app, const OutlineModel& model, QObject* parent = nullptr);

    // The row height.
    static constexpr int height = 24;
    // The widths of the count and size columns.
    static constexpr int countWidth = 90;
    static constexpr int sizeWidth = 100;
    // The count a row shows: the file count of a folder that holds at least one subfolder;
    // nothing for a file or a folder without subfolders.
    static std::optional<int64_t> count(const FileNode& node);
    // That count as the row writes it, digits grouped ("68,806"); empty without one.
    static QString countText(const FileNode& node);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon icon(const QString& symbol, const QColor& tint) const;

    AppState& app_;
    const OutlineModel& model_;
    mutable QHash<QString, QIcon> icons_;
};

}  // namespace kestrova
