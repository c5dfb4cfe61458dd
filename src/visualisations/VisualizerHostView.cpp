/*
 * Builds the analysis pane as a row: a column holding the breadcrumb bar, a divider and a stacked
 * widget of visualisations, followed by the inspector and its divider only while AppState reports
 * the inspector as visible. Views are built lazily in showVisualisation and cached in views_,
 * indexed by the visualiser's raw value. The stack holds every cached view but shows only
 * visualisation_. A palette change deletes all views and rebuilds the chosen one. A change of
 * root, focus, bloat filters or size mode deletes only the hidden views.
 */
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

#include <QAbstractItemView>
#include <algorithm>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTreeView>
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
    stack_ = new QStackedWidget(left);
    column_->addWidget(stack_, 1);
    row_->addWidget(left, 1);

    // Click focus lets a click on the pane take the keyboard focus, while tabbing does not stop on
    // it.
    setFocusPolicy(Qt::ClickFocus);
    // Esc zooms out wherever the keyboard focus is in the window (after a scan it sits on the
    // toolbar, not in the pane); a text field keeps it.
    auto* zoomOut = new YieldingShortcut(QKeySequence(Qt::Key_Escape), this);
    zoomOut->setObjectName(QStringLiteral("zoomOutShortcut"));
    connect(zoomOut, &QShortcut::activated, this, [this] { app_.focusUp(); });
    connect(&app_, &AppState::visualizerChanged, this, &VisualizerHostView::showVisualisation);
    connect(&app_, &AppState::paletteChanged, this, &VisualizerHostView::rebuildVisualisation);
    // The view on show follows these itself; the hidden ones would lay out again when chosen,
    // so what they hold is let go now rather than kept stale (a new scan's tree above all).
    for (auto changed : {&AppState::rootNodeChanged, &AppState::focusNodeChanged, &AppState::bloatFiltersChanged,
                         &AppState::sizeModeChanged})
        connect(&app_, changed, this, &VisualizerHostView::dropHiddenViews);
    connect(&app_, &AppState::inspectorVisibleChanged, this, &VisualizerHostView::updateInspector);
    // The signals only report later changes, so the first view and the inspector's current state
    // are set up here.
    showVisualisation();
    updateInspector();
}

int VisualizerHostView::keptViewCount() const {
    // Counts the non-null slots. Slots are nulled as soon as a view is released with deleteLater,
    // so views awaiting destruction are never counted.
    return int(std::count_if(views_.begin(), views_.end(), [](QWidget* v) { return v != nullptr; }));
}

void VisualizerHostView::rebuildVisualisation() {
    for (QWidget*& view : views_) {
        if (!view) continue;
        // The view is taken out of the stack before its deferred deletion, so the stack never
        // shows or indexes a widget that is about to go.
        stack_->removeWidget(view);
        view->deleteLater();
        view = nullptr;
    }
    // Cleared so that currentVisualisation never returns the deleted view before showVisualisation
    // sets a new one.
    visualisation_ = nullptr;
    showVisualisation();
}

void VisualizerHostView::dropHiddenViews() {
    for (QWidget*& view : views_) {
        // The view on show is kept; it follows these changes itself.
        if (!view || view == visualisation_) continue;
        stack_->removeWidget(view);
        view->deleteLater();
        view = nullptr;
    }
}

void VisualizerHostView::showVisualisation() {
    const VisualizerType type = app_.visualizer();
    // This is a reference into the cache, so assigning a new view below also stores it in its
    // slot.
    QWidget*& view = views_[std::size_t(type.rawValue())];
    // The `&& view` keeps a null slot from matching the null visualisation_ at start, which would
    // otherwise return before anything is built.
    if (view == visualisation_ && view) return;
    if (view) {
        // A kept view starts as a new one would: rows collapsed, lists scrolled to the top.
        for (QAbstractItemView* items : view->findChildren<QAbstractItemView*>()) {
            if (auto* tree = qobject_cast<QTreeView*>(items)) tree->collapseAll();
            items->scrollToTop();
        }
    } else if (type == VisualizerType::treemap) {
        view = new TreemapView(app_, stack_);
    } else if (type == VisualizerType::folders) {
        view = new FoldersView(app_, stack_);
    } else if (type == VisualizerType::list) {
        view = new ListView(app_, stack_);
    } else if (type == VisualizerType::topSizes) {
        view = new TopSizesView(app_, stack_);
    } else if (type == VisualizerType::ageMap) {
        view = new AgeMapView(app_, stack_);
    } else if (type == VisualizerType::sunburst) {
        view = new SunburstView(app_, stack_);
    } else if (type == VisualizerType::flame) {
        view = new FlameView(app_, stack_);
    } else if (type == VisualizerType::bubbles) {
        view = new BubblesView(app_, stack_);
    } else {
        view = new MindMapView(app_, stack_);
    }
    // Kept views are still in the stack, so only newly built ones are added.
    if (stack_->indexOf(view) < 0) stack_->addWidget(view);
    visualisation_ = view;
    stack_->setCurrentWidget(view);
}

void VisualizerHostView::updateInspector() {
    const bool visible = app_.inspectorVisible();
    if (visible && !inspector_) {
        inspectorDivider_ = new Divider(Qt::Vertical, this);
        inspector_ = new InspectorView(app_, this);
        // The inspector keeps a fixed 280-point width, so the stack column takes all the remaining
        // width.
        inspector_->setFixedWidth(280);
        row_->addWidget(inspectorDivider_);
        row_->addWidget(inspector_);
    } else if (!visible && inspector_) {
        // Deleting the widgets also removes them from the row, and the pointers are nulled so that
        // the next show builds them again.
        delete inspectorDivider_;
        delete inspector_;
        inspectorDivider_ = nullptr;
        inspector_ = nullptr;
    }
}

}  // namespace kestrova
