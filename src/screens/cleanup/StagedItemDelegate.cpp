/*
 * Paints each row of the staged-items list and turns clicks on its trailing remove button into
 * removeRequested(row). paint reads the model's directory, size, file-count, name and path roles
 * and lays them out from both ends: the icon on the left, then the remove button, the size and,
 * for folders, a file count from the right, with name and path eliding into whatever width is left
 * between them. removeButtonRect is the one geometry that painting, clicks and tooltips all use,
 * so the drawn button and its clickable area coincide. editorEvent remembers the pressed row
 * between press and release, and the accent colour is fetched through a function on each paint.
 */
#include "screens/cleanup/StagedItemDelegate.h"

#include "screens/cleanup/StagedItemsModel.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace kestrova {

namespace {

// Row geometry in pixels: the fixed row height, horizontal padding, icon and remove-button sides,
// and the gap between trailing items.
constexpr int kRowHeight = 46;
constexpr int kPadX = 12;
constexpr int kIcon = 20;
constexpr int kRemove = 18;
constexpr int kGap = 12;

}  // namespace

StagedItemDelegate::StagedItemDelegate(std::function<QColor()> accent, QObject* parent)
    : QStyledItemDelegate(parent), accent_(std::move(accent)) {}

QRect StagedItemDelegate::removeButtonRect(const QRect& row) {
    // Right-aligned inside the padding and centred vertically: for a row spanning x 0..399 and y
    // 0..45 (centre y 22) this gives x 370, y 13, 18 by 18, whose right edge at 387 sits 12 in
    // from the row's edge.
    return {row.right() - kPadX - kRemove + 1, row.center().y() - kRemove / 2, kRemove, kRemove};
}

QSize StagedItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Before the view supplies a width the hint falls back to 400; the height is always 46, so
    // every row is the same height.
    return {option.rect.width() > 0 ? option.rect.width() : 400, kRowHeight};
}

void StagedItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect row = option.rect;
    const QPalette& pal = option.palette;
    const bool hovered = option.state & QStyle::State_MouseOver;

    if (hovered) {
        QColor hover = pal.color(QPalette::WindowText);
        hover.setAlphaF(0.04f);
        p->fillRect(row, hover);
    }
    // Hairlines between rows, inset to the text like a grouped list.
    if (index.row() < index.model()->rowCount() - 1) {
        // Each line starts at the text's left edge (padding, icon and 10) and stops at the right
        // padding; the last row gets none, so the list ends without a trailing line.
        QColor line = pal.color(QPalette::WindowText);
        line.setAlphaF(0.08f);
        p->fillRect(QRect(row.left() + kPadX + kIcon + 10, row.bottom(), row.width() - 2 * kPadX - kIcon - 10, 1), line);
    }

    const bool folder = index.data(StagedItemsModel::IsDirectoryRole).toBool();
    const QRect iconRect(row.left() + kPadX, row.center().y() - kIcon / 2, kIcon, kIcon);
    // Folders take the accent colour, files the secondary text colour.
    Icons::symbol(folder ? QStringLiteral("folder.fill") : QStringLiteral("doc.fill"),
                  folder ? accent_() : Typography::secondary(pal))
        .paint(p, iconRect);

    // Trailing part, from the right edge inwards: remove button, size, file count.
    const QRect remove = removeButtonRect(row);
    bool overRemove = false;
    // The option carries no cursor position, so the global cursor is mapped into the viewport; the
    // button lights up only while its row is hovered.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && hovered)
        overRemove = remove.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
    Icons::symbol(QStringLiteral("xmark.circle.fill"), overRemove ? Typography::primary(pal) : Typography::secondary(pal))
        .paint(p, remove);
    // right is the free edge moving leftwards: each trailing item is drawn ending at it, and then
    // its width plus a gap are subtracted.
    int right = remove.left() - kGap;

    const QFont sizeFont = Typography::font(Typography::Style::callout, Typography::Weight::regular, true);
    const QString sizeText = index.data(StagedItemsModel::SizeTextRole).toString();
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(sizeText);
    p->setFont(sizeFont);
    p->setPen(Typography::secondary(pal));
    p->drawText(QRect(right - sizeWidth, row.top(), sizeWidth, row.height()), Qt::AlignRight | Qt::AlignVCenter, sizeText);
    // For example, with remove.left at 370, right starts at 358; a 60-wide size text fills
    // 298..357 and leaves right at 286.
    right -= sizeWidth + kGap;

    // A folder a tool measured without listing it has no count to show.
    if (const QVariant count = index.data(StagedItemsModel::FileCountRole); folder && count.isValid()) {
        const QFont countFont = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
        const QString countText =
            StagedItemDelegate::tr("%1 files").arg(count.toLongLong());
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(countText);
        p->setFont(countFont);
        p->setPen(Typography::tertiary(pal));
        p->drawText(QRect(right - countWidth, row.top(), countWidth, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                    countText);
        right -= countWidth + kGap;
    }

    // Name over path, each on one line, cut where they meet the trailing part.
    const int left = iconRect.right() + 11;
    // Text starts 11 past the icon's right edge; textWidth is clamped at zero so a crowded row
    // never gets a negative text rectangle.
    const int textWidth = std::max(0, right - left);
    const QFont nameFont = Typography::font(Typography::Style::body);
    const QFont pathFont = Typography::font(Typography::Style::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics pathMetrics(pathFont);
    // Name and path form one block with a 2-pixel gap between them, centred vertically on the row.
    const int blockHeight = nameMetrics.height() + 2 + pathMetrics.height();
    const int top = row.center().y() - blockHeight / 2;
    p->setFont(nameFont);
    p->setPen(Typography::primary(pal));
    p->drawText(QRect(left, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    p->setFont(pathFont);
    p->setPen(Typography::tertiary(pal));
    p->drawText(QRect(left, top + nameMetrics.height() + 2, textWidth, pathMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                pathMetrics.elidedText(index.data(StagedItemsModel::PathRole).toString(), Qt::ElideMiddle, textWidth));
    p->restore();
}

bool StagedItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    // A click is a press and a release on the same row's button, as with any push button.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton = mouse->button() == Qt::LeftButton && removeButtonRect(option.rect).contains(mouse->position().toPoint());
        // A press or double click off the button clears pressedRow_, so a later release on a
        // button does not count as a click.
        pressedRow_ = onButton ? index.row() : -1;
        // Returning true consumes a press on the button, so the view does not also act on it.
        return onButton;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton = mouse->button() == Qt::LeftButton && removeButtonRect(option.rect).contains(mouse->position().toPoint());
        const int pressed = pressedRow_;
        pressedRow_ = -1;
        // Only a release on the same row that took the press emits, so dragging from one row's
        // button to another's removes nothing.
        if (onButton && pressed == index.row()) {
            emit removeRequested(index.row());
            return true;
        }
        // A release on the button after a press elsewhere is still consumed but emits nothing.
        return onButton;
    }
    if (event->type() == QEvent::MouseMove) {
        // The remove button lights up under the pointer.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            view->viewport()->update(option.rect);
    }
    // Repainting the row on each move lets paint check the cursor against the button again.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool StagedItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // A tooltip appears only over the remove button; elsewhere the base delegate decides what to
    // show.
    if (event->type() == QEvent::ToolTip && removeButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Remove from the list"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace kestrova
