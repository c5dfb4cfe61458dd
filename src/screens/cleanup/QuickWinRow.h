#pragma once

#include "core/quickwins/QuickWin.h"

#include <QWidget>

#include <functional>

namespace kestrova {

class ActionButton;
class AppState;

// One quick win: its folder, explanation and size, a reveal button and the stage button, whose
// label follows the staging list.
class QuickWinRow : public QWidget {
    Q_OBJECT
public:
    // Shows a path in the file manager.
    using Reveal = std::function<void(const std::string& path)>;

    QuickWinRow(AppState& app, QuickWin win, Reveal reveal, QWidget* parent = nullptr);

    const QuickWin& win() const { return win_; }
    ActionButton* stageButton() const { return stageButton_; }
    ActionButton* revealButton() const { return revealButton_; }
    // Follows the staging list and the colours.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    AppState& app_;
    QuickWin win_;
    Reveal reveal_;
    ActionButton* stageButton_ = nullptr;
    ActionButton* revealButton_ = nullptr;
    class SymbolView* icon_ = nullptr;
};

}  // namespace kestrova
