#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QBoxLayout;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class SymbolView;

// One row of a cleanup tool's list: a symbol, a column of texts, the figures, a button that
// reveals the item in the file manager and a button that adds it to the tool's list for the Trash
// or takes it out again, whose label follows that list.
class ToolItemRow : public QWidget {
    Q_OBJECT
public:
    // Shows a path in the file manager.
    using Reveal = std::function<void(const std::string& path)>;

    ActionButton* revealButton() const { return revealButton_; }
    // Follows the tool's list and the colours.
    virtual void refresh() = 0;

protected:
    // The label and symbol the toggle button shows in one of its two states.
    struct ToggleFace {
        QString label;
        QString symbol;
    };

    ToolItemRow(AppState& app, const QString& symbol, QWidget* parent);

    // The column the texts go in, beside the symbol.
    QVBoxLayout* texts() const { return texts_; }
    // Adds a figure after the texts, centred in the height.
    void addFigure(QWidget* figure);
    // Adds the reveal button (showing `path`, with `tip` as its tooltip) and the toggle button
    // (`toggleName`, running `toggle` on each click), which is as wide as its wider face, so that
    // the figures beside it keep to one column.
    void addButtons(const QString& tip, std::string path, Reveal reveal, const QString& toggleName, ToggleFace off,
                    ToggleFace on, std::function<void()> toggle);
    // Shows the toggle's face for the state, red while on, and the reveal button in the accent.
    void showToggle(bool on);

    AppState& app_;
    SymbolView* icon_ = nullptr;
    ActionButton* toggleButton_ = nullptr;

    void changeEvent(QEvent* event) override;

private:
    QBoxLayout* row_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
    ActionButton* revealButton_ = nullptr;
    std::string path_;
    Reveal reveal_;
    ToggleFace off_, on_;
};

}  // namespace kestrova
