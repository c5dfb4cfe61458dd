/*
 * Hosts the duplicates screen: a header with one action button, a progress block for a running
 * search, and a stack of four content pages chosen from the search state. refresh recomputes the
 * visible button, the progress, the shown page and the summary from the duplicates state, and
 * every search signal triggers it. When the groups change, rebuildRows first throws away all group
 * rows, which point into the old result, and builds them again. The rows are built in pages of
 * groups inside a PageColumnLayout, and the "more groups" button stays at the bottom. Staging
 * signals only make the existing rows refresh.
 */
#include "screens/cleanup/DuplicatesView.h"

#include "core/scan/ByteFormatter.h"
#include "screens/cleanup/DuplicateGroupRow.h"
#include "screens/cleanup/PageColumnLayout.h"
#include "widgets/ActionButton.h"
#include "widgets/CapsuleBar.h"
#include "widgets/IconTitle.h"
#include "widgets/Spinner.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// The inset panel the groups sit on.
class ListPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Fill and edge are both derived from the text colour at low opacity, so the panel reads
        // as a faint inset on light and dark backgrounds alike.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.035f);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.07f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        // Inset by half a pixel so the 1-pixel pen falls on pixel centres and the edge is not
        // clipped at the bounds.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// A column that centres its content in the free width and height.
QVBoxLayout* centredColumn(QWidget* host) {
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // This leading stretch pairs with the stretch each caller adds after its content, so the
    // content sits in the vertical middle.
    column->addStretch(1);
    return column;
}

}  // namespace

DuplicatesView::DuplicatesView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("duplicates"));
    // The default reveal goes through the app state; setReveal can replace it, and rows built
    // earlier pick up the change because they call reveal_ through a lambda.
    reveal_ = [this](const FileNode& node) { app_.revealInFinder(node); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    // Header: the title and the one button that fits the search's state.
    auto* header = new QHBoxLayout();
    header->addWidget(new IconTitle(QStringLiteral("rectangle.on.rectangle.angled"), tr("Duplicate files"),
                                    Typography::font(Typography::Style::title2, Typography::Weight::bold),
                                    TextLabel::Tone::primary, this));
    header->addStretch(1);
    cancelButton_ =
        new ActionButton(tr("Cancel"), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { app_.duplicates().stopDuplicateSearch(); });
    findButton_ = new ActionButton(tr("Find duplicates"), QStringLiteral("f.cursive.circle"), ActionButton::Kind::prominent,
                                   ActionButton::ControlSize::regular, this);
    findButton_->setObjectName(QStringLiteral("findButton"));
    connect(findButton_, &QAbstractButton::clicked, this, [this] { app_.duplicates().runDuplicateSearch(false); });
    rescanButton_ = new ActionButton(tr("Rescan"), QStringLiteral("arrow.clockwise"), ActionButton::Kind::bordered,
                                     ActionButton::ControlSize::regular, this);
    rescanButton_->setObjectName(QStringLiteral("rescanButton"));
    connect(rescanButton_, &QAbstractButton::clicked, this, [this] { app_.duplicates().runDuplicateSearch(false); });
    // All three buttons are added, and refresh decides which one is visible.
    for (ActionButton* button : {cancelButton_, findButton_, rescanButton_}) header->addWidget(button);
    column->addLayout(header);

    // Progress of a running search.
    progressBlock_ = new QWidget(this);
    progressBlock_->setObjectName(QStringLiteral("progressBlock"));
    auto* progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    progressBar_ = new CapsuleBar(6, progressBlock_);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progress->addWidget(progressBar_);
    auto* status = new QHBoxLayout();
    phase_ =
        new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, progressBlock_);
    phase_->setObjectName(QStringLiteral("phaseText"));
    phase_->setElideMode(Qt::ElideRight);
    status->addWidget(phase_, 1);
    percent_ = new TextLabel(QString(), Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                             TextLabel::Tone::secondary, progressBlock_);
    percent_->setObjectName(QStringLiteral("percentText"));
    status->addWidget(percent_);
    progress->addLayout(status);
    column->addWidget(progressBlock_);

    // The stack holds the searching, nothing-found, no-scan and results pages, and refresh picks
    // exactly one of them.
    content_ = new QStackedWidget(this);

    // Searching, nothing yet to show.
    searchingState_ = new QWidget(content_);
    searchingState_->setObjectName(QStringLiteral("searchingState"));
    {
        QVBoxLayout* c = centredColumn(searchingState_);
        c->addWidget(new Spinner(32, searchingState_), 0, Qt::AlignHCenter);
        c->addWidget(
            new TextLabel(tr("Searching for duplicates across your scan…"), Typography::font(Typography::Style::callout),
                          TextLabel::Tone::secondary, searchingState_),
            0, Qt::AlignHCenter);
        c->addWidget(new TextLabel(tr("Hashing same-size files in the background. Results appear here automatically."),
                                   Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, searchingState_),
                     0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    content_->addWidget(searchingState_);

    // Idle without a result.
    nothingFoundState_ = new QWidget(content_);
    nothingFoundState_->setObjectName(QStringLiteral("nothingFoundState"));
    {
        QVBoxLayout* c = centredColumn(nothingFoundState_);
        c->addWidget(new SymbolView(QStringLiteral("rectangle.on.rectangle.angled"), 46, TextLabel::Tone::tertiary,
                                    nothingFoundState_),
                     0, Qt::AlignHCenter);
        c->addWidget(new TextLabel(tr("Find identical files across your scan"), Typography::font(Typography::Style::callout),
                                   TextLabel::Tone::primary, nothingFoundState_),
                     0, Qt::AlignHCenter);
        auto* about =
            new TextLabel(tr("Byte-for-byte SHA-256 comparison. Only same-size files are ever opened and hashed, "
                             "so it stays fast. Large copies are found first."),
                          Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, nothingFoundState_);
        about->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        about->setWrapWidth(420);
        c->addWidget(about, 0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    content_->addWidget(nothingFoundState_);

    // No scan (the main window shows its own prompt in this screen's place then).
    noScanState_ = new QWidget(content_);
    noScanState_->setObjectName(QStringLiteral("noScanState"));
    {
        QVBoxLayout* c = centredColumn(noScanState_);
        c->addWidget(new TextLabel(tr("Scan a folder to find duplicates."), Typography::font(Typography::Style::body),
                                   TextLabel::Tone::secondary, noScanState_),
                     0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    content_->addWidget(noScanState_);

    // The result: the summary line over the list of groups.
    results_ = new QWidget(content_);
    results_->setObjectName(QStringLiteral("results"));
    auto* resultColumn = new QVBoxLayout(results_);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(12);
    auto* summaryRow = new QHBoxLayout();
    summary_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, results_);
    summary_->setObjectName(QStringLiteral("summaryText"));
    summaryRow->addWidget(summary_);
    summaryRow->addStretch(1);
    reclaimable_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                                 TextLabel::Tone::secondary, results_);
    reclaimable_->setObjectName(QStringLiteral("reclaimableText"));
    summaryRow->addWidget(reclaimable_);
    resultColumn->addLayout(summaryRow);

    scroll_ = new QScrollArea(results_);
    scroll_->setObjectName(QStringLiteral("groupList"));
    // With the widget resizable and the horizontal bar off, the list always takes the viewport's
    // width, so long paths elide rather than scroll sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget(scroll_);
    auto* scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(0);
    listPanel_ = new ListPanel(scrolled);
    listLayout_ = new PageColumnLayout(listPanel_);
    listLayout_->setContentsMargins(0, 4, 0, 4);
    moreGroupsHolder_ = new QWidget(listPanel_);
    auto* moreLine = new QHBoxLayout(moreGroupsHolder_);
    moreLine->setContentsMargins(0, 6, 0, 6);
    moreGroups_ = new ActionButton(QString(), QString(), ActionButton::Kind::plain, ActionButton::ControlSize::small,
                                   moreGroupsHolder_);
    moreGroups_->setObjectName(QStringLiteral("moreGroupsButton"));
    moreGroups_->setFont(Typography::font(Typography::Style::callout));
    connect(moreGroups_, &QAbstractButton::clicked, this, &DuplicatesView::showMoreGroups);
    moreLine->addWidget(moreGroups_, 0, Qt::AlignHCenter);
    // The holder is the first item of the list, and each page is later inserted before it, so the
    // button always stays below the last page.
    listLayout_->addWidget(moreGroupsHolder_);
    scrolledColumn->addWidget(listPanel_);
    // The stretch below the panel keeps a short list at the top rather than spread over the
    // viewport.
    scrolledColumn->addStretch(1);
    scroll_->setWidget(scrolled);
    // The panel shows through: neither the viewport nor the scrolled widget paints a background
    // (setWidget turns the latter's on).
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
    resultColumn->addWidget(scroll_, 1);
    content_->addWidget(results_);

    column->addWidget(content_, 1);

    DuplicatesState& duplicates = app_.duplicates();
    connect(&duplicates, &DuplicatesState::duplicateGroupsChanged, this, [this] {
        // Rows must be rebuilt before refresh, since they hold references into the group list that
        // was just replaced.
        rebuildRows();
        refresh();
    });
    // These signals change only the buttons, progress, page or summary, so they refresh without
    // rebuilding rows.
    for (auto signal : {&DuplicatesState::duplicateSearchIsRunningChanged, &DuplicatesState::duplicateProgressChanged,
                        &DuplicatesState::duplicateCountChanged, &DuplicatesState::duplicateReclaimableChanged})
        connect(&duplicates, signal, this, &DuplicatesView::refresh);
    connect(&app_, &AppState::rootNodeChanged, this, &DuplicatesView::refresh);
    // Staging marks are plain fields of the nodes; every change of them comes with one of these.
    for (auto signal : {&AppState::stagedNodesChanged, &AppState::isTrashingStagedChanged, &AppState::trashProgressChanged})
        connect(&app_, signal, this, [this] {
            // Each row rereads its own marks, so one connection serves every group row.
            for (DuplicateGroupRow* row : rows_) row->refresh();
        });

    applyTints();
    rebuildRows();
    refresh();
}

void DuplicatesView::setReveal(DuplicateMemberRow::Reveal reveal) {
    reveal_ = std::move(reveal);
}

QString DuplicatesView::phaseText(double p) {
    // For example, 0.06 still reads as the folder stage, 0.3 as sampling, 0.99 as verifying, and
    // 1.0 or more as done.
    if (p <= 0.06) return QStringLiteral("Reading your scan's folder tree…");
    if (p < 0.4) return QStringLiteral("Sampling same-size files…");
    if (p < 1.0) return QStringLiteral("Verifying identical contents…");
    return QStringLiteral("Done.");
}

long long DuplicatesView::wholePercent(double p) {
    const double percent = p * 100;
    // The value is truncated toward zero: 0.427 gives 42, and 0.999 gives 99. NaN or an infinite
    // fraction shows 0.
    return std::isfinite(percent) ? (long long)(percent) : 0;
}

void DuplicatesView::refresh() {
    const bool running = app_.duplicates().duplicateSearchIsRunning();
    const auto& groups = app_.duplicates().duplicateGroups();

    // Exactly one header button: running first, then an empty result, then a rescan.
    cancelButton_->setVisible(running);
    // The three conditions cover every case without overlap, so exactly one button is visible.
    findButton_->setVisible(!running && groups.empty());
    rescanButton_->setVisible(!running && !groups.empty());

    progressBlock_->setVisible(running);
    const double p = app_.duplicates().duplicateProgress();
    progressBar_->setFraction(p);
    phase_->setText(phaseText(p));
    percent_->setText(tr("%1%").arg(wholePercent(p)));

    // Groups win over a running search, so results already listed stay on screen during a rescan.
    if (!groups.empty()) content_->setCurrentWidget(results_);
    else if (running) content_->setCurrentWidget(searchingState_);
    else if (app_.hasScan()) content_->setCurrentWidget(nothingFoundState_);
    else content_->setCurrentWidget(noScanState_);

    // Both counts are grouped by ByteFormatter; the summary is set even when the results page is
    // hidden.
    summary_->setText(
        tr("%1 extra copies across %2 groups")
            .arg(QString::fromStdString(ByteFormatter::grouped(app_.duplicates().duplicateCount())),
                 QString::fromStdString(ByteFormatter::grouped(int64_t(groups.size())))));
    reclaimable_->setText(
        tr("Reclaimable %1").arg(QString::fromStdString(ByteFormatter::string(app_.duplicates().duplicateReclaimable()))));
}

void DuplicatesView::rebuildRows() {
    // The rows point into the state's previous result: they leave the list at once and go.
    for (QWidget* page : pages_) {
        page->hide();
        // Each page leaves the layout at once so the new pages take its slot, while deletion waits
        // for the event loop.
        listLayout_->removeWidget(page);
        page->deleteLater();
    }
    pages_.clear();
    rows_.clear();
    const int count = int(app_.duplicates().duplicateGroups().size());
    // visibleLimit_ is not reset here, so a new result lists as many groups as the limit reached
    // before.
    appendRows(0, std::min(visibleLimit_, count));
    updateMoreGroupsButton();
}

void DuplicatesView::appendRows(int from, int to) {
    const auto& groups = app_.duplicates().duplicateGroups();
    auto reveal = [this](const FileNode& node) {
        if (reveal_) reveal_(node);
    };
    // An empty range adds no page, which keeps pages_ free of empty widgets.
    if (from >= to) return;
    // The rows are built on a page that is not yet shown and the page is shown once: a widget
    // shown inside a visible one lays out its parents again at once, so showing each row by
    // itself would lay out every row listed so far once per new row. The pages stack in a
    // column that never squeezes them, so a new page leaves the rows above it alone.
    auto* page = new QWidget(listPanel_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = from; i < to; ++i) {
        // All rows share expanded_, so a group id stays expanded across rebuilds, and all rows
        // share the one reveal lambda.
        auto* row = new DuplicateGroupRow(app_, groups[size_t(i)], expanded_, reveal, page);
        // The index is global, so only the very first group lacks a hairline, and the first row of
        // a later page still gets one.
        row->setSeparatorVisible(i > 0);
        column->addWidget(row);
        rows_.push_back(row);
    }
    // Inserting at the count of pages puts the page just above the more-groups holder.
    listLayout_->insertWidget(int(pages_.size()), page);
    pages_.push_back(page);
    // The page is shown only after all its rows are in place, so the layout runs once per page.
    page->show();
}

void DuplicatesView::showMoreGroups() {
    const int count = int(app_.duplicates().duplicateGroups().size());
    // rows_ holds exactly the groups listed so far, so the new page starts right after them.
    const int shown = int(rows_.size());
    visibleLimit_ += kGroupsPerPage;
    appendRows(shown, std::min(visibleLimit_, count));
    updateMoreGroupsButton();
}

QAbstractButton* DuplicatesView::moreGroupsButton() const {
    return moreGroupsHolder_->isHidden() ? nullptr : moreGroups_;
}

void DuplicatesView::updateMoreGroupsButton() {
    // For example, 120 groups with a limit of 100 leave 20 hidden, and the button offers the
    // smaller of 20 and a page of groups. At zero or below, the holder hides.
    const int64_t hidden = int64_t(app_.duplicates().duplicateGroups().size()) - visibleLimit_;
    moreGroupsHolder_->setVisible(hidden > 0);
    if (hidden > 0)
        moreGroups_->setText(tr("Show %1 more groups…").arg(qlonglong(std::min<int64_t>(kGroupsPerPage, hidden))));
}

void DuplicatesView::applyTints() {
    const QPalette& pal = palette();
    QColor track = Typography::primary(pal);
    // The track is the primary text colour at 10% opacity, and the fill follows the palette's
    // highlight.
    track.setAlphaF(0.1f);
    progressBar_->setTrackColor(track);
    progressBar_->setFillColor(pal.color(QPalette::Highlight));
}

void DuplicatesView::changeEvent(QEvent* event) {
    // The bar's colours are fixed values, so they must be set again when the palette changes.
    if (event->type() == QEvent::PaletteChange) applyTints();
    QWidget::changeEvent(event);
}

}  // namespace kestrova
