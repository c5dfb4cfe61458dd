#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>

#include <string>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

namespace kestrova {

class AppActions;
class AppState;
class ContentView;
class FlashBanner;
class WindowBackground;

// The application's one window: the menus, the content over the palette-tinted backdrop, and
// the banner that fades in at the foot of the window while the state has a flash message. It
// applies the theme and accent to the whole application and gives the state its folder chooser.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The size a new window opens at where the screen has room for it.
    static constexpr QSize defaultSize{1560, 980};

    // The size of the first window on a screen with the available room: the default size where
    // it fits, else as much as fits with some room left for the window frame, never smaller
    // than the minimum.
    static QSize openingSize(QSize available, QSize minimum);

    AppActions& appActions() const { return *actions_; }
    ContentView* content() const { return content_; }
    // The banner while a message shows or is leaving; null before the first message.
    FlashBanner* banner() const { return banner_; }
    // True while the banner is on screen or on its way in (false while it leaves).
    bool bannerShown() const { return bannerShown_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void installFolderChooser();
    void refreshAppearance();
    void refreshFlash();
    void animateBanner(bool in);
    void fitBanner();
    // Brings the banner's row to what the state wants (open with its message, or closed), as far
    // as the pointer lets it; what it holds back is tried again shortly.
    void settleBanner();
    // Makes `change` to the window's layout unless that moves the control under the pointer (or
    // scrolls the list it lies in), and then takes it back with `undo`; true when made. A banner
    // never moves a control about to be clicked.
    bool changeAroundPointer(const std::function<void()>& change, const std::function<void()>& undo);
    // The control `widget` belongs to (a button, a field, the rows of a list), or null when it is
    // a text or a backdrop of this window.
    QWidget* controlAt(QWidget* widget) const;

    AppState& app_;
    AppActions* actions_;
    WindowBackground* background_;
    ContentView* content_;
    FlashBanner* banner_ = nullptr;
    QGraphicsOpacityEffect* bannerOpacity_ = nullptr;
    QParallelAnimationGroup* bannerAnimation_ = nullptr;
    bool bannerShown_ = false;
    // Runs while the pointer holds back a change of the banner's row.
    QTimer bannerRetry_;
    // The folder the last folder chooser showed (empty before the first).
    std::string chooserFolder_;
};

}  // namespace kestrova
