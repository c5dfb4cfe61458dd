/*
 * Stacks items in one column: each non-empty item gets its preferred height and the full inner
 * width, in list order, and the layout reports the sum of those heights by the widest item as its
 * size. insertWidget and takeAt change the list and call invalidate so the parent lays out again,
 * while addItem only appends. The destructor deletes every remaining layout item; the widgets stay
 * children of the parent.
 */
#include "screens/cleanup/PageColumnLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace kestrova {

PageColumnLayout::PageColumnLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

PageColumnLayout::~PageColumnLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void PageColumnLayout::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    auto* item = new QWidgetItemV2(widget);
    // An index of -1 or one past the end, such as 7 in a five-item column, appends at position 5.
    if (index < 0 || index > int(items_.size())) index = int(items_.size());
    items_.insert(index, item);
    invalidate();
}

void PageColumnLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* PageColumnLayout::itemAt(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[index] : nullptr;
}

QLayoutItem* PageColumnLayout::takeAt(int index) {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QSize PageColumnLayout::total(bool minimum) const {
    int width = 0, height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // Every item gets its preferred height, so that height is also the least it needs.
        height += item->sizeHint().height();
        // For minimumSize only the width switches to each item's minimum; the height stays the sum
        // of preferred heights, so the column never reports that it can shrink.
        width = std::max(width, minimum ? item->minimumSize().width() : item->sizeHint().width());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize PageColumnLayout::sizeHint() const {
    return total(false);
}

QSize PageColumnLayout::minimumSize() const {
    return total(true);
}

void PageColumnLayout::setGeometry(const QRect& rect) {
    // Stores rect so geometry() reports it; items are then placed from the inner top with no
    // spacing, so a 30-high item above a 40-high one sits at y and y+30.
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    int y = inner.top();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int height = item->sizeHint().height();
        item->setGeometry(QRect(inner.left(), y, inner.width(), height));
        y += height;
    }
}

}  // namespace kestrova
