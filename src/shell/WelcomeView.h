#pragma once

#include <QWidget>

class QAction;

namespace kestrova {

class AppState;

// The Analysis section before any scan: the logo, the product name, the tagline and the two
// ways to start a scan.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    // chooseFolder: the window's "Scan Folder…" action. The "Choose Folder…" button triggers it
    // and binds no shortcut of its own, so the window's Ctrl+O stays the one binding.
    WelcomeView(AppState& app, QAction* chooseFolder, QWidget* parent = nullptr);

private:
    AppState& app_;
};

}  // namespace kestrova
