#pragma once

#include "core/uninstaller/UninstallableApp.h"
#include "screens/cleanup/ToolItemRow.h"

namespace kestrova {

// One installed application: name, location, leftovers and total, a reveal button and the queue
// button, whose label follows the uninstall queue.
class UninstallAppRow : public ToolItemRow {
    Q_OBJECT
public:
    UninstallAppRow(AppState& app, UninstallableApp entry, Reveal reveal, QWidget* parent = nullptr);

    const UninstallableApp& entry() const { return entry_; }
    ActionButton* queueButton() const { return toggleButton_; }
    // Follows the queue and the colours.
    void refresh() override;

private:
    UninstallableApp entry_;
};

}  // namespace kestrova
