#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace kestrova {

// Paints one row of the folder search's result list (icon, highlighted name, relative path,
// item count, size, date) or the banner row above a capped list. One delegate draws every row,
// so the list holds no widget per row.
class FolderSearchRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The icon of a symbol in a colour, made once per pair.
    QPixmap icon(const QString& symbol, const QColor& color, qreal dpr) const;

    mutable QHash<QString, QPixmap> icons_;
};

}  // namespace kestrova
