#include "visualisations/VisualizerHostView.h"

#include "widgets/InspectorView.h"
#include "widgets/UnavailableView.h"
#include "widgets/YieldingShortcut.h"
#include "state/AppState.h"
#include "visualisations/BreadcrumbBar.h"
#include "visualisations/TreemapView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrova {

namespace {

QFrame* divider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,28);"));
    return line;
}

}  // namespace

VisualizerHostView::VisualizerHostView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    auto* left = new QWidget(this);
    column_ = new QVBoxLayout(left);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(new BreadcrumbBar(app_, left));
    column_->addWidget(divider(left, false));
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
    } else {
        visualisation_ = new UnavailableView(type.title() + QStringLiteral(" is not available yet."), parent);
    }
    column_->addWidget(visualisation_, 1);
}

void VisualizerHostView::updateInspector() {
    const bool visible = app_.inspectorVisible();
    if (visible && !inspector_) {
        inspectorDivider_ = divider(this, true);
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
