#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace kestrova {

class AppState;

// One action per command of the window, shared by the menus, the toolbar and the screens'
// buttons, so that each keyboard shortcut is bound exactly once.
class AppActions : public QObject {
    Q_OBJECT
public:
    explicit AppActions(AppState& app, QObject* parent = nullptr);

    // Scan ▸ "Scan Folder…" (Ctrl+O): the folder chooser; also the welcome screen's button.
    QAction* scanFolder() const { return scanFolder_; }
    // Scan ▸ "Scan Home Folder" (Ctrl+Shift+H).
    QAction* scanHome() const { return scanHome_; }
    // Scan ▸ "Cancel Scan" (Ctrl+.); enabled only while a scan runs.
    QAction* cancelScan() const { return cancelScan_; }
    // Search ▸ "Search Everywhere…" (Ctrl+Shift+Space): opens or closes the floating search panel.
    QAction* searchEverywhere() const { return searchEverywhere_; }
    // Search ▸ "Folder Search" (Ctrl+F).
    QAction* folderSearch() const { return folderSearch_; }
    // Cleanup ▸ "Stage Selection" (Ctrl+Shift+S).
    QAction* stageSelection() const { return stageSelection_; }
    // Cleanup ▸ "Show Staged Items".
    QAction* showStaged() const { return showStaged_; }
    // File ▸ "Settings…" (Ctrl+,): opens Settings, or closes it while it shows.
    QAction* settings() const { return settings_; }
    // File ▸ "Quit" (Ctrl+Q).
    QAction* quit() const { return quit_; }
    // Toolbar "Rescan".
    QAction* rescan() const { return rescan_; }
    // Toolbar "Zoom Out".
    QAction* zoomOut() const { return zoomOut_; }
    // Toolbar "Details": shows or hides the inspector.
    QAction* toggleDetails() const { return toggleDetails_; }

    // Every action above.
    QList<QAction*> all() const;

private:
    QAction* make(const QString& text, const QKeySequence& shortcut);
    void refresh();

    AppState& app_;
    QAction* scanFolder_;
    QAction* scanHome_;
    QAction* cancelScan_;
    QAction* searchEverywhere_;
    QAction* folderSearch_;
    QAction* stageSelection_;
    QAction* showStaged_;
    QAction* settings_;
    QAction* quit_;
    QAction* rescan_;
    QAction* zoomOut_;
    QAction* toggleDetails_;
};

}  // namespace kestrova
