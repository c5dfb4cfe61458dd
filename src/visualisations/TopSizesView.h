#pragma once

#include "state/BackgroundHeld.h"
#include "visualisations/LayoutRunner.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QListView;

namespace kestrova {

class AppState;
class ComputingLayoutCard;
class FileNode;
class NodeListModel;

// The hundred largest items of the whole scan, files and folders together, each with its rank,
// path, share of the scan root and a bar for that share. It always ranks the scan root, off the
// GUI thread; a click selects and drills into a folder, and the list keeps its rows.
class TopSizesView : public QWidget {
    Q_OBJECT
public:
    explicit TopSizesView(AppState& app, QWidget* parent = nullptr);
    ~TopSizesView() override;

    // Rows shown at most.
    static constexpr std::size_t rowLimit = 100;
    // The width of the share bar.
    static constexpr double barFrameWidth = 80;

    // The ranked items shown.
    const std::vector<FileNode*>& topItems() const { return topItems_; }
    // The scan root's weight under the basis of the last ranking: every share's denominator.
    int64_t totalBytes() const { return totalBytes_; }
    // True while a ranking runs.
    bool isComputingLayout() const { return runner_.isComputing(); }
    // The root's id, the size basis and the hidden categories with the root and the focus.
    QString layoutKey() const;
    // True when the layout of the current key is on show, none running.
    bool showsCurrentLayout() const { return runner_.holds(rankingKey()); }
    // The list of rows.
    QListView* listView() const { return list_; }

    // "12.5%" of the total, or "—" when the total is below 1.
    static QString shareText(int64_t weight, int64_t total);
    // The width of a share's bar in a frame: the share of the frame, never under 2 points.
    static double barWidth(int64_t weight, int64_t total, double frameWidth = barFrameWidth);

signals:
    // A ranking is on show.
    void rankingApplied();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The key a ranking runs for: the layout key without the focus, which the ranking ignores.
    QString rankingKey() const;
    struct Ranking {
        std::vector<FileNode*> items;
        int64_t total = 0;
    };
    class RowDelegate;

    void requestRanking();
    void updateEmptyText();

    AppState& app_;
    QListView* list_;
    NodeListModel* model_;
    QLabel* emptyText_;
    ComputingLayoutCard* card_;
    std::vector<FileNode*> topItems_;
    int64_t totalBytes_ = 0;
    BackgroundHeld<ScanTree> itemsTree_;  // keeps the ranked nodes alive
    LayoutRunner<Ranking> runner_;
};

}  // namespace kestrova
