#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class QScreen;

namespace kestrova {

class AppState;
class GlobalHotKey;

// The floating whole-computer search of the process: opens and closes its panel (a new one at
// every opening, so nothing of a closed panel's query or results survives) and owns the global
// hot key that toggles it from any application. GUI thread only.
class GlobalSearch : public QObject {
    Q_OBJECT
public:
    // Builds a panel window for the state with the starting query; `close` closes it.
    using PanelFactory = std::function<QWidget*(AppState& app, const QString& query, std::function<void()> close)>;

    // The gap between the top of the available screen area and the card.
    static constexpr int kTopGap = 60;

    explicit GlobalSearch(QObject* parent = nullptr);
    ~GlobalSearch() override;

    // The process's one instance, created on first use (after the QApplication).
    static GlobalSearch& shared();

    // Keeps the state (replacing an earlier one) and registers the hot key unless it already is.
    // A refused key is silent, and a later call asks for it again.
    void install(AppState& app);
    // Lets go of the state (closing its panel) when it is the one kept, as its owner goes away.
    void release(const AppState& app);
    // Closes the panel when it is shown, otherwise opens a new one with an empty query.
    void toggle();
    // Closes the panel; harmless when none is open.
    void close();
    // The toolbar field's hand-over: an open panel only comes to the front (its query stays),
    // otherwise a new panel opens with the text trimmed at both ends.
    void openFromToolbar(const QString& text);
    // Asks for the hot key and connects it once; true when it is registered.
    bool registerGlobalHotKey();

    // Places a panel window so that its card is centred horizontally near the top of the screen's
    // available area; with no screen, keeps it where it is.
    static void centerNearTop(QWidget* panel, QScreen* screen);
    // The window's rectangle for an available area: the card (`card`) centred, kTopGap below the
    // top, and the window `margin` larger on every side.
    static QRect placement(const QRect& available, QSize card, int margin);

    // The panel now open; null when none.
    QWidget* panel() const { return panel_; }
    // True once the hot key is registered.
    bool isHotKeyRegistered() const;
    // The state kept by install(); null before.
    AppState* appState() const { return app_; }

    // Replaces how panels are built (tests use a stand-in).
    void setPanelFactory(PanelFactory factory);
    // Replaces the hot key (taken over as a child); before the first install().
    void setHotKey(GlobalHotKey* hotKey);
    // Where the palette of a new panel comes from (the application's palette by default).
    void setPaletteProvider(std::function<QPalette()> provider);
    // Brings the main window forward when a result is shown in the scan.
    void setActivateApp(std::function<void()> activate);

signals:
    // A new panel was shown.
    void panelOpened();
    // The panel was closed.
    void panelClosed();

private:
    void show(const QString& initialQuery);
    QWidget* buildPanel(AppState& app, const QString& query, std::function<void()> close);

    AppState* app_ = nullptr;
    QPointer<QWidget> panel_;
    GlobalHotKey* hotKey_ = nullptr;
    bool hotKeyConnected_ = false;
    PanelFactory factory_;
    std::function<QPalette()> palette_;
    std::function<void()> activate_;
};

}  // namespace kestrova
