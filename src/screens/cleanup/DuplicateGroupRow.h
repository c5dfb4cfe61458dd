#pragma once

#include "core/duplicates/DuplicateFinder.h"
#include "screens/cleanup/DuplicateMemberRow.h"

#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class DuplicateGroupHeader;

// One duplicate group in the Duplicates screen's list: a header line that expands and collapses
// the group, the keep-latest control over its trailing end, and while expanded the copies, page
// by page. Keeping stages the other copies for the Trash through the state; nothing is deleted here.
class DuplicateGroupRow : public QWidget {
    Q_OBJECT
public:
    // Copies listed when a group is expanded, and how many each press of the more-copies button adds.
    static constexpr int kFirstCopies = 50;
    static constexpr int kCopiesPerPage = 200;

    // Which keep-latest control the header shows.
    enum class KeepLatestState { keepLatest, kept, unavailable };

    // group: shown for the life of the row (it stays owned by the state); expanded: the screen's
    // set of expanded group ids, which the row reads and changes; reveal: shows a copy.
    DuplicateGroupRow(AppState& app, const DuplicateFinder::Group& group, std::set<std::string>& expanded,
                      DuplicateMemberRow::Reveal reveal, QWidget* parent = nullptr);

    const DuplicateFinder::Group& group() const { return group_; }
    bool isExpanded() const;
    // The header's action: collapses the group (back to the first page of copies) or expands it.
    void toggleExpanded();
    // How many copies the expanded group lists at most.
    int visibleCount() const { return visibleCount_; }

    DuplicateGroupHeader* header() const { return header_; }
    // The keep-latest control as it stands now.
    QAbstractButton* keepLatestButton() const;
    KeepLatestState keepLatestState() const { return keepState_; }
    // The listed copies, in order; empty while collapsed.
    const std::vector<DuplicateMemberRow*>& memberRows() const { return members_; }
    // The button that lists more copies; null when every copy is listed or the group is collapsed.
    QAbstractButton* moreCopiesButton() const;
    // Lists up to the next page of copies.
    void showMoreCopies();

    // Draws a hairline above the row, between it and the group before.
    void setSeparatorVisible(bool visible);

    // Reads the staging marks and keeper states again; the screen calls it whenever the staging
    // list or the move to the Trash changes (one connection for all its rows, not one per row).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KeepLatestState currentKeepState() const;
    void rebuildKeepLatestButton();
    void placeKeepLatest();
    void applyTints();
    void updateHeaderHelp();
    void openCopies(bool animated);
    void closeCopies(bool animated);
    void appendMembers(int from, int to);
    void updateMoreCopiesButton();

    AppState& app_;
    const DuplicateFinder::Group& group_;
    std::set<std::string>& expanded_;
    DuplicateMemberRow::Reveal reveal_;
    int visibleCount_ = kFirstCopies;
    bool separator_ = false;

    QVBoxLayout* column_ = nullptr;
    DuplicateGroupHeader* header_ = nullptr;
    ActionButton* keepLatest_ = nullptr;
    QSize keepLatestSize_;
    KeepLatestState keepState_ = KeepLatestState::unavailable;

    QWidget* copies_ = nullptr;
    QVBoxLayout* copiesLayout_ = nullptr;
    std::vector<DuplicateMemberRow*> members_;
    QWidget* moreHolder_ = nullptr;
    ActionButton* moreCopies_ = nullptr;
};

}  // namespace kestrova
