/*
 * Arranges layout items in rows at their size hints, left to right, and starts a new row when the
 * next item would pass the right edge. Two static functions do the arithmetic on plain sizes.
 * sizeThatFits measures the rows for a width, or for one unbroken row when no width is given.
 * placeSubviews gives each item's top-left corner and breaks rows by the same test. The QLayout
 * overrides feed both functions the hints of the non-empty items through itemSizes, taking the
 * contents margins off the rectangle or adding them to the result. The layout owns its items and
 * deletes them when it is destroyed.
 */
#include "search/panel/FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace kestrova {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) returns null once the list is empty, which ends the loop after every item is deleted.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QSize FlowLayout::sizeThatFits(std::optional<int> width, const std::vector<QSize>& sizes, int spacing) {
    int rowWidth = 0, rowHeight = 0, total = 0, widest = 0;
    for (const QSize& size : sizes) {
        const int gap = rowWidth == 0 ? 0 : spacing;
        // A row only breaks when it already holds an item, so an item wider than the width still
        // gets a row to itself. With width 100, spacing 5 and widths 60 then 50, 60+5+50=115 > 100
        // puts 50 on a second row.
        if (width && rowWidth != 0 && rowWidth + gap + size.width() > *width) {
            widest = std::max(widest, rowWidth);
            total += rowHeight + spacing;
            rowWidth = size.width();
            rowHeight = size.height();
        } else {
            rowWidth += gap + size.width();
            rowHeight = std::max(rowHeight, size.height());
        }
    }
    // Without a width no row ever breaks, so rowWidth is the whole row: sizes 60x20 and 50x30 with
    // spacing 5 give 115x30.
    const int answerWidth = width ? *width : std::max(widest, rowWidth);
    return {answerWidth, std::max(0, total + rowHeight)};
}

std::vector<QPoint> FlowLayout::placeSubviews(const QRect& bounds, const std::vector<QSize>& sizes, int spacing) {
    std::vector<QPoint> places;
    places.reserve(sizes.size());
    const int left = bounds.x();
    int cursor = left, y = bounds.y(), rowHeight = 0;
    for (const QSize& size : sizes) {
        int gap = cursor == left ? 0 : spacing;
        // The test is measured from the left edge and matches sizeThatFits, so both functions
        // break rows at the same items.
        if (cursor != left && (cursor - left) + gap + size.width() > bounds.width()) {
            cursor = left;
            y += rowHeight + spacing;
            rowHeight = 0;
            gap = 0;
        }
        places.emplace_back(cursor + gap, y);
        cursor += gap + size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return places;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

std::vector<QSize> FlowLayout::itemSizes() const {
    std::vector<QSize> sizes;
    sizes.reserve(size_t(items_.size()));
    // Empty items are skipped here and in setGeometry's shown list, so sizes and shown line up
    // index for index.
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) sizes.push_back(item->sizeHint());
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // The margins come off the width before measuring and are added back to the height.
    return sizeThatFits(width - m.left() - m.right(), itemSizes(), spacing_).height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    return sizeThatFits(std::nullopt, itemSizes(), spacing_).grownBy(m);
}

QSize FlowLayout::minimumSize() const {
    // The widest single item: anything narrower would have to shrink it.
    QSize size;
    for (const QSize& item : itemSizes()) size = size.expandedTo(item);
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    const std::vector<QSize> sizes = itemSizes();
    const std::vector<QPoint> places = placeSubviews(inner, sizes, spacing_);
    // places, sizes and shown all come from the non-empty items in list order, so index i names
    // the same item in each.
    for (size_t i = 0; i < shown.size(); ++i) shown[i]->setGeometry(QRect(places[i], sizes[i]));
}

}  // namespace kestrova
