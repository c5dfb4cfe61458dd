/*
 * Creates each command of the window once as a QAction through make. It gives some of them the
 * menu roles, icons and tooltips they need, and connects each trigger to one call. Most triggers
 * go to the shared AppState, Search Everywhere goes to the floating search, and Quit goes to the
 * application. refresh keeps two actions in step with AppState: the enabled state of Cancel Scan,
 * and the icon and data of Details.
 */
#include "shell/AppActions.h"

#include "search/panel/GlobalSearch.h"
#include "widgets/Icons.h"
#include "widgets/PlatformTexts.h"
#include "state/AppState.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>

namespace kestrova {

AppActions::AppActions(AppState& app, QObject* parent) : QObject(parent), app_(app) {
    // Qt maps CTRL to the Command key on macOS.
    scanFolder_ = make(tr("Scan Folder…"), QKeySequence(Qt::CTRL | Qt::Key_O));
    scanHome_ = make(tr("Scan Home Folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    cancelScan_ = make(tr("Cancel Scan"), QKeySequence(Qt::CTRL | Qt::Key_Period));
    searchEverywhere_ = make(PlatformTexts::adapt(tr("Spotlight Search…")), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space));
    folderSearch_ = make(tr("Folder Search"), QKeySequence(Qt::CTRL | Qt::Key_F));
    stageSelection_ = make(tr("Stage Selection"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // showStaged, rescan, zoomOut and toggleDetails get an empty sequence and therefore no
    // shortcut.
    showStaged_ = make(tr("Show Staged Items"), {});
    settings_ = make(tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    quit_ = make(tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    rescan_ = make(tr("Rescan"), {});
    zoomOut_ = make(tr("Zoom Out"), {});
    toggleDetails_ = make(tr("Details"), {});

    settings_->setMenuRole(QAction::PreferencesRole);
    quit_->setMenuRole(QAction::QuitRole);
    scanFolder_->setIcon(Icons::symbol(QStringLiteral("folder")));
    scanHome_->setIcon(Icons::symbol(QStringLiteral("house")));
    rescan_->setIcon(Icons::symbol(QStringLiteral("arrow.clockwise")));
    rescan_->setToolTip(tr("Rescan the current folder"));
    zoomOut_->setIcon(Icons::symbol(QStringLiteral("level.up")));
    zoomOut_->setToolTip(tr("Zoom out one level (Esc)"));
    toggleDetails_->setToolTip(tr("Toggle the details panel"));

    // The floating search's own window takes the key too, so that it closes the panel it opened
    // where the desktop gives no global key.
    searchEverywhere_->setShortcutContext(Qt::ApplicationShortcut);

    connect(scanFolder_, &QAction::triggered, this, [this] { app_.pickFolder(); });
    connect(scanHome_, &QAction::triggered, this, [this] { app_.scanHome(); });
    connect(cancelScan_, &QAction::triggered, this, [this] { app_.cancelScan(); });
    // The floating search is reached through its shared instance rather than through AppState.
    connect(searchEverywhere_, &QAction::triggered, this, [] { GlobalSearch::shared().toggle(); });
    connect(folderSearch_, &QAction::triggered, this, [this] { app_.setSection(AppSection::search); });
    connect(stageSelection_, &QAction::triggered, this, [this] { app_.stageSelection(); });
    connect(showStaged_, &QAction::triggered, this, [this] { app_.setSection(AppSection::cleanup); });
    connect(settings_, &QAction::triggered, this, [this] {
        // A single action both opens and closes Settings, choosing between them by the current
        // section.
        if (app_.section() == AppSection::settings) app_.closeSettings();
        else app_.openSettings();
    });
    connect(quit_, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    connect(rescan_, &QAction::triggered, this, [this] { app_.rescan(); });
    connect(zoomOut_, &QAction::triggered, this, [this] { app_.focusUp(); });
    connect(toggleDetails_, &QAction::triggered, this, [this] { app_.setInspectorVisible(!app_.inspectorVisible()); });

    // Both signals feed refresh, and the direct call below sets the starting state before any
    // signal fires.
    connect(&app_, &AppState::isScanningChanged, this, &AppActions::refresh);
    connect(&app_, &AppState::inspectorVisibleChanged, this, &AppActions::refresh);
    refresh();
}

QAction* AppActions::make(const QString& text, const QKeySequence& shortcut) {
    // Each action is parented to this object, which therefore owns and deletes them; an empty
    // shortcut is left unset.
    auto* action = new QAction(text, this);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

void AppActions::refresh() {
    // Cancel Scan can be triggered only while AppState reports a scan running.
    cancelScan_->setEnabled(app_.isScanning());
    // The icon follows the inspector: sidebar.right while it is visible, sidebar.left while it is
    // hidden.
    toggleDetails_->setIcon(Icons::symbol(app_.inspectorVisible() ? QStringLiteral("sidebar.right") : QStringLiteral("sidebar.left")));
    // The symbol's name travels with the action so that the toolbar's state can be checked.
    toggleDetails_->setData(app_.inspectorVisible() ? QStringLiteral("sidebar.right") : QStringLiteral("sidebar.left"));
}

QList<QAction*> AppActions::all() const {
    // The twelve actions, in the order their members are declared.
    return {scanFolder_, scanHome_, cancelScan_, searchEverywhere_, folderSearch_, stageSelection_,
            showStaged_, settings_, quit_, rescan_, zoomOut_, toggleDetails_};
}

}  // namespace kestrova
