#pragma once

#include "screens/cleanup/DuplicateMemberRow.h"

#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;

namespace kestrova {

class ActionButton;
class AppState;
class CapsuleBar;
class DuplicateGroupRow;
class PageColumnLayout;
class TextLabel;

// The Duplicates screen: starts and stops the state's duplicate search, shows its phase and
// progress, sums up the result and lists the groups, largest reclaimable first, a page at a
// time. Keeping a copy only stages the others; they leave the disk through the Cleanup screen.
class DuplicatesView : public QWidget {
    Q_OBJECT
public:
    // Groups listed at first, and how many each press of the more-groups button adds.
    static constexpr int kFirstGroups = 500;
    static constexpr int kGroupsPerPage = 400;

    explicit DuplicatesView(AppState& app, QWidget* parent = nullptr);

    // Replaces how a copy is shown in the file manager (tests record the calls instead).
    void setReveal(DuplicateMemberRow::Reveal reveal);

    // How many groups the list shows at most.
    int visibleLimit() const { return visibleLimit_; }
    // The more-groups button's action: lists up to the next page of groups.
    void showMoreGroups();
    // The listed group rows, in order.
    const std::vector<DuplicateGroupRow*>& groupRows() const { return rows_; }
    // The more-groups button; null while every group is listed.
    QAbstractButton* moreGroupsButton() const;
    // The ids of the expanded groups.
    const std::set<std::string>& expandedGroups() const { return expanded_; }

    // The phase of a search at the given fraction done, as the progress line names it.
    static QString phaseText(double progress);
    // The fraction as a whole percentage, the fraction of a percent dropped.
    static long long wholePercent(double progress);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void appendRows(int from, int to);
    void updateMoreGroupsButton();
    void applyTints();

    AppState& app_;
    DuplicateMemberRow::Reveal reveal_;
    std::set<std::string> expanded_;
    int visibleLimit_ = kFirstGroups;

    ActionButton* cancelButton_ = nullptr;
    ActionButton* findButton_ = nullptr;
    ActionButton* rescanButton_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    CapsuleBar* progressBar_ = nullptr;
    TextLabel* phase_ = nullptr;
    TextLabel* percent_ = nullptr;

    QStackedWidget* content_ = nullptr;
    QWidget* searchingState_ = nullptr;
    QWidget* nothingFoundState_ = nullptr;
    QWidget* noScanState_ = nullptr;
    QWidget* results_ = nullptr;
    TextLabel* summary_ = nullptr;
    TextLabel* reclaimable_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listPanel_ = nullptr;
    PageColumnLayout* listLayout_ = nullptr;
    std::vector<DuplicateGroupRow*> rows_;
    std::vector<QWidget*> pages_;  // the rows in pages, one per appendRows()
    QWidget* moreGroupsHolder_ = nullptr;
    ActionButton* moreGroups_ = nullptr;
};

}  // namespace kestrova
