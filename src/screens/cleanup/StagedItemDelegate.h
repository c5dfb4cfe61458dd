#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

namespace kestrova {

// Draws a staged item's row (symbol, name over path, file count, size and a remove button) and
// reports clicks on the remove button.
class StagedItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // accent: the current accent colour, asked each time a folder symbol is drawn.
    explicit StagedItemDelegate(std::function<QColor()> accent, QObject* parent = nullptr);

    // Where the remove button sits in a row.
    static QRect removeButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    // The remove button of the row was clicked.
    void removeRequested(int row);

private:
    std::function<QColor()> accent_;
    int pressedRow_ = -1;
};

}  // namespace kestrova
