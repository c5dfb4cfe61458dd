#pragma once

#include "state/AppSection.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class QComboBox;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace kestrova {

class AppActions;
class AppState;
class FooterView;
class SidebarView;
class TextLabel;

// The whole content of the main window: the toolbar, the room for the banner under it, the split
// view of sidebar and the current section's screen, and the Analysis footer under both. It routes the section to its screen,
// shows the scan prompt for sections that need a scan while none exists, and within Analysis
// chooses between scan progress, the scan error, the analysis pane and the welcome screen.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // actions: the window's commands; the toolbar and the welcome screen use them.
    ContentView(AppState& app, AppActions& actions, QWidget* parent = nullptr);

    // The smallest the part under the toolbar may be.
    static constexpr QSize minimumContentSize{1000, 620};

    // What every section needs, toolbar included; the same whichever section shows, so the
    // window's smallest size does not change as the footer comes and goes.
    QSize minimumSizeHint() const override;

    // The screen on show in the detail column.
    QWidget* currentScreen() const { return screen_; }
    SidebarView* sidebar() const { return sidebar_; }
    // The row at the foot of the window where the window puts its banner: hidden while empty;
    // while it shows, the screens above end higher, so the banner never covers a control.
    QWidget* bannerSlot() const { return bannerSlot_; }
    QSplitter* splitter() const { return splitter_; }

signals:
    // A different screen was put in the detail column.
    void screenChanged();

private:
    // What the detail column shows; a new screen is built only when this changes.
    struct Route {
        enum Kind { prompt, progress, error, analysisPane, welcome, sectionScreen } kind;
        AppSection section;
        bool operator==(const Route&) const = default;
    };

    QWidget* buildToolbar();
    QWidget* buildScreen(const Route& route);
    QWidget* buildErrorState();
    Route currentRoute() const;
    void scheduleRoute();
    void applyRoute();
    void refreshToolbar();
    void refreshVisualizerPicker();

    AppState& app_;
    AppActions& actions_;
    SidebarView* sidebar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* toolbarDivider_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    FooterView* footer_ = nullptr;
    QWidget* screen_ = nullptr;
    std::optional<Route> route_;
    TextLabel* errorText_ = nullptr;
    QTimer routeTimer_;

    QToolButton* rescanButton_ = nullptr;
    QToolButton* zoomOutButton_ = nullptr;
    QToolButton* detailsButton_ = nullptr;
    QComboBox* visualizerPicker_ = nullptr;
};

}  // namespace kestrova
