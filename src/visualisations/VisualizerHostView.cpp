#include "visualisations/VisualizerHostView.h"

#include "widgets/Divider.h"
#include "widgets/InspectorView.h"
#include "widgets/YieldingShortcut.h"
#include "state/AppState.h"
#include "visualisations/AgeMapView.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/BubblesView.h"
#include "visualisations/FlameView.h"
#include "visualisations/FoldersView.h"
#include "visualisations/ListView.h"
#include "visualisations/MindMapView.h"
#include "visualisations/SunburstView.h"
#include "visualisations/TopSizesView.h"
#include "visualisations/TreemapView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrova {

VisualizerHostView::VisualizerHostView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    auto* left = new QWidget(this);
    column_ = new QVBoxLayout(left);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(new BreadcrumbBar(app_, left));
    column_->addWidget(new Divider(Qt::Horizontal, left));
    row_->addWidget(left, 1);

    setFocusPolicy(Qt::ClickFocus);
    // Esc zooms out wherever the keyboard focus is in the window (after a scan it sits on the
    // toolbar, not in the pane); a text field keeps it.
    auto* zoomOut = new YieldingShortcut(QKeySequence(Qt::Key_Escape), this);
    zoomOut->setObjectName(QStringLiteral("zoomOutShortcut"));
    connect(zoomOut, &QShortcut::activated, this, [this] { app_.focusUp(); });
    connect(&app_, &AppState::visualizerChanged, this, &VisualizerHostView::rebuildVisualisation);
    connect(&app_, &AppState::paletteChanged, this, &VisualizerHostView::rebuildVisualisation);
    connect(&app_, &AppState::inspectorVisibleChanged, this, &VisualizerHostView::updateInspector);
    rebuildVisualisation();
    updateInspector();
}

void VisualizerHostView::rebuildVisualisation() {
    if (visualisation_) {
        column_->removeWidget(visualisation_);
        visualisation_->deleteLater();
    }
    QWidget* parent = column_->parentWidget();
    const VisualizerType type = app_.visualizer();
    if (type == VisualizerType::treemap) {
        visualisation_ = new TreemapView(app_, parent);
    } else if (type == VisualizerType::folders) {
        visualisation_ = new FoldersView(app_, parent);
    } else if (type == VisualizerType::list) {
        visualisation_ = new ListView(app_, parent);
    } else if (type == VisualizerType::topSizes) {
        visualisation_ = new TopSizesView(app_, parent);
    } else if (type == VisualizerType::ageMap) {
        visualisation_ = new AgeMapView(app_, parent);
    } else if (type == VisualizerType::sunburst) {
        visualisation_ = new SunburstView(app_, parent);
    } else if (type == VisualizerType::flame) {
        visualisation_ = new FlameView(app_, parent);
    } else if (type == VisualizerType::bubbles) {
        visualisation_ = new BubblesView(app_, parent);
    } else {
        visualisation_ = new MindMapView(app_, parent);
    }
    column_->addWidget(visualisation_, 1);
}

void VisualizerHostView::updateInspector() {
    const bool visible = app_.inspectorVisible();
    if (visible && !inspector_) {
        inspectorDivider_ = new Divider(Qt::Vertical, this);
        inspector_ = new InspectorView(app_, this);
        inspector_->setFixedWidth(280);
        row_->addWidget(inspectorDivider_);
        row_->addWidget(inspector_);
    } else if (!visible && inspector_) {
        delete inspectorDivider_;
        delete inspector_;
        inspectorDivider_ = nullptr;
        inspector_ = nullptr;
    }
}

}  // namespace kestrova
