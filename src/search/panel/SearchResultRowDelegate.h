#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

namespace kestrova {

// Draws one result row of the search panel: the kind's badge (an application's own icon where
// the desktop has one), name over the home-relative path, size, age and the kind's name in a
// fixed column, on the accent's faint plate when selected.
class SearchResultRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SearchResultRowDelegate(QObject* parent = nullptr);

    // The row's height.
    static int rowHeight();
    // Width of the kind column, the same in every row so the kind names line up.
    static constexpr int kKindWidth = 64;
    // Narrowest date column.
    static constexpr int kDateMinWidth = 60;

    // The icon an application result shows; null when the desktop has none for it.
    static QIcon applicationIcon(const QString& path);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable QHash<QString, QIcon> appIcons_;
};

}  // namespace kestrova
