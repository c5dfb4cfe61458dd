#include "shell/KestrovaApp.h"

#include "search/panel/GlobalSearch.h"
#include "shell/Appearance.h"
#include "shell/MainWindow.h"
#include "widgets/BrandMark.h"
#include "state/AppState.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>
#include <unistd.h>

namespace kestrova {

KestrovaApp::KestrovaApp(QObject* parent) : KestrovaApp(Options{}, parent) {}

KestrovaApp::KestrovaApp(Options options, QObject* parent) : QObject(parent) {
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrova"));
    QApplication::setDesktopFileName(QStringLiteral("kestrova"));
    QApplication::setWindowIcon(BrandMark::icon());

    state_ = std::make_unique<AppState>();
    window_ = std::make_unique<MainWindow>(*state_);

    // Without a tray a process with no window could be neither reached nor quit, so it only
    // outlives its window while the tray icon exists.
    const bool trayAvailable = options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);
    if (trayAvailable) buildTray();
    // The floating search is set up when the window first shows.
    window_->installEventFilter(this);
}

bool KestrovaApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Show && !searchInstalled_) {
        searchInstalled_ = true;
        installGlobalSearch();
    }
    return QObject::eventFilter(watched, event);
}

void KestrovaApp::installGlobalSearch() {
    GlobalSearch& search = GlobalSearch::shared();
    AppState* state = state_.get();
    search.setPaletteProvider([state] { return Appearance::palette(state->theme(), state->accent()); });
    search.setActivateApp([this] { showWindow(); });
    search.install(*state_);
}

KestrovaApp::~KestrovaApp() {
    // A panel reads the state, so it goes first.
    GlobalSearch::shared().release(*state_);
    delete tray_;
    tray_ = nullptr;
    // The window goes before the state it reads.
    window_.reset();
    state_.reset();
}

void KestrovaApp::buildTray() {
    tray_ = new QSystemTrayIcon(BrandMark::icon());
    tray_->setToolTip(QStringLiteral("Kestrova"));
    auto* menu = new QMenu(window_.get());
    QAction* open = menu->addAction(tr("Open"));
    QAction* quit = menu->addAction(tr("Quit"));
    connect(open, &QAction::triggered, this, &KestrovaApp::showWindow);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showWindow();
    });
    tray_->show();
}

void KestrovaApp::endProcess(int code) {
    window_->hide();
    state_->stopEveryRun();
    // A setting changed just before still reaches the file, unless its folder does not answer.
    state_->finishSettingsWrites();
    std::fflush(nullptr);
    // Not exit(): the destructors of the state, the searcher and the application wait for their
    // threads.
    ::_exit(code);
}

void KestrovaApp::showWindow() {
    if (window_->isMinimized()) window_->showNormal();
    else window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace kestrova
