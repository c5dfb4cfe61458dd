/*
 * Paints one cell of the outline at a time: it looks up the row's node through OutlineModel and
 * draws the column's content. Sizes come from the fixed height and column widths. Icons are built
 * once per symbol and tint and kept in a mutable cache, since paint is const. The selected row is
 * checked against AppState on every paint.
 */
#include "visualisations/FolderRow.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "visualisations/OutlineModel.h"
#include "visualisations/RowNameText.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kestrova {

FolderRow::FolderRow(AppState& app, const OutlineModel& model, QObject* parent)
    : QStyledItemDelegate(parent), app_(app), model_(model) {}

std::optional<int64_t> FolderRow::count(const FileNode& node) {
    // Only a folder that holds folders: a file's "1" told nothing the row does not show.
    if (!node.isDirectory() || node.directoryCount() < 2) return std::nullopt;
    // For a folder that passes the check, the count is its fileCount.
    return node.fileCount();
}

QString FolderRow::countText(const FileNode& node) {
    const std::optional<int64_t> n = count(node);
    return n ? QString::fromStdString(ByteFormatter::grouped(*n)) : QString();
}

QIcon FolderRow::icon(const QString& symbol, const QColor& tint) const {
    // The tint's #AARRGGBB name is part of the key, so one symbol in two tints is cached as two
    // icons.
    const QString key = symbol + tint.name(QColor::HexArgb);
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) return *it;
    // insert returns an iterator to the stored icon, which is returned from the cache.
    return *icons_.insert(key, Icons::symbol(symbol, tint));
}

QSize FolderRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Column 0 asks for 200, the count column for 90 and the size column for 100, all at the row
    // height of 24.
    return {index.column() == 0 ? 200 : index.column() == 1 ? countWidth : sizeWidth, height};
}

void FolderRow::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FileNode* node = model_.node(index);
    if (!node) return;
    // Saved and restored around the cell, so that font and pen changes do not leak into the next
    // cell.
    p->save();
    const QPalette& pal = option.palette;
    const QColor accent = app_.accent().color();
    const int mid = option.rect.center().y();
    const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
    const QFontMetrics captionMetrics(caption);

    if (index.column() == 1) {
        // The count, under its own header.
        const QRect r = option.rect.adjusted(0, 0, -8, 0);
        p->setFont(caption);
        p->setPen(Typography::tertiary(pal));
        // ElideLeft keeps the end of the number when the column is too narrow.
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, captionMetrics.elidedText(countText(*node), Qt::ElideLeft, r.width()));
    } else if (index.column() == 2) {
        // The logical size, then the staged mark at the far right.
        const QRect r = option.rect.adjusted(0, 0, -10, 0);
        int right = r.right();
        if (node->isStagedForTrash()) {
            icon(QStringLiteral("trash.fill"), QColor(0xff, 0x3b, 0x30)).paint(p, QRect(right - 14, mid - 7, 14, 14));
            // The 14-point icon plus an 8-point gap moves the size text's right edge left by 22.
            right -= 14 + 8;
        }
        p->setFont(caption);
        p->setPen(Typography::secondary(pal));
        // The std::max keeps the width from going negative in a very narrow column.
        const QRect sizeRect(r.left(), r.top(), std::max(0, right - r.left() + 1), r.height());
        p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter,
                    captionMetrics.elidedText(QString::fromStdString(node->formattedBytes()), Qt::ElideRight, sizeRect.width()));
    } else {
        const QRect r = option.rect.adjusted(4, 0, -8, 0);
        int x = r.left();
        const bool folder = node->isDirectory();
        icon(folder ? QStringLiteral("folder") : QStringLiteral("doc"), folder ? accent : Typography::secondary(pal))
            .paint(p, QRect(x, mid - 8, 16, 16));
        x += 16 + 8;
        const QFont body = Typography::font(Typography::Style::body);
        p->setFont(body);
        // Compared by id rather than by pointer.
        const bool selected = app_.selectedNode() && app_.selectedNode()->id() == node->id();
        p->setPen(selected ? accent : Typography::primary(pal));
        RowNameText::draw(p, QRect(x, r.top(), std::max(0, r.right() - x), r.height()), AppState::displayPath(node->name()),
                          AppState::notScannedNote(*node), pal);
    }
    p->restore();
}

}  // namespace kestrova
