#include "visualisations/FolderRow.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "visualisations/OutlineModel.h"

#include <QFontMetrics>
#include <QPainter>

namespace kestrova {

FolderRow::FolderRow(AppState& app, const OutlineModel& model, QObject* parent)
    : QStyledItemDelegate(parent), app_(app), model_(model) {}

std::optional<int64_t> FolderRow::count(const FileNode& node) {
    if (node.isDirectory() && node.directoryCount() < 2) return std::nullopt;
    return node.fileCount();
}

QIcon FolderRow::icon(const QString& symbol, const QColor& tint) const {
    const QString key = symbol + tint.name(QColor::HexArgb);
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) return *it;
    return *icons_.insert(key, Icons::symbol(symbol, tint));
}

QSize FolderRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {200, height}; }

void FolderRow::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FileNode* node = model_.node(index);
    if (!node) return;
    p->save();
    const QPalette& pal = option.palette;
    const QColor accent = app_.accent().color();
    const QRect r = option.rect.adjusted(4, 0, -10, 0);
    int x = r.left();
    const int mid = r.center().y();
    const bool folder = node->isDirectory();
    icon(folder ? QStringLiteral("folder") : QStringLiteral("doc"), folder ? accent : Typography::secondary(pal))
        .paint(p, QRect(x, mid - 8, 16, 16));
    x += 16 + 8;

    // From the right: staged mark, size, count; the name takes what is left.
    int right = r.right();
    if (node->isStagedForTrash()) {
        icon(QStringLiteral("trash.fill"), QColor(0xff, 0x3b, 0x30)).paint(p, QRect(right - 14, mid - 7, 14, 14));
        right -= 14 + 8;
    }
    const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
    const QFontMetrics captionMetrics(caption);
    p->setFont(caption);
    const QString size = QString::fromStdString(node->formattedBytes());
    const int sizeWidth = captionMetrics.horizontalAdvance(size);
    p->setPen(Typography::secondary(pal));
    p->drawText(QRect(right - sizeWidth, r.top(), sizeWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, size);
    right -= sizeWidth + 8;
    if (const auto n = count(*node)) {
        const QString text = QString::number(*n);
        const int w = captionMetrics.horizontalAdvance(text);
        p->setPen(Typography::tertiary(pal));
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, text);
        right -= w + 8;
    }

    const QFont body = Typography::font(Typography::Style::body);
    p->setFont(body);
    const bool selected = app_.selectedNode() && app_.selectedNode()->id() == node->id();
    p->setPen(selected ? accent : Typography::primary(pal));
    const QRect nameRect(x, r.top(), std::max(0, right - x), r.height());
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(body).elidedText(AppState::displayPath(node->name()), Qt::ElideRight, nameRect.width()));
    p->restore();
}

}  // namespace kestrova
