#pragma once

#include "screens/cleanup/QuickWinRow.h"
#include "widgets/ToolPage.h"

#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class TextLabel;

// The Quick wins screen: the cheapest space to reclaim, largest first, each with a reveal and a
// stage button. Staging only adds to the list that the Cleanup screen reviews.
class QuickWinsView : public ToolPage {
    Q_OBJECT
public:
    explicit QuickWinsView(AppState& app, QWidget* parent = nullptr);

    // Replaces how a folder is shown in the file manager (tests record it instead).
    void setReveal(QuickWinRow::Reveal reveal);
    // The rows shown now, in order.
    const std::vector<QuickWinRow*>& rows() const { return rows_; }

protected:
    // Each showing starts a refresh when there is no list and none runs.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();

    AppState& app_;
    QuickWinRow::Reveal reveal_;
    QWidget* loadingRow_ = nullptr;
    ActionButton* refreshButton_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    TextLabel* emptyTitle_ = nullptr;
    TextLabel* emptyText_ = nullptr;
    QWidget* results_ = nullptr;
    TextLabel* countLine_ = nullptr;
    TextLabel* subsetNotice_ = nullptr;
    QVBoxLayout* rowColumn_ = nullptr;
    std::vector<QuickWinRow*> rows_;
};

}  // namespace kestrova
