/*
 * Builds the window's left column and keeps it in step with AppState. The constructor stacks three
 * parts: the scan buttons fixed at the top, a scrolling middle holding the disk gauge, the tool
 * rows and the staged block, and the file-type legend fixed at the bottom. It keeps pointers to
 * the widgets that change. It then connects four AppState signals to the four refresh methods and
 * calls each one once, so the column shows the current state before any signal arrives; those
 * methods depend on the pointers set while building. Drive figures are sampled when the column is
 * shown, and by a timer that runs only while it is visible.
 */
#include "shell/SidebarView.h"

#include "widgets/ColorDot.h"

#include "core/scan/ByteFormatter.h"
#include "shell/DiskGauge.h"
#include "widgets/ActionButton.h"
#include "shell/SidebarRow.h"
#include "widgets/Divider.h"
#include "widgets/PlatformTexts.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// QString::fromStdString reads the bytes as UTF-8, which is how the ByteFormatter and DriveSample
// strings are turned into label text.
QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}


}  // namespace

// Built once, on the first call, as a function-local static, so the returned reference stays valid
// for the rest of the run. Settings is not among the 11 entries, so the sidebar has no row for it.
const std::array<AppSection, 11>& SidebarView::toolSections() {
    // Analysis heads the list: it is the way back to a finished scan from any tool.
    static const std::array<AppSection, 11> sections = {
        AppSection::analysis,  AppSection::quickWins, AppSection::duplicates, AppSection::uninstaller, AppSection::snapshots,
        AppSection::cleanup,   AppSection::devCacheCleaner, AppSection::search, AppSection::monitor,
        AppSection::tagging,   AppSection::screenshotRename};
    return sections;
}

// Built once, like toolSections. The legend grid below lays these out in this order, reading left
// to right and then down.
const std::array<FileTypeCategory, 9>& SidebarView::legendCategories() {
    static const std::array<FileTypeCategory, 9> categories = {
        FileTypeCategory::video,   FileTypeCategory::image,   FileTypeCategory::doc,
        FileTypeCategory::code,    FileTypeCategory::dev,     FileTypeCategory::project,
        FileTypeCategory::archive, FileTypeCategory::audio,   FileTypeCategory::system};
    return categories;
}

// The count goes through ByteFormatter::grouped and the size through ByteFormatter::string. Only
// the middle " items · " piece is translatable.
QString SidebarView::stagedText(qsizetype count, int64_t bytes) {
    return QString::fromStdString(ByteFormatter::grouped(count)) + tr(" items · ") + fromStd(ByteFormatter::string(bytes));
}

SidebarView::SidebarView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("SidebarView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The scan buttons come first and stay outside the scroll area, so they remain in view however
    // long the tool list grows.
    outer->addWidget(buildScanActions());
    outer->addWidget(new Divider(Qt::Horizontal, this));

    // The middle part scrolls; scan actions and legend stay put.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's size. Because the horizontal bar is always off,
    // the list is squeezed to the column's width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A transparent viewport lets the wash drawn in paintEvent show behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(6);

    column->addWidget(sectionHeader(tr("Disk storage")));
    auto* disk = new QWidget(list);
    auto* diskRow = new QHBoxLayout(disk);
    // Worked: a left margin of 12 − 4 = 8 plus the gauge's own 4 puts the ring 12 from the edge,
    // in line with the headers' inset of 12. The spacing of 14 − 4 = 10 does the same for the gap
    // to the figures.
    diskRow->setContentsMargins(12 - 4, 4 - 4, 12, 4 - 4);  // the gauge keeps 4 around its ring for the arc
    diskRow->setSpacing(14 - 4);
    gauge_ = new DiskGauge(disk);
    diskRow->addWidget(gauge_, 0, Qt::AlignVCenter);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    // figureRow stores the value label it creates into the member passed by reference.
    // refreshDrive writes to totalValue_, usedValue_ and availableValue_, so all three must be set
    // here.
    figures->addWidget(figureRow(tr("Total"), totalValue_));
    figures->addWidget(figureRow(tr("Used"), usedValue_));
    figures->addWidget(figureRow(tr("Available"), availableValue_));
    // A stretch of 1 gives the figures all the width the gauge leaves.
    diskRow->addLayout(figures, 1);
    column->addWidget(disk);

    column->addWidget(sectionHeader(tr("Tools")));
    auto* tools = new QVBoxLayout;
    tools->setContentsMargins(8, 0, 8, 0);
    // No gap between the rows: with the staged row too, the column fits a 900-high window
    // without scrolling.
    tools->setSpacing(0);
    for (AppSection section : toolSections()) {
        auto* row = new SidebarRow(section.systemImage(), section.title(), list);
        // Gives each row a stable name built from the raw value, such as "toolRow.quickWins".
        row->setObjectName(QStringLiteral("toolRow.") + section.rawValue());
        // The section is captured by value, so each row switches to its own section.
        // sectionChanged then reaches refreshSection, which moves the highlight.
        connect(row, &SidebarRow::clicked, this, [this, section] { app_.setSection(section); });
        // The map is keyed by the enumeration value, so refreshSection can compare each key with
        // the current section without building an AppSection.
        toolRows_[section.value()] = row;
        tools->addWidget(row);
    }
    column->addLayout(tools);

    // Header and row share one container, so refreshStaged can hide or show both with a single
    // call.
    stagedBlock_ = new QWidget(list);
    stagedBlock_->setObjectName(QStringLiteral("stagedBlock"));
    auto* staged = new QVBoxLayout(stagedBlock_);
    staged->setContentsMargins(0, 0, 0, 0);
    staged->setSpacing(6);
    staged->addWidget(sectionHeader(tr("Staged for trash")));
    // The text starts empty; refreshStaged fills it in at the end of the constructor and after
    // every change to the staged list.
    stagedRow_ = new SidebarRow(QStringLiteral("trash.fill"), QString(), stagedBlock_);
    stagedRow_->setObjectName(QStringLiteral("stagedRow"));
    stagedRow_->setColor(QColor(255, 69, 58));
    stagedRow_->setToolTip(tr("View the items staged for cleanup"));
    // Clicking the staged row opens the Cleanup section, whatever section is shown now.
    connect(stagedRow_, &SidebarRow::clicked, this, [this] { app_.setSection(AppSection::cleanup); });
    auto* stagedInset = new QHBoxLayout;
    stagedInset->setContentsMargins(8, 0, 8, 0);
    stagedInset->addWidget(stagedRow_);
    staged->addLayout(stagedInset);
    column->addWidget(stagedBlock_);
    // When the content is shorter than the viewport, the stretch pushes everything to the top.
    column->addStretch(1);

    // QScrollArea::setWidget turns the widget's autoFillBackground on, so the next line must come
    // after this one to have any effect.
    scroll->setWidget(list);
    // The scroll area paints its content opaque by default; the column's own wash shows through.
    list->setAutoFillBackground(false);
    // Only the scroll area takes a stretch, so it absorbs all spare height while the buttons and
    // the legend keep their natural heights.
    outer->addWidget(scroll, 1);
    outer->addWidget(new Divider(Qt::Horizontal, this));
    outer->addWidget(buildLegend());

    // The timer is created stopped. showEvent starts it and hideEvent stops it.
    driveTimer_ = new QTimer(this);
    driveTimer_->setObjectName(QStringLiteral("driveRefreshTimer"));
    driveTimer_->setInterval(driveRefreshMilliseconds);
    // The timeout only requests a sample. The result comes back through driveStatChanged into
    // refreshDrive.
    connect(driveTimer_, &QTimer::timeout, this, [this] { app_.refreshDriveUsage(); });

    connect(&app_, &AppState::isScanningChanged, this, &SidebarView::refreshScanning);
    connect(&app_, &AppState::driveStatChanged, this, &SidebarView::refreshDrive);
    connect(&app_, &AppState::sectionChanged, this, &SidebarView::refreshSection);
    connect(&app_, &AppState::stagedNodesChanged, this, &SidebarView::refreshStaged);
    refreshScanning();
    refreshDrive();
    refreshSection();
    refreshStaged();
}

// Each button only forwards to AppState. Those AppState calls switch to Analysis before scanning,
// and pickFolder does nothing when no folder chooser is set.
QWidget* SidebarView::buildScanActions() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    using K = ActionButton::Kind;
    using S = ActionButton::ControlSize;
    scanFullButton_ = new ActionButton(PlatformTexts::adapt(tr("Scan Full Mac")), QStringLiteral("desktopcomputer"), K::prominent, S::large, box);
    scanHomeButton_ = new ActionButton(tr("Scan Home"), QStringLiteral("house"), K::bordered, S::large, box);
    chooseButton_ = new ActionButton(tr("Choose Folder"), QStringLiteral("folder.badge.plus"), K::bordered, S::large, box);
    scanFullButton_->setObjectName(QStringLiteral("scanFullButton"));
    scanHomeButton_->setObjectName(QStringLiteral("scanHomeButton"));
    chooseButton_->setObjectName(QStringLiteral("chooseFolderButton"));
    // An expanding, fixed-height policy makes the three buttons fill the column's width at one
    // shared height.
    for (ActionButton* b : {scanFullButton_, scanHomeButton_, chooseButton_}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }
    connect(scanFullButton_, &QPushButton::clicked, this, [this] { app_.scanFullMac(); });
    connect(scanHomeButton_, &QPushButton::clicked, this, [this] { app_.scanHome(); });
    connect(chooseButton_, &QPushButton::clicked, this, [this] { app_.pickFolder(); });
    return box;
}

// Worked placement: cell index i goes to row i / 2 and column i % 2. With nine categories the rows
// run from 0 to 4, and index 8 sits alone at row 4, column 0.
QWidget* SidebarView::buildLegend() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("fileTypesLegend"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(new TextLabel(tr("File types"), Typography::font(Typography::Style::caption),
                                    TextLabel::Tone::secondary, box));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int index = 0;
    for (FileTypeCategory category : legendCategories()) {
        auto* cell = new QWidget(box);
        cell->setObjectName(QStringLiteral("legend.") + QString::fromLatin1(category.rawValue()));
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(7);
        row->addWidget(new ColorDot(NodeColors::legendColor(category), 8, cell), 0, Qt::AlignVCenter);
        const std::string_view name = category.displayName();
        // The display name is a string_view, which need not end in a null character, so its length
        // is passed explicitly.
        row->addWidget(new TextLabel(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                     Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, cell),
                       1);
        grid->addWidget(cell, index / 2, index % 2, Qt::AlignLeft);
        ++index;
    }
    // Equal stretch on both columns splits the width in half, so the dots of the second column
    // line up.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    return box;
}

// The title is shown upper-cased ("Disk storage" becomes "DISK STORAGE"), inset 12 on each side
// like the other blocks.
QWidget* SidebarView::sectionHeader(const QString& title) {
    auto* label = new TextLabel(title.toUpper(), Typography::font(Typography::Style::caption2, Typography::Weight::semibold),
                                TextLabel::Tone::secondary, this);
    label->setContentsMargins(12, 4, 12, 0);
    return label;
}

// The name label's minimum width of 52 starts all three values at the same x. The object name uses
// the translated label, for example "figure.Total" in English.
QWidget* SidebarView::figureRow(const QString& label, TextLabel*& value) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* name = new TextLabel(label, Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, row);
    name->setMinimumWidth(52);
    layout->addWidget(name);
    value = new TextLabel(QString(), Typography::font(Typography::Style::caption, Typography::Weight::medium, true),
                          TextLabel::Tone::primary, row);
    value->setObjectName(QStringLiteral("figure.") + label);
    layout->addWidget(value, 1);
    return row;
}

void SidebarView::refreshScanning() {
    const bool scanning = app_.isScanning();
    // Every scan entry is disabled for the length of a scan. AppState::startScan also returns
    // early while a scan runs.
    for (ActionButton* b : {scanFullButton_, scanHomeButton_, chooseButton_}) b->setEnabled(!scanning);
    // While scanning, the prominent button gets a grey tint; otherwise it receives a
    // default-constructed, invalid QColor.
    scanFullButton_->setTint(scanning ? QColor(142, 142, 147) : QColor());
}

void SidebarView::refreshDrive() {
    const DriveSample& d = app_.driveStat();
    // Both percentages from the sample go to the gauge together.
    gauge_->setUsedPercent(d.usedPercent(), d.wholeUsedPercent());
    totalValue_->setText(fromStd(d.formattedTotal()));
    // The used figure is formatted here from the byte count, cast to int64_t. Total and free use
    // the sample's own formatting.
    usedValue_->setText(fromStd(ByteFormatter::string(int64_t(d.usedBytes()))));
    availableValue_->setText(fromStd(d.formattedFree()));
}

void SidebarView::refreshSection() {
    const AppSection current = app_.section();
    // At most one row is selected. When Settings is current, no key matches and every row is
    // cleared.
    for (auto& [section, row] : toolRows_) row->setSelected(section == current.value());
}

void SidebarView::refreshStaged() {
    const auto& staged = app_.stagedNodes();
    // The block is hidden when nothing is staged, but the text below is still updated, so it is
    // correct the moment the block reappears.
    stagedBlock_->setVisible(!staged.empty());
    stagedRow_->setText(stagedText(qsizetype(staged.size()), app_.stagedSpace()));
    // Screen readers get the same count and size that the row displays.
    stagedRow_->setAccessibleName(stagedRow_->text());
}

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Samples at once on showing, so the figures are not up to a minute stale. After that, the
    // timer samples every 60 000 ms.
    app_.refreshDriveUsage();
    driveTimer_->start();
}

void SidebarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden column stops sampling. The next showEvent samples again straight away.
    driveTimer_->stop();
}

void SidebarView::paintEvent(QPaintEvent*) {
    // A faint wash sets the column apart from the content beside it.
    QPainter p(this);
    // The wash is the palette's primary colour at alpha 0.035, so it follows light and dark
    // palettes without separate values.
    QColor wash = Typography::primary(palette());
    wash.setAlphaF(0.035f);
    p.fillRect(rect(), wash);
}

}  // namespace kestrova
