#pragma once

#include <QWidget>

class QVBoxLayout;
class QHBoxLayout;

namespace kestrova {

class AppState;
class BreadcrumbBar;

// The analysis pane: breadcrumb bar, the chosen visualisation and, while it is switched on,
// the inspector beside it. Esc zooms out one level. A change of palette or visualisation
// builds the visualisation afresh, so it lays out and draws anew.
class VisualizerHostView : public QWidget {
    Q_OBJECT
public:
    explicit VisualizerHostView(AppState& app, QWidget* parent = nullptr);

    // The visualisation on show.
    QWidget* currentVisualisation() const { return visualisation_; }
    // The inspector, or null while it is hidden.
    QWidget* inspector() const { return inspector_; }

private:
    void rebuildVisualisation();
    void updateInspector();

    AppState& app_;
    QVBoxLayout* column_;
    QHBoxLayout* row_;
    QWidget* visualisation_ = nullptr;
    QWidget* inspectorDivider_ = nullptr;
    QWidget* inspector_ = nullptr;
};

}  // namespace kestrova
