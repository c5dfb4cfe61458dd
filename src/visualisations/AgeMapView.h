#pragma once

#include "state/BackgroundHeld.h"
#include "visualisations/LayoutRunner.h"
#include "visualisations/layout/AgeMap.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QListView;
class QProgressBar;
class QStackedWidget;

namespace kestrova {

class AgeBarChart;
class AppState;
class FileNode;
class NodeListModel;
class TextLabel;

// The focused folder's bytes by month of last modification, and its big files left alone for a
// year, each of which can be staged from its row. Computed off the GUI thread whenever the
// focus, the hidden categories or the size basis change.
class AgeMapView : public QWidget {
    Q_OBJECT
public:
    explicit AgeMapView(AppState& app, QWidget* parent = nullptr);
    ~AgeMapView() override;

    // The months shown, oldest first.
    const std::vector<AgeBucket>& buckets() const { return buckets_; }
    // The big untouched files shown, heaviest first.
    const std::vector<FileNode*>& untouched() const { return untouched_; }
    // True while the map is being computed.
    bool isComputing() const { return runner_.isComputing(); }
    // The focus's id, the hidden categories with the root and the focus, and the size basis.
    QString layoutKey() const;
    // True when the layout of the current key is on show, none running.
    bool showsCurrentLayout() const { return runner_.holds(layoutKey()); }

    // Parts the tests look at.
    AgeBarChart* chart() const { return chart_; }
    QListView* untouchedList() const { return list_; }
    // The text of the chart box while there are no months.
    QString chartEmptyText() const;
    // The total of the listed files.
    QString listTotalText() const;
    // The rectangle of a row's trash toggle, in the list's viewport.
    QRect trashButtonRect(int row) const;

signals:
    // A computed map is on show (or the map was cleared).
    void mapApplied();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Gives the chart box text that reads on the wash it lies on, in every theme and palette.
    void applyWash();
    QWidget* chartBox_ = nullptr;
    class RowDelegate;

    void requestMap();
    void apply(AgeMap&& map, std::shared_ptr<ScanTree> tree);
    void refresh();

    AppState& app_;
    std::vector<AgeBucket> buckets_;
    std::vector<FileNode*> untouched_;
    BackgroundHeld<ScanTree> tree_;  // keeps the listed nodes alive
    QProgressBar* busy_;
    QStackedWidget* chartStack_;
    QLabel* chartEmpty_;
    AgeBarChart* chart_;
    TextLabel* total_;
    QStackedWidget* listStack_;
    QListView* list_;
    NodeListModel* model_;
    bool toggleClicked_ = false;  // the click just handled was on a row's trash toggle
    LayoutRunner<AgeMap> runner_;
};

}  // namespace kestrova
