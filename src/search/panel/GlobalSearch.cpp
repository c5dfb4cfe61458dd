/*
 * Keeps at most one search panel window open for the AppState given to install, which also
 * registers the global hot key that toggles the panel through a queued connection. show always
 * closes the current panel first. It then builds a new panel with the injected factory or
 * buildPanel and centres it near the top of the active window's screen, or of the primary screen.
 * Finally it emits panelOpened. close hides the panel, schedules its deletion and emits
 * panelClosed. panel_ is a QPointer, so a panel deleted elsewhere reads as null.
 */
#include "search/panel/GlobalSearch.h"

#include "search/SpotlightSearcher.h"

#include "platform/GlobalHotKey.h"
#include "search/panel/SearchOverlayRoot.h"
#include "search/panel/SearchPanel.h"
#include "state/AppState.h"

#include <QApplication>
#include <QScreen>

namespace kestrova {

GlobalSearch::GlobalSearch(QObject* parent) : QObject(parent) {}

GlobalSearch::~GlobalSearch() {
    close();
}

GlobalSearch& GlobalSearch::shared() {
    // Owned by the application object, so it goes with it.
    static QPointer<GlobalSearch> instance;
    // A destroyed instance, for example one that went with an earlier application object, is
    // replaced by a new one.
    if (!instance) instance = new GlobalSearch(qApp);
    return *instance;
}

void GlobalSearch::install(AppState& app) {
    app_ = &app;
    if (isHotKeyRegistered()) return;
    registerGlobalHotKey();
}

void GlobalSearch::release(const AppState& app) {
    // A call from any other state is ignored, so an old owner cannot clear a newer state.
    if (app_ != &app) return;
    close();
    app_ = nullptr;
    // Panels built after this get no activate callback until setActivateApp is called again.
    activate_ = {};
}

bool GlobalSearch::registerGlobalHotKey() {
    if (!hotKey_) hotKey_ = new GlobalHotKey(this);
    if (!hotKeyConnected_) {
        // Queued: the desktop's event is finished before the panel is built or torn down.
        connect(hotKey_, &GlobalHotKey::activated, this, &GlobalSearch::toggle, Qt::QueuedConnection);
        // The flag keeps the signal from being connected twice, which would toggle twice per press
        // and close the panel it just opened.
        hotKeyConnected_ = true;
    }
    return hotKey_->registerKey();
}

bool GlobalSearch::isHotKeyRegistered() const {
    return hotKey_ && hotKey_->isRegistered();
}

void GlobalSearch::toggle() {
    if (panel_ && panel_->isVisible()) close();
    else show(QString());
}

void GlobalSearch::close() {
    if (!panel_) return;
    QWidget* panel = panel_;
    // panel_ is cleared before hiding, so a close reached again while the panel hides finds
    // nothing to do.
    panel_ = nullptr;
    panel->hide();
    // Deferred deletion, because the closer handed to the panel may be running inside the panel's
    // own code.
    panel->deleteLater();
    emit panelClosed();
}

void GlobalSearch::openFromToolbar(const QString& text) {
    if (panel_ && panel_->isVisible()) {
        panel_->raise();
        panel_->activateWindow();
        return;
    }
    show(text.trimmed());
}

void GlobalSearch::show(const QString& initialQuery) {
    close();
    if (!app_) return;
    QPointer<GlobalSearch> self(this);
    // The closer holds a QPointer, so calling it after this object is gone does nothing.
    auto closer = [self] {
        if (self) self->close();
    };
    QWidget* panel = factory_ ? factory_(*app_, initialQuery, closer) : buildPanel(*app_, initialQuery, closer);
    // A null panel leaves none open and emits no signal.
    if (!panel) return;
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    centerNearTop(panel, screen);
    panel_ = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    emit panelOpened();
}

QWidget* GlobalSearch::buildPanel(AppState& app, const QString& query, std::function<void()> close) {
    // Read once: a change of theme or accent while the panel is open shows in the next one.
    const QPalette palette = palette_ ? palette_() : QApplication::palette();
    auto* panel = new SearchPanel(app, query, std::move(close), palette, app.accent().color());
    // The helper's index catches up with the disk while the user types the first words.
    SpotlightSearcher::shared().refreshIndex();
    SearchOverlayRoot::Services services;
    services.activateApp = activate_;
    panel->root()->setServices(services);
    return panel;
}

void GlobalSearch::centerNearTop(QWidget* panel, QScreen* screen) {
    if (!panel || !screen) return;
    panel->setGeometry(placement(screen->availableGeometry(), QSize(SearchOverlayRoot::kCardWidth, SearchOverlayRoot::kCardHeight),
                                 SearchOverlayRoot::kMargin));
}

QRect GlobalSearch::placement(const QRect& available, QSize card, int margin) {
    // With available (0,25,1440,875), a 600x400 card and margin 20: x = 420 and y = 85, and the
    // returned window is (400,65,640,440).
    const int x = available.x() + (available.width() - card.width()) / 2;
    const int y = available.y() + kTopGap;
    return QRect(x, y, card.width(), card.height()).adjusted(-margin, -margin, margin, margin);
}

void GlobalSearch::setPanelFactory(PanelFactory factory) {
    factory_ = std::move(factory);
}

void GlobalSearch::setHotKey(GlobalHotKey* hotKey) {
    if (hotKey_ == hotKey) return;
    // The old key is deleted and the connection flag is reset, so the next registerGlobalHotKey
    // connects the new key.
    delete hotKey_;
    hotKey_ = hotKey;
    hotKeyConnected_ = false;
    if (hotKey_) hotKey_->setParent(this);
}

void GlobalSearch::setPaletteProvider(std::function<QPalette()> provider) {
    palette_ = std::move(provider);
}

void GlobalSearch::setActivateApp(std::function<void()> activate) {
    activate_ = std::move(activate);
}

}  // namespace kestrova
