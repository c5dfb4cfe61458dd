/*
 * Shows the search model's rows through the row delegate and replaces the list view's own mouse
 * handling. Hovering reports the row under the pointer, and a left press then release on the same
 * row reports a click. A left press dragged far enough starts a copy drag of that row's file.
 * pressed_ and pressPos_ carry the press into the move and release handlers, and hovered_ keeps a
 * row from being reported twice in a row.
 */
#include "search/panel/SearchResultList.h"

#include "search/panel/SearchResultRowDelegate.h"
#include "search/panel/SearchResultsModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

namespace kestrova {

SearchResultList::SearchResultList(SearchResultsModel* model, QWidget* parent) : QListView(parent), model_(model) {
    setModel(model);
    setItemDelegate(new SearchResultRowDelegate(this));
    // The view keeps no selection or focus of its own; the marked row is the model's SelectedRole,
    // which the delegate draws.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Needed so that moves with no button held reach mouseMoveEvent and hovering reports rows.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // After a reset the old hovered number may point at a different result, so the next move onto
    // any row reports it again.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { hovered_ = -1; });
}

void SearchResultList::centreOn(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
}

void SearchResultList::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0 && row != hovered_) emit rowHovered(row);
    hovered_ = row;
    // Example: a press at (5,5) then a move to (9,12) gives a Manhattan length of 4+7=11. The drag
    // starts once that reaches the platform's drag distance, and clearing pressed_ afterwards
    // keeps the release from counting as a click.
    if (pressed_ >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        startDrag(Qt::CopyAction);
        pressed_ = -1;
        return;
    }
}

void SearchResultList::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    pressPos_ = event->position().toPoint();
    event->accept();
}

void SearchResultList::mouseReleaseEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (event->button() == Qt::LeftButton && pressed_ >= 0 && row == pressed_) emit rowClicked(row);
    pressed_ = -1;
    event->accept();
}

void SearchResultList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    if (row >= 0) emit rowMenuRequested(row, event->globalPos());
    event->accept();
}

void SearchResultList::startDrag(Qt::DropActions) {
    if (pressed_ < 0) return;
    QMimeData* mime = model_->mimeData({model_->index(pressed_)});
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

}  // namespace kestrova
