#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace kestrova {

class AppState;
class MainWindow;

// The application: the one state of the process, its window, the window and tray icons, and
// the rule that keeps the process running after its window closes only while a tray icon can
// bring it back or quit it.
class KestrovaApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the desktop shows tray icons; asked of the desktop when not given.
        std::optional<bool> trayAvailable;
    };

    // Needs a QApplication. The window is built but not shown.
    explicit KestrovaApp(QObject* parent = nullptr);
    explicit KestrovaApp(Options options, QObject* parent = nullptr);
    ~KestrovaApp() override;

    AppState& state() const { return *state_; }
    MainWindow& window() const { return *window_; }
    // The tray icon, or null where the desktop has no tray.
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // Shows the window (again after it was closed) and brings it to the front.
    void showWindow();

    // Ends the process with `code` once its event loop has returned (File > Quit, the tray's
    // Quit, the last window closed). Whatever the app keeps is written as it changes, so nothing
    // is left to save but the output streams; every run is told to stop, and none is waited for:
    // a thread waiting on a mount whose server went away may never return, and would hold the
    // process for ever.
    [[noreturn]] void endProcess(int code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTray();
    void installGlobalSearch();

    std::unique_ptr<AppState> state_;
    std::unique_ptr<MainWindow> window_;
    QSystemTrayIcon* tray_ = nullptr;
    bool searchInstalled_ = false;
};

}  // namespace kestrova
