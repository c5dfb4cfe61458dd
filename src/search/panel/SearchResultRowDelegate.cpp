/*
 * Paints each search row by hand from the model's roles. It draws an optional selection plate and
 * a badge at the left, then columns laid out from the right edge (kind, date, size), and finally
 * the name and path in whatever width remains. rowHeight fixes one height for every row, and
 * sizeHint returns it whatever the index. Application icons come from the desktop's file icon
 * provider and are cached per full path in appIcons_.
 */
#include "search/panel/SearchResultRowDelegate.h"

#include "core/search/ResultKind.h"
#include "search/panel/SearchColors.h"
#include "search/panel/SearchResultsModel.h"
#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kestrova {

namespace {

// Inner padding at left and right, inner padding at top and bottom, the badge square's side, and
// the gap between columns.
constexpr int kSide = 14;
constexpr int kVertical = 7;
constexpr int kBadge = 26;
constexpr int kSpacing = 10;

QFont nameFont() { return Typography::font(Typography::Style::body); }
QFont captionFont() { return Typography::font(Typography::Style::caption); }
QFont sizeFont() { return Typography::font(Typography::Style::callout, Typography::Weight::regular, true); }

}  // namespace

SearchResultRowDelegate::SearchResultRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int SearchResultRowDelegate::rowHeight() {
    const int text = QFontMetrics(nameFont()).height() + 2 + QFontMetrics(captionFont()).height();
    // The taller of the badge and the two text lines, plus both paddings. For example, a 17-pixel
    // name font and a 14-pixel caption give 17+2+14=33, so the row is 33+14=47.
    return std::max(kBadge, text) + 2 * kVertical;
}

QIcon SearchResultRowDelegate::applicationIcon(const QString& path) {
    // Built on the first call and reused by every later call.
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(path));
    if (icon.isNull() || icon.availableSizes().isEmpty()) return {};
    return icon;
}

QSize SearchResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

void SearchResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QPalette& pal = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(SearchResultsModel::SelectedRole).toBool()) {
        QColor fill = pal.color(QPalette::Highlight);
        fill.setAlphaF(0.16f);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(option.rect), 8, 8);
        painter->fillPath(plate, fill);
    }
    const QRect row = option.rect.adjusted(kSide, kVertical, -kSide, -kVertical);

    // The badge.
    const QRect badge(row.left(), row.center().y() - kBadge / 2, kBadge, kBadge);
    const auto kind = ResultKind(index.data(SearchResultsModel::KindRole).toInt());
    bool drawn = false;
    if (kind == ResultKind::application) {
        const QString full = index.data(SearchResultsModel::FullPathRole).toString();
        auto it = appIcons_.find(full);
        // The result is stored even when it is null, so the provider is asked only once per path;
        // the cache is mutable because paint is const.
        if (it == appIcons_.end()) it = appIcons_.insert(full, applicationIcon(full));
        if (!it->isNull()) {
            it->paint(painter, QRect(badge.center().x() - 10, badge.center().y() - 10, 22, 22));
            drawn = true;
        }
    }
    // Other kinds, and applications with no icon, get the kind's symbol in the kind's badge
    // colour.
    if (!drawn) {
        const QColor tint = SearchColors::named(SearchColors::badgeColor(kind), pal);
        Icons::symbol(SearchColors::badgeSymbol(kind), tint)
            .paint(painter, QRect(badge.center().x() - 8, badge.center().y() - 8, 17, 17));
    }

    // Right to left: kind, date, size.
    int right = row.right() + 1;
    // right starts one past row.right(), since a QRect's right edge is its last pixel, and it
    // moves left past each column as that column is drawn.
    painter->setFont(captionFont());
    painter->setPen(Typography::tertiary(pal));
    const QRect kindRect(right - kKindWidth, row.top(), kKindWidth, row.height());
    painter->drawText(kindRect, Qt::AlignRight | Qt::AlignVCenter, index.data(SearchResultsModel::KindNameRole).toString());
    right = kindRect.left() - kSpacing;
    const QString date = index.data(SearchResultsModel::DateRole).toString();
    // An empty date takes no column and no gap. A short date still gets kDateMinWidth: for
    // example, 40 pixels of text sit in a 60-pixel box.
    if (!date.isEmpty()) {
        const int width = std::max(kDateMinWidth, QFontMetrics(captionFont()).horizontalAdvance(date));
        painter->drawText(QRect(right - width, row.top(), width, row.height()), Qt::AlignRight | Qt::AlignVCenter, date);
        right -= width + kSpacing;
    }
    const QString size = index.data(SearchResultsModel::SizeRole).toString();
    painter->setFont(sizeFont());
    painter->setPen(Typography::secondary(pal));
    const int sizeWidth = QFontMetrics(sizeFont()).horizontalAdvance(size);
    painter->drawText(QRect(right - sizeWidth, row.top(), sizeWidth + 1, row.height()), Qt::AlignRight | Qt::AlignVCenter, size);
    right -= sizeWidth + kSpacing;

    // Name over path. Each line is cut short to the width already; its box is only as tall as the
    // font, so it must not clip either, or underscores below the baseline go missing.
    const int left = badge.right() + 1 + kSpacing;
    // Clamped so that a crowded row gets zero width rather than a negative rectangle.
    const int width = std::max(0, right - left);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics pathMetrics(captionFont());
    const int textHeight = nameMetrics.height() + 2 + pathMetrics.height();
    // Centres the two-line block on the row's vertical middle, the same centre the badge uses.
    const int top = row.center().y() - textHeight / 2;
    painter->setFont(nameFont());
    painter->setPen(Typography::primary(pal));
    painter->drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(captionFont());
    painter->setPen(Typography::secondary(pal));
    // The path is elided in the middle, so that both its start and its file name stay visible.
    painter->drawText(QRect(left, top + nameMetrics.height() + 2, width, pathMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      pathMetrics.elidedText(index.data(SearchResultsModel::PathRole).toString(), Qt::ElideMiddle, width));
    // Restores the font, pen and render hint, so the next row starts from the view's painter
    // state.
    painter->restore();
}

}  // namespace kestrova
