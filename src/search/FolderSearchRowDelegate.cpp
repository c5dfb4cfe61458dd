/*
 * Paints the folder search's result rows from the model's prepared roles. sizeHint gives every row
 * a fixed height, shorter for the banner. paint lays out a normal row from the right edge inward:
 * the date in a fixed-width column, then the size, then a folder's item count. The space left
 * between the icon and those columns goes to the name and the relative path. Icons are cached by
 * symbol, colour and pixel ratio in icons_, which is mutable because painting is const.
 */
#include "search/FolderSearchRowDelegate.h"

#include "search/FolderSearchResultsModel.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>

namespace kestrova {

namespace {

constexpr int kSideInset = 12;
constexpr int kRowHeight = 42;
constexpr int kBannerHeight = 24;
constexpr int kDateWidth = 56;
constexpr int kMinimumWidth = 200;
constexpr int kSpacing = 10;

}  // namespace

QPixmap FolderSearchRowDelegate::icon(const QString& symbol, const QColor& color, qreal dpr) const {
    // The key includes alpha and the device pixel ratio, so one symbol on screens of different
    // density gets separate pixmaps. Entries are kept for as long as the delegate lives.
    const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(dpr);
    auto it = icons_.find(key);
    // Rendered at 16 × 16 logical pixels for the given ratio, then stored.
    if (it == icons_.end()) it = icons_.insert(key, Icons::symbol(symbol, color).pixmap(QSize(16, 16), dpr));
    return *it;
}

QSize FolderSearchRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool banner = index.data(FolderSearchResultsModel::BannerRole).toBool();
    // No width of its own: the list stretches each row over its width, and a row that asked for
    // the width it once had would keep the list scrolling sideways after it narrowed.
    return {kMinimumWidth, banner ? kBannerHeight : kRowHeight};
}

void FolderSearchRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QPalette& pal = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // All of a row's content, the selection plate included, sits kSideInset pixels in from each
    // side.
    const QRect area = option.rect.adjusted(kSideInset, 0, -kSideInset, 0);

    // The banner shows only its caption and returns before the selection plate, so it never looks
    // highlighted.
    if (index.data(FolderSearchResultsModel::BannerRole).toBool()) {
        painter->setFont(Typography::font(Typography::Style::caption));
        painter->setPen(Typography::tertiary(pal));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    const QColor accent = pal.color(QPalette::Highlight);
    // Selection comes from the model's SelectedRole, because the list's own selection is turned
    // off. A plate of the accent colour at 15% opacity with 6 px corners marks it.
    if (index.data(FolderSearchResultsModel::SelectedRole).toBool()) {
        QColor fill = accent;
        fill.setAlphaF(0.15);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(area), 6, 6);
        painter->fillPath(plate, fill);
    }

    // Padding of 5 px at top and bottom leaves 32 px of the 42 px row for content.
    const QRect row = area.adjusted(0, 5, 0, -5);
    int right = row.right();

    // Right to left: date, size, item count.
    const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
    const QFont callout = Typography::font(Typography::Style::callout, Typography::Weight::regular, true);
    // Wide enough for a date with its year, so the sizes stay in one column.
    const int dateWidth = std::max(kDateWidth, QFontMetrics(caption).horizontalAdvance(QStringLiteral("May 28, 8888")));
    // The date column ends at row.right(). right then moves kSpacing to the left of it, and each
    // later column is placed against right and moves it further left.
    const QRect dateRect(right - dateWidth + 1, row.top(), dateWidth, row.height());
    painter->setFont(caption);
    painter->setPen(Typography::tertiary(pal));
    painter->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, index.data(FolderSearchResultsModel::DateRole).toString());
    right = dateRect.left() - kSpacing;

    const QString size = index.data(FolderSearchResultsModel::SizeRole).toString();
    painter->setFont(callout);
    painter->setPen(Typography::secondary(pal));
    const int sizeWidth = QFontMetrics(callout).horizontalAdvance(size);
    painter->drawText(QRect(right - sizeWidth, row.top(), sizeWidth + 1, row.height()), Qt::AlignRight | Qt::AlignVCenter, size);
    right -= sizeWidth + kSpacing;

    const QString items = index.data(FolderSearchResultsModel::ItemsRole).toString();
    // Only folders have an item text; for files, that space goes to the name.
    if (!items.isEmpty()) {
        painter->setFont(caption);
        painter->setPen(Typography::tertiary(pal));
        const int w = QFontMetrics(caption).horizontalAdvance(items);
        painter->drawText(QRect(right - w, row.top(), w + 1, row.height()), Qt::AlignRight | Qt::AlignVCenter, items);
        right -= w + kSpacing;
    }

    // The icon, centred in a frame 20 wide.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pix = icon(index.data(FolderSearchResultsModel::SymbolRole).toString(),
                             index.data(FolderSearchResultsModel::IconColorRole).value<QColor>(), dpr);
    const QRect iconFrame(row.left(), row.top(), 20, row.height());
    painter->drawPixmap(QRect(iconFrame.center().x() - 7, iconFrame.center().y() - 8, 16, 16), pix);

    // The name with its matched parts bold in the accent, the relative path below it. Each text box
    // is only as tall as its font, so it must not clip, or underscores below the baseline go missing;
    // the row's clip keeps the text within the row.
    const int textLeft = iconFrame.right() + 1 + kSpacing;
    // When the columns reach past the icon, the text gets no room; the width stops at 0 instead of
    // going negative.
    const int textWidth = std::max(0, right - textLeft);
    const QFont body = Typography::font(Typography::Style::body);
    QFont bold = body;
    bold.setBold(true);
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics captionMetrics(caption);
    const int blockHeight = bodyMetrics.height() + 1 + captionMetrics.height();
    // Centres the two-line block, made of name, 1 px gap and path, vertically in the row.
    const int nameTop = row.top() + (row.height() - blockHeight) / 2;
    const QString name = index.data(Qt::DisplayRole).toString();
    // Set after the columns are drawn, so it limits only the name and the path to the space
    // between the icon and the columns. restore() at the end removes it.
    painter->setClipRect(QRect(textLeft, row.top(), textWidth, row.height()));
    int x = textLeft;
    qsizetype at = 0;
    // Draws name[from, to) at x in the piece's font and colour, then moves x by the measured
    // width. An empty or inverted range draws nothing.
    auto piece = [&](qsizetype from, qsizetype to, bool matched) {
        if (to <= from) return;
        const QString text = name.mid(from, to - from);
        painter->setFont(matched ? bold : body);
        painter->setPen(matched ? accent : Typography::primary(pal));
        const int w = QFontMetrics(matched ? bold : body).horizontalAdvance(text);
        painter->drawText(QRect(x, nameTop, w + 1, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
        x += w;
    };
    // The ranges arrive sorted and merged, so one pass alternates plain and matched pieces from
    // left to right, and the plain tail after the last range is drawn last. Example: "report.pdf"
    // with (0,6) draws an empty piece, a bold "report", then a plain ".pdf".
    for (const QVariant& v : index.data(FolderSearchResultsModel::HighlightsRole).toList()) {
        const QPoint r = v.toPoint();
        piece(at, r.x(), false);
        piece(r.x(), r.y(), true);
        at = r.y();
    }
    piece(at, name.size(), false);
    painter->setFont(Typography::font(Typography::Style::caption));
    painter->setPen(Typography::tertiary(pal));
    // Middle elision keeps both ends of the path visible within the text width.
    const QString path = captionMetrics.elidedText(index.data(FolderSearchResultsModel::RelativePathRole).toString(),
                                                   Qt::ElideMiddle, textWidth);
    painter->drawText(QRect(textLeft, nameTop + bodyMetrics.height() + 1, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, path);
    painter->restore();
}

}  // namespace kestrova
