/*
 * Builds a header with a busy bar, a rounded chart box that shows either an AgeBarChart or an
 * empty-state label, and a list of big untouched files drawn by RowDelegate. requestMap hands the
 * age-map computation for the current focus, size basis and hidden categories to the LayoutRunner.
 * The result comes back through apply, which stores the months, the files and the scan tree, and
 * refresh then pushes them into the chart, the total and the list model. Focus, root, size-mode
 * and filter signals all lead back to requestMap, while staging changes only repaint the list. The
 * delegate and the clicked handler share toggleClicked_, so a click on a trash toggle does not
 * also select the row.
 */
#include "visualisations/AgeMapView.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/IconTitle.h"
#include "widgets/Icons.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "visualisations/AgeBarChart.h"
#include "visualisations/MediumDateFormat.h"
#include "visualisations/NodeListModel.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/layout/WeightBasis.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QVBoxLayout>

#include <utility>

namespace kestrova {

namespace {

// Every row reports this height from sizeHint, which is what lets the list use uniform item sizes.
constexpr int kRowHeight = 30;
// Side of the square trash toggle, which trashRect places 8 px in from the row's right edge and
// centres vertically.
constexpr int kTrashSize = 20;

// The rounded box the chart sits in, on the visualisations' wash.
class ChartBox : public QWidget {
public:
    explicit ChartBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(NodeColors::canvasWash());
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

// One file: name, path, date, logical size and the trash toggle, which stages or unstages it.
class AgeMapView::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(AgeMapView& view) : QStyledItemDelegate(&view), view_(view) {}

    // paint, editorEvent and trashButtonRect all use this, so the hit area is exactly the drawn
    // icon. For example, a row whose right() is 399 gets a toggle starting at x 371.
    static QRect trashRect(const QRect& row) {
        return {row.right() - 8 - kTrashSize, row.center().y() - kTrashSize / 2, kTrashSize, kTrashSize};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {400, kRowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A row without a node is left blank.
        FileNode* node = view_.model_->node(index);
        if (!node) return;
        const QPalette& pal = option.palette;
        // Paired with the restore at the end, so the fonts and pens set here do not leak into the
        // next row.
        p->save();
        const QRect r = option.rect.adjusted(10, 0, -8, 0);
        const QRect trash = trashRect(option.rect);
        // A staged file shows the slashed icon, so the same spot reads as "unstage". The 3 px
        // inset leaves a 14 px glyph inside the 20 px hit area.
        Icons::symbol(node->isStagedForTrash() ? QStringLiteral("trash.slash") : QStringLiteral("trash"),
                      Typography::secondary(pal))
            .paint(p, trash.adjusted(3, 3, -3, -3));
        // A cursor moving leftwards: the size and then the date are each drawn ending at it, after
        // which it moves left by their width plus a 10 px gap.
        int right = trash.left() - 10;

        const QFont callout = Typography::font(Typography::Style::callout, Typography::Weight::regular, true);
        // On the basis the list is ordered and totalled by.
        const QString size = QString::fromStdString(basisLabel(*node, view_.app_.sizeMode()));
        const int sizeWidth = QFontMetrics(callout).horizontalAdvance(size);
        p->setFont(callout);
        p->setPen(Typography::secondary(pal));
        p->drawText(QRect(right - sizeWidth, r.top(), sizeWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, size);
        right -= sizeWidth + 10;
        const QFont caption = Typography::font(Typography::Style::caption, Typography::Weight::regular, true);
        p->setFont(caption);
        p->setPen(Typography::tertiary(pal));
        // A file without a modification date has no date column, and its name gets that room.
        if (const auto date = node->dateModified()) {
            const QString text = MediumDateFormat::format(*date, false);
            const int w = QFontMetrics(caption).horizontalAdvance(text);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, text);
            right -= w + 10;
        }

        // Name, then the path in what is left of the line.
        const QFont body = Typography::font(Typography::Style::body);
        const QString name = AppState::displayPath(node->name());
        // Clamped at zero so elidedText is never given a negative width when the right-hand
        // columns fill the row.
        const int room = std::max(0, right - r.left());
        const QString shownName = QFontMetrics(body).elidedText(name, Qt::ElideRight, room);
        const int nameWidth = QFontMetrics(body).horizontalAdvance(shownName);
        p->setFont(body);
        p->setPen(Typography::primary(pal));
        p->drawText(QRect(r.left(), r.top(), nameWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
        const int pathLeft = r.left() + nameWidth + 8;
        // The path is drawn only when more than 20 px remain after the name and its 8 px gap. It
        // is elided in the middle so both its start and its end stay readable.
        if (right - pathLeft > 20) {
            p->setFont(Typography::font(Typography::Style::caption));
            p->setPen(Typography::tertiary(pal));
            p->drawText(QRect(pathLeft, r.top(), right - pathLeft, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(p->font()).elidedText(AppState::displayPath(node->path()), Qt::ElideMiddle, right - pathLeft));
        }
        p->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        // Only the release acts; returning false leaves every other event to the default handling.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        FileNode* node = view_.model_->node(index);
        // A click elsewhere in the row, with another button, or on a row without a node falls
        // through to the list's clicked handler, which selects the file.
        if (!node || mouse->button() != Qt::LeftButton || !trashRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        // The toggle, not the row: staging only. The view still reports the click, so it is told
        // to let this one pass without selecting.
        view_.app_.toggleStaged(node);
        view_.toggleClicked_ = true;
        return true;
    }

private:
    AgeMapView& view_;
};

AgeMapView::AgeMapView(AppState& app, QWidget* parent) : QWidget(parent), app_(app), runner_(this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->addWidget(new IconTitle(QStringLiteral("calendar"), QStringLiteral("Bytes by last modified"),
                                    Typography::font(Typography::Style::headline, Typography::Weight::semibold)));
    header->addStretch(1);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("ageMapBusy"));
    // A range of 0 to 0 makes the bar indeterminate. It is shown only while the runner reports
    // that it is computing.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 6);
    busy_->hide();
    header->addWidget(busy_);
    header->addWidget(new TextLabel(QStringLiteral("Big & Untouched: files over 50 MB untouched for a year+"),
                                    Typography::font(Typography::Style::caption), TextLabel::Tone::secondary));
    column->addLayout(header);

    auto* box = new ChartBox(this);
    chartBox_ = box;
    box->setObjectName(QStringLiteral("ageChartBox"));
    // The 260 px chart plus the box layout's 8 px margins above and below.
    box->setFixedHeight(260 + 16);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    chartStack_ = new QStackedWidget(box);
    chartEmpty_ = new TextLabel(QString(), Typography::font(Typography::Style::body), TextLabel::Tone::secondary);
    chartEmpty_->setAlignment(Qt::AlignCenter);
    // Created without a parent; adding it to the stack below gives it one.
    chart_ = new AgeBarChart();
    chartStack_->addWidget(chartEmpty_);
    chartStack_->addWidget(chart_);
    boxLayout->addWidget(chartStack_);
    column->addWidget(box);
    // Needs chartBox_ to be set first; changeEvent calls it again whenever the palette changes.
    applyWash();

    auto* listHeader = new QHBoxLayout();
    listHeader->addWidget(new IconTitle(QStringLiteral("moon.stars.fill"), QStringLiteral("Big & untouched"),
                                        Typography::font(Typography::Style::headline, Typography::Weight::semibold)));
    listHeader->addStretch(1);
    total_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                           TextLabel::Tone::secondary);
    listHeader->addWidget(total_);
    column->addLayout(listHeader);

    listStack_ = new QStackedWidget(this);
    auto* clean = new TextLabel(QStringLiteral("Nothing big and untouched here. Clean drive!"),
                                Typography::font(Typography::Style::body), TextLabel::Tone::secondary);
    clean->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    list_ = new QListView();
    // refresh resets this model after each change to untouched_.
    model_ = new NodeListModel(untouched_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(*this));
    list_->setUniformItemSizes(true);
    // Selection goes to AppState through the clicked handler rather than being kept by the list.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::ClickFocus);
    listStack_->addWidget(clean);
    listStack_->addWidget(list_);
    column->addWidget(listStack_, 1);

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Reading the flag also clears it, so only the one click the delegate already handled is
        // skipped.
        if (std::exchange(toggleClicked_, false)) return;
        if (FileNode* node = model_->node(index)) app_.select(node);
    });
    auto recompute = [this] { requestMap(); };
    connect(&app_, &AppState::focusNodeChanged, this, recompute);
    connect(&app_, &AppState::rootNodeChanged, this, recompute);
    connect(&app_, &AppState::sizeModeChanged, this, recompute);
    connect(&app_, &AppState::bloatFiltersChanged, this, recompute);
    // Staging changes only the rows' trash icons, so the viewport repaints without computing the
    // map again.
    connect(&app_, &AppState::stagedNodesChanged, list_->viewport(), qOverload<>(&QWidget::update));
    setAccessibleName(QStringLiteral("Age map"));
    // Shows the empty states before any map has been computed.
    refresh();
}

AgeMapView::~AgeMapView() = default;

// For example, focus id 42 gives "42-", then the disabled-bloat key, "-", and the size mode's raw
// value. Without a focus, the id part is 0.
QString AgeMapView::layoutKey() const {
    return QString::number(app_.focusNode() ? app_.focusNode()->id() : 0) + QLatin1Char('-') + app_.disabledBloatKey() +
           QLatin1Char('-') + app_.sizeMode().rawValue();
}

// Empty while there are months, because the label is hidden then.
QString AgeMapView::chartEmptyText() const { return buckets_.empty() ? chartEmpty_->text() : QString(); }

QString AgeMapView::listTotalText() const { return total_->text(); }

QRect AgeMapView::trashButtonRect(int row) const {
    return RowDelegate::trashRect(list_->visualRect(model_->index(row, 0)));
}

void AgeMapView::applyWash() {
    chartBox_->setPalette(VisualizationCanvas::inkPaletteOn(palette(), NodeColors::canvasWash()));
}

void AgeMapView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The chartBox_ check covers change events that arrive before the constructor has created the
    // box.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && chartBox_) applyWash();
}

void AgeMapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // requestMap does nothing while the view is hidden, so showing it picks up any changes made in
    // the meantime.
    requestMap();
}

void AgeMapView::requestMap() {
    if (!isVisible()) return;
    FileNode* focus = app_.focusNode();
    // Without a focus, pending work is cancelled, the busy bar is hidden and the view is cleared
    // with an empty map and no tree.
    if (!focus) {
        runner_.invalidate();
        busy_->hide();
        apply(AgeMap{}, nullptr);
        return;
    }
    // The completion captures the id by value and compares ids, not pointers, against the focus at
    // the time it finishes.
    const int64_t focusID = focus->id();
    const SizeMode mode = app_.sizeMode();
    auto hidden = app_.disabledBloat();
    // Captured into the completion and handed to apply, which keeps it in tree_ so the listed
    // nodes outlive the computation.
    auto tree = app_.scanTree();
    runner_.request(
        layoutKey(), tree,
        [focus, mode, hidden] {
            // Now and the zone are read when the map is computed, not when it is drawn.
            return computeAgeMap(*focus, mode, hidden, QDateTime::currentSecsSinceEpoch(), QTimeZone::systemTimeZone());
        },
        [this, tree, focusID](AgeMap&& map) {
            // A map of a focus that has gone since is dropped.
            if (!app_.focusNode() || app_.focusNode()->id() != focusID) return;
            apply(std::move(map), tree);
        },
        [this](bool computing) { busy_->setVisible(computing); });
}

void AgeMapView::apply(AgeMap&& map, std::shared_ptr<ScanTree> tree) {
    buckets_ = std::move(map.buckets);
    untouched_ = std::move(map.untouched);
    tree_ = std::move(tree);
    // The widgets are refreshed before the signal is emitted, so listeners already see the new
    // map.
    refresh();
    emit mapApplied();
}

void AgeMapView::refresh() {
    // Tells a folder with no dated files apart from the state where there is no scan at all.
    chartEmpty_->setText(app_.focusNode() || app_.rootNode() ? QStringLiteral("No dated files in this folder.")
                                                             : QStringLiteral("No scan yet"));
    chart_->setBuckets(buckets_);
    chartStack_->setCurrentWidget(buckets_.empty() ? static_cast<QWidget*>(chartEmpty_) : chart_);
    int64_t total = 0;
    const SizeMode mode = app_.sizeMode();
    // Summed on the same basis the rows show in their size column, so the total matches the list.
    for (FileNode* node : untouched_) total += weightBasis(*node, mode);
    total_->setText(QString::fromStdString(ByteFormatter::string(total)));
    model_->reset();
    // Index 0 is the "Clean drive" label added first in the constructor.
    listStack_->setCurrentWidget(untouched_.empty() ? listStack_->widget(0) : list_);
}

}  // namespace kestrova
