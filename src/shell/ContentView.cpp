/*
 * Builds the main window's content: a toolbar, a divider, a splitter with the sidebar and a detail
 * column, the Analysis footer and a hidden banner row. applyRoute asks currentRoute what AppState
 * calls for and replaces the detail column's screen only when that route, its kind and section,
 * differs from the last one. buildScreen makes the new screen. AppState signals drive the routing,
 * the toolbar buttons' visibility and the visualizer picker's selection. The end of a scan is
 * routed through a zero-delay single-shot timer, so the tree or error set just after it decides
 * the screen. errorText_ points into the error screen and is cleared whenever that screen goes.
 */
#include "shell/ContentView.h"

#include "screens/cleanup/CleanupView.h"
#include "screens/cleanup/DevCacheCleanerView.h"
#include "screens/cleanup/DuplicatesView.h"
#include "screens/cleanup/QuickWinsView.h"
#include "screens/cleanup/UninstallerView.h"
#include "search/FolderSearchView.h"
#include "search/panel/GlobalSearch.h"
#include "search/panel/SearchBarView.h"
#include "screens/organise/MonitorView.h"
#include "screens/organise/ScreenshotRenameView.h"
#include "screens/organise/SnapshotsView.h"
#include "screens/organise/TagRulesView.h"
#include "shell/AppActions.h"
#include "shell/FooterView.h"
#include "shell/HeaderActions.h"
#include "shell/NoScanPromptView.h"
#include "shell/ScanProgressView.h"
#include "shell/SettingsView.h"
#include "shell/SidebarView.h"
#include "shell/WelcomeView.h"
#include "widgets/ActionButton.h"
#include "widgets/BrandMark.h"
#include "widgets/BrandWordmark.h"
#include "widgets/Divider.h"
#include "widgets/Icons.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "widgets/UnavailableView.h"
#include "state/AppState.h"
#include "visualisations/VisualizerHostView.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

// Used both when the error screen is built and when its text is refreshed in place, so both wrap
// alike.
constexpr int kErrorWidth = 420;  // the scan error's widest line

// The button takes its text, icon and tooltip from the action and triggers it on click, so the
// toolbar follows AppActions without its own wiring.
QToolButton* toolButton(QAction* action, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    // Tab focus only: a mouse click on the button does not take keyboard focus from the screen
    // below.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(Typography::font(Typography::Style::callout, Typography::Weight::medium));
    return button;
}

}  // namespace

ContentView::ContentView(AppState& app, AppActions& actions, QWidget* parent)
    : QWidget(parent), app_(app), actions_(actions) {
    setObjectName(QStringLiteral("ContentView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar is built first because refreshToolbar and refreshVisualizerPicker, called at the
    // end, need its buttons and picker.
    toolbar_ = buildToolbar();
    column->addWidget(toolbar_);
    toolbarDivider_ = new Divider(Qt::Horizontal, this);
    column->addWidget(toolbarDivider_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitView"));
    // The user may drag the sidebar shut and open again; the detail column never collapses.
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(1);
    // This minimum is what minimumSizeHint reads for the split view's share of the window.
    splitter_->setMinimumSize(900, 600);
    sidebar_ = new SidebarView(app_, splitter_);
    sidebar_->setMinimumWidth(230);
    splitter_->addWidget(sidebar_);
    detail_ = new QWidget(splitter_);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);
    splitter_->addWidget(detail_);
    // Index 1 is the detail column, the only pane kept from collapsing; the sidebar at index 0
    // still may.
    splitter_->setCollapsible(1, false);
    // Stretch 0 and 1: when the window grows or shrinks, only the detail column changes width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({250, 1310});  // the sidebar's ideal width; the rest goes to the detail
    column->addWidget(splitter_, 1);

    // Its visibility is set on every applyRoute, shown only in Analysis.
    footer_ = new FooterView(app_, this);
    column->addWidget(footer_);
    // At the foot of the window, under everything: opening it only shortens what is above, whose
    // controls keep their places (but for those that stand on the window's foot).
    bannerSlot_ = new QWidget(this);
    bannerSlot_->setObjectName(QStringLiteral("bannerSlot"));
    auto* bannerRow = new QHBoxLayout(bannerSlot_);
    bannerRow->setContentsMargins(24, 8, 24, 8);
    bannerRow->setAlignment(Qt::AlignHCenter);
    // Starts hidden; the window shows it when it places a banner in it.
    bannerSlot_->hide();
    column->addWidget(bannerSlot_);

    // A single-shot timer with zero delay fires once the current event handling ends; calling
    // start again only restarts it, so several requests give one route.
    routeTimer_.setSingleShot(true);
    routeTimer_.setInterval(0);
    connect(&routeTimer_, &QTimer::timeout, this, &ContentView::applyRoute);
    // These three changes route at once; only the end of a scan waits for the timer.
    for (auto signal : {&AppState::sectionChanged, &AppState::errorMessageChanged, &AppState::rootNodeChanged})
        connect(&app_, signal, this, &ContentView::applyRoute);
    // A scan's end clears the busy flag before it sets the tree or the error; routing after all
    // of them keeps a welcome screen from being built for that in-between moment.
    connect(&app_, &AppState::isScanningChanged, this, [this] {
        if (app_.isScanning()) applyRoute();
        else scheduleRoute();
    });
    // The toolbar's visibility rules read the section, scan state, tree and focus node, so each of
    // their changes refreshes it.
    for (auto signal : {&AppState::sectionChanged, &AppState::isScanningChanged, &AppState::rootNodeChanged,
                        &AppState::focusNodeChanged})
        connect(&app_, signal, this, &ContentView::refreshToolbar);
    connect(&app_, &AppState::visualizerChanged, this, &ContentView::refreshVisualizerPicker);

    // Signals only report later changes, so the first screen, the toolbar and the picker's
    // selection are set here by hand.
    applyRoute();
    refreshToolbar();
    refreshVisualizerPicker();
}

// Worked example: if the splitter's hint stays within its 900×600 minimum and the footer's fixed
// height is 34, below is max(620, 600 + 34) = 634. The width is at least 1000. The footer is
// counted even while hidden, so the result does not change with the section.
QSize ContentView::minimumSizeHint() const {
    // The split view and, in Analysis, the footer under it share the room below the toolbar.
    const QSize split = splitter_->minimumSize().expandedTo(splitter_->minimumSizeHint());
    const int below = std::max(minimumContentSize.height(), split.height() + footer_->minimumHeight());
    const int width = std::max({minimumContentSize.width(), split.width(), toolbar_->minimumSizeHint().width()});
    return {width, toolbar_->minimumHeight() + toolbarDivider_->minimumHeight() + below};
}

QWidget* ContentView::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    // The fixed 52-pixel height keeps the toolbar's part of minimumSizeHint the same in every
    // section.
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(6);

    // Logo, product name and the field that opens the floating search.
    auto* brand = new QWidget(bar);
    brand->setObjectName(QStringLiteral("brand"));
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(8);
    auto* mark = new BrandMark(brand);
    mark->setFixedSize(20, 20);
    brandRow->addWidget(mark, 0, Qt::AlignVCenter);
    brandRow->addWidget(new BrandWordmark(16, brand), 0, Qt::AlignVCenter);
    brandRow->addSpacing(10);
    brandRow->addWidget(new SearchBarView(GlobalSearch::shared(), brand), 0, Qt::AlignVCenter);
    row->addWidget(brand, 0, Qt::AlignVCenter);
    // The stretch pushes everything added after it to the right end of the bar.
    row->addStretch(1);

    row->addWidget(new HeaderActions(app_, bar), 0, Qt::AlignVCenter);
    // These buttons are kept as members so that refreshToolbar can show or hide each one.
    rescanButton_ = toolButton(actions_.rescan(), QStringLiteral("RescanButton"), bar);
    zoomOutButton_ = toolButton(actions_.zoomOut(), QStringLiteral("ZoomOutButton"), bar);
    detailsButton_ = toolButton(actions_.toggleDetails(), QStringLiteral("DetailsButton"), bar);
    row->addWidget(rescanButton_, 0, Qt::AlignVCenter);
    row->addWidget(zoomOutButton_, 0, Qt::AlignVCenter);
    row->addWidget(detailsButton_, 0, Qt::AlignVCenter);

    visualizerPicker_ = new QComboBox(bar);
    visualizerPicker_->setObjectName(QStringLiteral("VisualizationPicker"));
    visualizerPicker_->setAccessibleName(tr("Visualization"));
    visualizerPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    visualizerPicker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    visualizerPicker_->setFocusPolicy(Qt::TabFocus);
    visualizerPicker_->setFont(Typography::font(Typography::Style::callout, Typography::Weight::medium));
    visualizerPicker_->setIconSize(QSize(16, 16));
    // Each item's data is the type's raw value; the picker's selection is matched by that value,
    // not by row.
    for (VisualizerType type : VisualizerType::allCases())
        visualizerPicker_->addItem(Icons::symbol(type.systemImage()), type.title(), type.rawValue());
    // Set to the item count so the whole list shows without scrolling.
    visualizerPicker_->setMaxVisibleItems(int(VisualizerType::allCases().size()));
    // activated fires only on the user's choice, not on setCurrentIndex. A raw value that maps to
    // no type is ignored.
    connect(visualizerPicker_, &QComboBox::activated, this, [this](int index) {
        if (auto type = VisualizerType::fromRawValue(visualizerPicker_->itemData(index).toInt())) app_.setVisualizer(*type);
    });
    row->addWidget(visualizerPicker_, 0, Qt::AlignVCenter);
    return bar;
}

// The tests run in priority order and the first match wins. A section that needs a scan, while
// none exists, shows the prompt. Other sections apart from Analysis show their own screen. Within
// Analysis, a running scan comes before an error, an error before a tree, and with none of them
// the welcome screen shows.
ContentView::Route ContentView::currentRoute() const {
    const AppSection section = app_.section();
    if (section.needsScan() && !app_.hasScan()) return {Route::prompt, section};
    if (section != AppSection::analysis) return {Route::sectionScreen, section};
    if (app_.isScanning()) return {Route::progress, section};
    if (app_.errorMessage()) return {Route::error, section};
    if (app_.rootNode()) return {Route::analysisPane, section};
    return {Route::welcome, section};
}

void ContentView::scheduleRoute() {
    // Restarting the timer puts off a route already pending rather than adding a second one.
    routeTimer_.start();
}

void ContentView::applyRoute() {
    // A pending delayed route would only repeat this work, so it is dropped.
    routeTimer_.stop();
    // Set before the unchanged-route return, so the footer follows the section even when the
    // screen stays.
    footer_->setVisible(app_.section() == AppSection::analysis);

    const Route route = currentRoute();
    // Same route with a screen on show: the screen is kept. Only the error text is refreshed,
    // since the message can change while the route stays an error.
    if (route_ && *route_ == route && screen_) {
        if (route.kind == Route::error && errorText_) {
            errorText_->setText(app_.errorMessage().value_or(QString()));
            errorText_->setWrapWidth(kErrorWidth);
        }
        return;
    }
    if (screen_) {
        // The old screen may be the sender of the change ("Try Again"), so it goes later.
        screen_->hide();
        // Taken out of the layout at once, so the new screen can fill the column even before the
        // old widget is deleted.
        detailLayout_->removeWidget(screen_);
        screen_->deleteLater();
        screen_ = nullptr;
        // errorText_ belonged to the old screen; buildErrorState sets it again if the new screen
        // is the error screen.
        errorText_ = nullptr;
    }
    route_ = route;
    screen_ = buildScreen(route);
    detailLayout_->addWidget(screen_, 1);
    screen_->show();
    // Emitted only when a new screen is put in, never on the unchanged-route path.
    emit screenChanged();
}

// Every screen is made a child of the detail column. Route kinds other than sectionScreen return
// from the first switch; sectionScreen falls through to the choice by section.
QWidget* ContentView::buildScreen(const Route& route) {
    switch (route.kind) {
    case Route::prompt: return new NoScanPromptView(app_, route.section, detail_);
    case Route::progress: return new ScanProgressView(app_, detail_);
    case Route::error: return buildErrorState();
    case Route::analysisPane: return new VisualizerHostView(app_, detail_);
    case Route::welcome: return new WelcomeView(app_, actions_.scanFolder(), detail_);
    case Route::sectionScreen: break;
    }
    switch (route.section) {
    case AppSection::cleanup: return new CleanupView(app_, detail_);
    case AppSection::duplicates: return new DuplicatesView(app_, detail_);
    case AppSection::quickWins: return new QuickWinsView(app_, detail_);
    case AppSection::uninstaller: return new UninstallerView(app_, detail_);
    case AppSection::devCacheCleaner: return new DevCacheCleanerView(app_, detail_);
    case AppSection::search: return new FolderSearchView(app_, detail_);
    case AppSection::settings: return new SettingsView(app_, detail_);
    case AppSection::snapshots: return new SnapshotsView(app_, detail_);
    case AppSection::monitor: return new MonitorView(detail_);
    case AppSection::screenshotRename: return new ScreenshotRenameView(app_, detail_);
    case AppSection::tagging: return new TagRulesView(app_, detail_);
    // Sections without a case here, and the analysis section, which only reaches here through a
    // route kind handled above, end on the placeholder below.
    default: break;
    }
    // For example, a section titled "Foo" reads "Foo is not available yet."
    return new UnavailableView(route.section.title() + tr(" is not available yet."), detail_);
}

// It also sets errorText_, which applyRoute uses to refresh the message while the error route
// stays.
QWidget* ContentView::buildErrorState() {
    auto* panel = new QWidget(detail_);
    panel->setObjectName(QStringLiteral("errorState"));
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(16);
    // With the stretch added at the end, this centres the group vertically in the column.
    column->addStretch(1);

    auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle"), 48, TextLabel::Tone::primary, panel);
    symbol->setColor(QColor(255, 159, 10));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new TextLabel(tr("Scan failed"), Typography::font(Typography::Style::title2, Typography::Weight::bold),
                                TextLabel::Tone::primary, panel);
    title->setObjectName(QStringLiteral("errorTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    // The message is data: shown as it is, wrapped within 420 and centred.
    errorText_ = new TextLabel(app_.errorMessage().value_or(QString()), Typography::font(Typography::Style::callout),
                               TextLabel::Tone::secondary, panel);
    errorText_->setObjectName(QStringLiteral("errorMessage"));
    errorText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    errorText_->setWrapWidth(kErrorWidth);
    // Selectable, so the failure's text can be copied.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorText_, 0, Qt::AlignHCenter);

    auto* retry = new ActionButton(tr("Try Again"), QString(), ActionButton::Kind::prominent,
                                   ActionButton::ControlSize::regular, panel);
    retry->setObjectName(QStringLiteral("tryAgainButton"));
    // Clearing the error emits errorMessageChanged and applyRoute replaces this panel while its
    // button's click is still being handled; applyRoute's deleteLater keeps the panel alive until
    // then.
    connect(retry, &QPushButton::clicked, this, [this] { app_.setErrorMessage(std::nullopt); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

// Rescan shows in any section once a scan exists. The other three show only in Analysis. The
// picker also hides during a scan. Example: in Analysis with a scan running, Rescan and Details
// show and the picker is hidden.
void ContentView::refreshToolbar() {
    const bool analysis = app_.section() == AppSection::analysis;
    const bool hasScan = app_.hasScan();
    rescanButton_->setVisible(hasScan);
    zoomOutButton_->setVisible(analysis && app_.focusNode() != nullptr);
    detailsButton_->setVisible(analysis && hasScan);
    visualizerPicker_->setVisible(analysis && hasScan && !app_.isScanning());
}

void ContentView::refreshVisualizerPicker() {
    // Blocks the picker's own signals while its index is set from the state, so following the
    // state sends nothing back. If findData finds no match it returns -1, which clears the
    // selection.
    const QSignalBlocker block(visualizerPicker_);
    visualizerPicker_->setCurrentIndex(visualizerPicker_->findData(app_.visualizer().rawValue()));
}

}  // namespace kestrova
