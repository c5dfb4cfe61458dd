#pragma once

#include "core/quickwins/QuickWin.h"
#include "screens/cleanup/ToolItemRow.h"

namespace kestrova {

// One quick win: its folder, explanation and size, a reveal button and the stage button, whose
// label follows the staging list.
class QuickWinRow : public ToolItemRow {
    Q_OBJECT
public:
    QuickWinRow(AppState& app, QuickWin win, Reveal reveal, QWidget* parent = nullptr);

    const QuickWin& win() const { return win_; }
    ActionButton* stageButton() const { return toggleButton_; }
    // Follows the staging list and the colours.
    void refresh() override;

private:
    QuickWin win_;
};

}  // namespace kestrova
