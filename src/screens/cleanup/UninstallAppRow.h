#pragma once

#include "core/uninstaller/UninstallableApp.h"

#include <QWidget>

#include <functional>

namespace kestrova {

class ActionButton;
class AppState;
class SymbolView;

// One installed application: name, location, leftovers and total, a reveal button and the queue
// button, whose label follows the uninstall queue.
class UninstallAppRow : public QWidget {
    Q_OBJECT
public:
    // Shows a path in the file manager.
    using Reveal = std::function<void(const std::string& path)>;

    UninstallAppRow(AppState& app, UninstallableApp entry, Reveal reveal, QWidget* parent = nullptr);

    const UninstallableApp& entry() const { return entry_; }
    ActionButton* queueButton() const { return queueButton_; }
    ActionButton* revealButton() const { return revealButton_; }
    // Follows the queue and the colours.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    AppState& app_;
    UninstallableApp entry_;
    Reveal reveal_;
    SymbolView* icon_ = nullptr;
    ActionButton* queueButton_ = nullptr;
    ActionButton* revealButton_ = nullptr;
};

}  // namespace kestrova
