#pragma once

#include "core/quickwins/QuickWin.h"
#include "state/ReadingRun.h"
#include "state/ToolHost.h"

#include <QObject>
#include <string>
#include <vector>

namespace kestrova {

// The quick wins of the home folder and of the current scan, refreshed in the background after
// every scan, and their staging for the Trash. A folder of the scan is staged as its node; a
// home target is not a node of the tree: staging one stages a node of its own that carries where
// it was found, which the Cleanup screen then moves like a scanned item.
class QuickWinsState : public QObject {
    Q_OBJECT

public:
    explicit QuickWinsState(ToolHost& host, QObject* parent = nullptr);

    // The merged result of the last completed refresh, largest first.
    const std::vector<QuickWin>& quickWins() const { return quickWins_; }
    // Why the last completed refresh could not look in the home ("This folder could not be read:
    // <path>: <reason>"); empty when it could. Set before quickWinsChanged.
    const std::string& quickWinsFailure() const { return quickWinsFailure_; }
    // A refresh is in progress.
    bool isQuickWinsLoading() const { return isQuickWinsLoading_; }
    // quickWins without those whose bloat category the user has hidden; same order.
    std::vector<QuickWin> filteredQuickWins() const;
    // True when some bloat category is hidden, whether or not it hides a quick win.
    bool isQuickWinsFiltered() const;

    // Detects the quick wins of the home folder and of the current tree in the background;
    // ignored while one runs. A scan start drops it.
    void refreshQuickWins();
    // True when a staged node has the quick win's path (staged here or from the tree).
    bool isStagedQuickWin(const QuickWin& win) const;
    // Stages the quick win, or unstages the first staged node with its path; a banner either way.
    void stageQuickWin(const QuickWin& win);

signals:
    void quickWinsChanged();
    void isQuickWinsLoadingChanged();

private:
    void clearQuickWins();
    void setQuickWins(std::vector<QuickWin> wins);
    void setIsQuickWinsLoading(bool value);

    ToolHost& host_;
    std::vector<QuickWin> quickWins_;
    std::string quickWinsFailure_;
    bool isQuickWinsLoading_ = false;
    std::shared_ptr<ScanTree> quickWinsTree_;  // the tree the listed scan rows point into
    Trash::HomePlaces homePlaces_;  // read with the last detection, for staging its home targets
    ReadingRun quickWinsRun_;
};

}  // namespace kestrova
