#pragma once

#include <QListView>
#include <QPoint>

namespace kestrova {

class SearchResultsModel;

// The scrolling list of search results. The pointer moving onto a row reports it (the panel
// selects it without scrolling); a row dragged out carries its file.
class SearchResultList : public QListView {
    Q_OBJECT
public:
    SearchResultList(SearchResultsModel* model, QWidget* parent = nullptr);

    // Scrolls, without animation, so that the row sits in the middle of the list.
    void centreOn(int row);

signals:
    // The pointer moved onto the row.
    void rowHovered(int row);
    // The row was clicked.
    void rowClicked(int row);
    // A context menu was asked for on the row, at a global position.
    void rowMenuRequested(int row, const QPoint& globalPos);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    SearchResultsModel* model_;
    int hovered_ = -1;
    int pressed_ = -1;
    QPoint pressPos_;
};

}  // namespace kestrova
