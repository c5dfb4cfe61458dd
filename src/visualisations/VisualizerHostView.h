#pragma once

#include <QWidget>

#include <array>

class QVBoxLayout;
class QHBoxLayout;
class QStackedWidget;

namespace kestrova {

class AppState;
class BreadcrumbBar;

// The analysis pane: breadcrumb bar, the chosen visualisation and, while it is switched on,
// the inspector beside it. Esc zooms out one level. A change of palette builds the
// visualisation afresh, so it lays out and draws anew. A view left for another is kept, hidden,
// while the tree, the focus, the hidden categories and the size basis stay as they were, so
// that choosing it again shows its layout at once, from a fresh start (rows collapsed, lists at
// the top, nothing hovered); any of those changes lets the kept views go.
class VisualizerHostView : public QWidget {
    Q_OBJECT
public:
    explicit VisualizerHostView(AppState& app, QWidget* parent = nullptr);

    // The visualisation on show.
    QWidget* currentVisualisation() const { return visualisation_; }
    // The inspector, or null while it is hidden.
    QWidget* inspector() const { return inspector_; }

    // The views built and kept, the one on show among them (for tests).
    int keptViewCount() const;

private:
    // Shows the chosen view: the kept one, made fresh, else a new one.
    void showVisualisation();
    // Lets every view go, the one on show too, and builds the chosen one anew.
    void rebuildVisualisation();
    // Lets the hidden views go: what they laid out no longer fits the tree or the focus.
    void dropHiddenViews();
    void updateInspector();

    AppState& app_;
    QVBoxLayout* column_;
    QHBoxLayout* row_;
    QStackedWidget* stack_;
    std::array<QWidget*, 9> views_{};  // by the visualisation's raw value
    QWidget* visualisation_ = nullptr;
    QWidget* inspectorDivider_ = nullptr;
    QWidget* inspector_ = nullptr;
};

}  // namespace kestrova
