#pragma once

#include "state/AppSection.h"

#include <QWidget>

namespace kestrova {

class AppState;

// Stands in for a section that needs a scan while none exists: names the section and offers the
// two ways to start a scan.
class NoScanPromptView : public QWidget {
    Q_OBJECT
public:
    NoScanPromptView(AppState& app, AppSection section, QWidget* parent = nullptr);

    AppSection section() const { return section_; }

private:
    AppState& app_;
    AppSection section_;
};

}  // namespace kestrova
