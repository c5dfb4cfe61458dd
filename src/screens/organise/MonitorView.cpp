/*
 * Builds and drives the System monitor screen: a header with the processor summary, four
 * fixed-height cards for processor, memory, network and power, and a scrolling list of twelve
 * process rows. The constructor creates every widget and keeps pointers to the labels, bars and
 * charts that change, and updateCards writes the current state into them. While the view is shown,
 * a one-second timer calls refresh, which runs the sampler on a pool thread. apply takes the
 * result back on the window's thread, keeps the previous processor reading for deltas, extends the
 * chart histories and refreshes the cards.
 */
#include "screens/organise/MonitorView.h"

#include "core/monitor/FixedText.h"
#include "core/scan/ByteFormatter.h"
#include "screens/organise/FilledShape.h"
#include "screens/organise/MemoryBar.h"
#include "screens/organise/MemorySegments.h"
#include "screens/organise/MonitorPanel.h"
#include "screens/organise/Sparkline.h"
#include "widgets/CapsuleBar.h"
#include "widgets/ColorDot.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/ThemedStyleSheet.h"
#include "widgets/Typography.h"
#include "state/DisplayName.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <limits>
#include <utility>

namespace kestrova {

namespace {

using C = MonitorPalette::Color;
using W = Typography::Weight;

QColor color(C c) { return MonitorPalette::color(c); }

// Every text on the screen is a primary-tone label with its colour then set from the monitor's own
// palette, so the theme's text colour does not show.
TextLabel* label(const QString& text, double size, W weight, C c, QWidget* parent) {
    auto* l = new TextLabel(text, Typography::systemFont(size, weight), TextLabel::Tone::primary, parent);
    l->setColor(color(c));
    return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString bytes(uint64_t n) {
    constexpr auto max = uint64_t(std::numeric_limits<int64_t>::max());
    // ByteFormatter takes a signed count, so a reading above the largest int64_t is clamped to it
    // rather than wrapping to a negative number.
    return qs(ByteFormatter::string(int64_t(std::min(n, max)), 1));
}

// Example: 12.345 with 1 digit goes through fixedText and gets a percent sign appended.
QString percentText(double value, int digits) { return qs(fixedText(value, digits)) + QLatin1Char('%'); }

// A process name on one line: the raw bytes decoded as file names are.
QString processName(const std::string& raw) { return DisplayName::of(raw); }

// Runs `work` on a pool thread and hands its result to `apply` on the window's thread, through
// the application object, unless the view has gone by then.
template <typename Work, typename Apply>
void onPoolThread(MonitorView* view, Work work, Apply apply) {
    // A guarded pointer becomes null when the view is destroyed, which is what the final check
    // relies on.
    QPointer<MonitorView> self(view);
    QThreadPool::globalInstance()->start([self, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = work();
        // When the application object is gone, as at shutdown, the result is dropped and apply
        // never runs.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Queued on the application object, the callback runs on that object's thread, the
        // window's thread, not on the pool thread that produced the result.
        QMetaObject::invokeMethod(
            app,
            [self, apply = std::move(apply), result = std::move(result)]() mutable {
                // The view may have been destroyed while the work ran; then the result is
                // discarded.
                if (self) apply(*self, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Layouts with no margins, so spacing between items is the only space they add.
QVBoxLayout* column(int spacing) {
    auto* c = new QVBoxLayout();
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout();
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// The memory legend: two entries a line where both fit whole, else one a line, so that no
// figure is cut off on a narrow screen.
class LegendGrid : public QWidget {
public:
    // Starts at two columns; refit switches to one once the widget is too narrow.
    explicit LegendGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(4);
    }

    // Each new cell re-places all cells in the current column count, so the grid stays in reading
    // order.
    void add(QWidget* cell) {
        cells_.push_back(cell);
        place(columns_);
    }

    // Checks the arrangement again, after a resize or when the figures change.
    void refit() {
        int widest = 0;
        // The widest cell's minimum size hint is what one column must hold for no figure to be
        // cut.
        for (QWidget* cell : cells_) widest = std::max(widest, cell->minimumSizeHint().width());
        // Example: a widest cell of 90 needs 2 × 90 + 12 = 192; at 191 or less the legend goes to
        // one entry a line.
        const int columns = width() >= 2 * widest + grid_->horizontalSpacing() ? 2 : 1;
        // The grid is rebuilt only when the column count actually changes.
        if (columns != columns_) place(columns);
    }

protected:
    // Runs refit after the base class handles the resize, so width() already holds the new width.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        refit();
    }

private:
    void place(int columns) {
        columns_ = columns;
        // All cells are taken out first so they can go back row by row: with two columns cell 2
        // lands at row 1, column 0.
        for (QWidget* cell : cells_) grid_->removeWidget(cell);
        for (size_t i = 0; i < cells_.size(); ++i) grid_->addWidget(cells_[i], int(i) / columns, int(i) % columns);
        grid_->setColumnStretch(0, 1);
        // In one column the second column gets no stretch, so the single column takes the whole
        // width.
        grid_->setColumnStretch(1, columns == 2 ? 1 : 0);
    }

    QGridLayout* grid_;
    std::vector<QWidget*> cells_;
    int columns_ = 2;
};

}  // namespace

// An empty sampler or chip reader falls back to the SystemMonitor functions, so a caller can swap
// in either one without supplying both.
MonitorView::MonitorView(QWidget* parent, Sampler sampler, ChipReader chip)
    : QWidget(parent),
      sampler_(sampler ? std::move(sampler) : Sampler(&SystemMonitor::sample)),
      chipReader_(chip ? std::move(chip) : ChipReader(&SystemMonitor::chipSummary)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("monitor"));
    timer_->setObjectName(QStringLiteral("sampleTimer"));
    // One sample a second; the timer starts only once the view is shown.
    timer_->setInterval(1000);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &MonitorView::refresh);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(0);

    auto* header = column(2);
    header->addWidget(label(tr("System Monitor"), 22, W::bold, C::violet, this));
    chipLabel_ = label(QString(), 13, W::regular, C::zinc, this);
    chipLabel_->setObjectName(QStringLiteral("chipSummary"));
    header->addWidget(chipLabel_);
    outer->addLayout(header);
    outer->addSpacing(14);

    auto* cards = row(12);
    // Each card is built before updateCards runs at the end of the constructor, because the
    // builders set the label, bar and chart pointers it writes to.
    for (QWidget* card : {cpuCard(), memoryCard(), networkCard(), powerCard()}) {
        card->setFixedHeight(220);
        // Ignored horizontal policy plus stretch 1 gives the four cards equal shares of the width
        // whatever their content asks for.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        cards->addWidget(card, 1);
    }
    outer->addLayout(cards);
    outer->addSpacing(14);

    auto* title = row(6);
    auto* bolt = new SymbolView(QStringLiteral("bolt.fill"), 12, TextLabel::Tone::primary, this);
    bolt->setColor(color(C::violet));
    title->addWidget(bolt, 0, Qt::AlignVCenter);
    title->addWidget(label(tr("Top Processes (by CPU)"), 15, W::semibold, C::nearWhite, this), 0, Qt::AlignVCenter);
    title->addStretch(1);
    outer->addLayout(title);
    outer->addSpacing(8);
    // Stretch 1 gives the process list all the height the header and cards leave over.
    outer->addWidget(processesTable(), 1);

    // Fills the cards from the empty initial state so nothing shows blank before the first sample
    // arrives.
    updateCards();
}

MonitorView::~MonitorView() = default;

void MonitorView::setSampler(Sampler sampler) {
    // An empty function is ignored and the current sampler stays.
    if (sampler) sampler_ = std::move(sampler);
}

void MonitorView::setChipReader(ChipReader chip) {
    if (chip) chipReader_ = std::move(chip);
}

void MonitorView::refresh() {
    // While a sample is still out on the pool, a timer tick does nothing; the flag is cleared only
    // in apply, so slow samples never pile up.
    if (isSampling_) return;
    isSampling_ = true;
    // The sample runs on a pool thread; its result comes back through the application object
    // and is dropped when the screen has gone in the meantime.
    onPoolThread(this, [sampler = sampler_] { return sampler(); }, [](MonitorView& view, SystemMonitor::Sample sample) {
        view.apply(sample);
    });
}

void MonitorView::readChip() {
    // The processor's name and count are read from its files on a pool thread too, asked before
    // the first sample so that they never wait behind it.
    onPoolThread(this, [reader = chipReader_] { return reader(); }, [](MonitorView& view, std::string chip) {
        // The summary is kept in chip_ as well as shown in the header label.
        view.chip_ = qs(chip);
        view.chipLabel_->setText(view.chip_);
    });
}

void MonitorView::apply(const SystemMonitor::Sample& sample) {
    // The previous processor reading is saved before it is overwritten; the percentages are the
    // change between the two latest samples.
    previousCpu_ = cpu_;
    cpu_ = sample.cpu;
    memory_ = sample.memory;
    network_ = sample.network;
    battery_ = sample.battery;
    processes_ = sample.processes;
    // Each history gains one point per sample and keeps at most kHistoryLength of the newest.
    push(cpuUserHistory_, userPercent(), kHistoryLength);
    push(cpuSysHistory_, sysPercent(), kHistoryLength);
    push(downHistory_, network_.rxBytesPerSec, kHistoryLength);
    push(upHistory_, network_.txBytesPerSec, kHistoryLength);
    // Cleared before the cards update so the next timer tick can start another sample.
    isSampling_ = false;
    updateCards();
    // Emitted after the cards show the new sample.
    emit sampleApplied();
}

// The three percentages all come from the difference between the latest and the previous processor
// readings.
double MonitorView::userPercent() const { return cpu_.since(previousCpu_).userPercent(); }

double MonitorView::sysPercent() const { return cpu_.since(previousCpu_).systemPercent(); }

double MonitorView::loadPercent() const { return cpu_.since(previousCpu_).usagePercent(); }

void MonitorView::push(std::vector<double>& values, double value, size_t maxCount) {
    values.push_back(value);
    // Drops the oldest values: with a limit of 3, pushing d onto [a, b, c] gives four values, the
    // first one is erased, leaving [b, c, d].
    if (values.size() > maxCount) values.erase(values.begin(), values.end() - ptrdiff_t(maxCount));
}

void MonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show, such as the window being restored by the system, restarts nothing; only
    // showing the view from within the program reads the chip and starts sampling.
    if (event->spontaneous()) return;
    readChip();
    // One sample right away so the cards fill without waiting a second for the first tick.
    refresh();
    timer_->start();
}

void MonitorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hide made from within the program stops the timer; a spontaneous hide leaves it
    // running.
    if (!event->spontaneous()) timer_->stop();
}

void MonitorView::paintEvent(QPaintEvent*) {
    // The screen's own background, whatever the theme.
    QPainter(this).fillRect(rect(), color(C::screenBg));
}

void MonitorView::updateCards() {
    load_->setText(percentText(loadPercent(), 1));
    user_->setText(percentText(userPercent(), 1));
    sys_->setText(percentText(sysPercent(), 1));
    cpuChart_->setSeries({cpuUserHistory_, cpuSysHistory_});

    memoryUsed_->setText(bytes(memory_.usedBytes));
    // The total shows in whole gigabytes rounded down by a 30-bit shift: 17179869184 bytes gives
    // 16.
    memoryOf_->setText(QStringLiteral("of %1 GB (%2)")
                           .arg(QString::number(memory_.totalBytes >> 30), percentText(memory_.usedPercent(), 0)));
    const MemorySegments segments = MemorySegments::from(memory_);
    memoryBar_->setSegments(segments);
    // The same order as the legend cells and the bar's colours: app, kernel, cached, free.
    const uint64_t parts[4] = {segments.appBytes, segments.wiredBytes, segments.cachedBytes, segments.freeBytes};
    for (size_t i = 0; i < 4; ++i) legend_[i]->setText(bytes(parts[i]));
    // New figures can change the widest legend cell, so the column choice is checked again.
    if (legendGrid_) static_cast<LegendGrid*>(legendGrid_)->refit();

    down_->setText(qs(network_.formattedRX()));
    up_->setText(qs(network_.formattedTX()));
    netChart_->setSeries({downHistory_, upHistory_});

    // Without a battery there is no level, time, cycle count or health to show, and the source
    // the kernel reports is a guess: the card says so instead.
    batteryPercent_->setText(battery_.isPresent ? percentText(battery_.percent, 0) : tr("No battery"));
    // The level, time, cycles, health and source are still written without a battery; they are
    // only hidden.
    batteryDetails_->setVisible(battery_.isPresent);
    timeText_->setText(qs(battery_.timeRemainingText()));
    levelBar_->setFraction(battery_.percent / 100.0);
    // A count below 1 shows a dash instead of a number.
    cycles_->setText(battery_.cycleCount < 1 ? QStringLiteral("—") : QString::number(battery_.cycleCount));
    health_->setText(qs(battery_.healthText()));
    source_->setText(battery_.onAC ? tr("Power Adapter") : tr("Battery"));

    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        // Rows past the number of processes are hidden; processes past the twelfth row are not
        // shown.
        const bool shown = i < processes_.size();
        r.row->setVisible(shown);
        if (!shown) continue;
        const ProcessSample& p = processes_[i];
        r.name->setText(processName(p.name));
        r.cpu->setText(qs(p.formattedCPU()));
        r.memory->setText(qs(p.formattedMemory()));
    }
}

QWidget* MonitorView::iconBadge(const QString& systemName) {
    // A 20-point square plate with corner radius 6, the symbol centred in it.
    auto* badge = new FilledShape(color(C::badgeBg), 6, this);
    badge->setFixedSize(20, 20);
    auto* l = new QHBoxLayout(badge);
    l->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new SymbolView(systemName, 11, TextLabel::Tone::primary, badge);
    symbol->setColor(color(C::zinc));
    l->addWidget(symbol, 0, Qt::AlignCenter);
    return badge;
}

// The card's title line: icon badge, title, then a stretch pushing both to the left.
QWidget* MonitorView::cardHeader(const QString& symbol, const QString& title) {
    auto* header = new QWidget(this);
    auto* r = row(6);
    header->setLayout(r);
    r->addWidget(iconBadge(symbol), 0, Qt::AlignVCenter);
    r->addWidget(label(title, 11, W::semibold, C::zinc, header), 0, Qt::AlignVCenter);
    r->addStretch(1);
    return header;
}

QWidget* MonitorView::cpuCard() {
    auto* card = new MonitorPanel(this);
    card->setObjectName(QStringLiteral("cpuCard"));
    auto* rows = column(8);
    rows->addWidget(cardHeader(QStringLiteral("cpu"), tr("CPU LOAD")));
    load_ = label(QString(), 32, W::bold, C::nearWhite, card);
    load_->setObjectName(QStringLiteral("cpuLoad"));
    rows->addWidget(load_);
    auto* shares = row(6);
    shares->addWidget(label(tr("User:"), 12, W::regular, C::lightPurple, card));
    user_ = label(QString(), 12, W::regular, C::nearWhite, card);
    user_->setObjectName(QStringLiteral("cpuUser"));
    shares->addWidget(user_);
    shares->addWidget(label(tr("Sys:"), 12, W::regular, C::salmon, card));
    sys_ = label(QString(), 12, W::regular, C::nearWhite, card);
    sys_->setObjectName(QStringLiteral("cpuSys"));
    shares->addWidget(sys_);
    shares->addStretch(1);
    rows->addLayout(shares);
    card->content()->addLayout(rows);
    card->content()->addSpacing(8);
    // The stretch before the chart pushes it to the bottom of the fixed-height card.
    card->content()->addStretch(1);
    cpuChart_ = new Sparkline({color(C::violet), color(C::salmon)}, 34, 25, false, card);
    cpuChart_->setObjectName(QStringLiteral("cpuChart"));
    cpuChart_->setBackground(color(C::cardShell));
    card->content()->addWidget(cpuChart_);
    return card;
}

// Returns the cell and hands its value label back through `value`, which updateCards later fills.
QWidget* MonitorView::legendCell(const QString& name, TextLabel** value, MonitorPalette::Color colour) {
    auto* cell = new QWidget(this);
    auto* r = row(5);
    cell->setLayout(r);
    r->addWidget(new ColorDot(color(colour), 5, cell), 0, Qt::AlignVCenter);
    r->addWidget(label(name, 11, W::regular, C::zinc, cell));
    r->addSpacing(2);
    // The stretch between name and value right-aligns the figure within the cell.
    r->addStretch(1);
    *value = label(QString(), 11, W::medium, C::zinc, cell);
    r->addWidget(*value);
    // Ignored horizontal policy keeps a cell from forcing the card wider; LegendGrid measures the
    // cells' minimum size hints to choose its column count.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return cell;
}

QWidget* MonitorView::memoryCard() {
    auto* card = new MonitorPanel(this);
    card->setObjectName(QStringLiteral("memoryCard"));
    auto* rows = column(8);
    rows->addWidget(cardHeader(QStringLiteral("memorychip"), tr("MEMORY")));
    memoryUsed_ = label(QString(), 30, W::bold, C::nearWhite, card);
    memoryUsed_->setObjectName(QStringLiteral("memoryUsed"));
    rows->addWidget(memoryUsed_);
    memoryOf_ = label(QString(), 12, W::regular, C::zinc, card);
    memoryOf_->setObjectName(QStringLiteral("memoryOf"));
    rows->addWidget(memoryOf_);
    memoryBar_ = new MemoryBar(card);
    memoryBar_->setObjectName(QStringLiteral("memoryBar"));
    rows->addWidget(memoryBar_);
    card->content()->addLayout(rows);
    card->content()->addSpacing(8);
    card->content()->addStretch(1);
    auto* legend = new LegendGrid(card);
    legend->setObjectName(QStringLiteral("memoryLegend"));
    legendGrid_ = legend;
    // This order must match the parts' order in updateCards and the colours in
    // MemoryBar::paintEvent, or a figure would sit beside the wrong colour.
    const std::pair<const char*, C> entries[4] = {{"App", C::violet}, {"Kernel", C::orange}, {"Cached", C::blue}, {"Free", C::mint}};
    for (size_t i = 0; i < 4; ++i) legend->add(legendCell(QString::fromLatin1(entries[i].first), &legend_[i], entries[i].second));
    card->content()->addWidget(legend);
    return card;
}

// One rate line: an 18-point arrow badge, the name, then the rate label right-aligned and handed
// back through `rate`.
QWidget* MonitorView::rateRow(const QString& name, TextLabel** rate, const QString& arrow, MonitorPalette::Color arrowColour) {
    auto* line = new QWidget(this);
    auto* r = new QHBoxLayout(line);
    r->setContentsMargins(0, 0, 0, 0);
    auto* badge = new FilledShape(color(C::badgeBg), 5, line);
    badge->setFixedSize(18, 18);
    auto* b = new QHBoxLayout(badge);
    b->setContentsMargins(0, 0, 0, 0);
    auto* glyph = label(arrow, 11, W::bold, arrowColour, badge);
    glyph->setAlignment(Qt::AlignCenter);
    b->addWidget(glyph, 0, Qt::AlignCenter);
    r->addWidget(badge, 0, Qt::AlignVCenter);
    r->addWidget(label(name, 11, W::regular, C::zinc, line), 0, Qt::AlignVCenter);
    r->addStretch(1);
    *rate = label(QString(), 11, W::medium, C::nearWhite, line);
    r->addWidget(*rate, 0, Qt::AlignVCenter);
    return line;
}

QWidget* MonitorView::networkCard() {
    auto* card = new MonitorPanel(this);
    card->setObjectName(QStringLiteral("networkCard"));
    auto* rows = column(8);
    rows->addWidget(cardHeader(QStringLiteral("wifi"), tr("NETWORK")));
    auto* rates = column(6);
    rates->setContentsMargins(0, 4, 0, 0);
    rates->addWidget(rateRow(QStringLiteral("DOWNLOAD"), &down_, QStringLiteral("↓"), C::green));
    rates->addWidget(rateRow(QStringLiteral("UPLOAD"), &up_, QStringLiteral("↑"), C::blue));
    // Named only after rateRow has set down_ and up_.
    down_->setObjectName(QStringLiteral("downloadRate"));
    up_->setObjectName(QStringLiteral("uploadRate"));
    rows->addLayout(rates);
    card->content()->addLayout(rows);
    card->content()->addSpacing(8);
    card->content()->addStretch(1);
    netChart_ = new Sparkline({color(C::cyan), color(C::blue)}, 30, 16384, true, card);
    netChart_->setObjectName(QStringLiteral("networkChart"));
    netChart_->setBackground(color(C::cardShell));
    card->content()->addWidget(netChart_);
    return card;
}

// A stat tile on white at 6% opacity; the value label is handed back through `value`.
QWidget* MonitorView::statBox(const QString& name, TextLabel** value, MonitorPalette::Color valueColour) {
    auto* box = new FilledShape(MonitorPalette::white(0.06), 6, this);
    auto* c = new QVBoxLayout(box);
    c->setContentsMargins(10, 8, 10, 8);
    c->setSpacing(2);
    c->addWidget(label(name, 10, W::regular, C::zinc, box));
    *value = label(QString(), 13, W::bold, valueColour, box);
    c->addWidget(*value);
    // Ignored horizontal policy with stretch 1 in the row gives the two tiles equal widths.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

QWidget* MonitorView::powerCard() {
    auto* card = new MonitorPanel(this);
    card->setObjectName(QStringLiteral("powerCard"));
    auto* rows = column(8);
    rows->addWidget(cardHeader(QStringLiteral("bolt.fill"), tr("POWER")));
    batteryPercent_ = label(QString(), 32, W::bold, C::nearWhite, card);
    batteryPercent_->setObjectName(QStringLiteral("batteryPercent"));
    batteryPercent_->setWordWrap(true);  // "No battery" takes two lines on a narrow card
    rows->addWidget(batteryPercent_);

    // Everything below the figure describes a battery, and is hidden without one.
    batteryDetails_ = new QWidget(card);
    batteryDetails_->setObjectName(QStringLiteral("batteryDetails"));
    auto* details = column(8);
    batteryDetails_->setLayout(details);
    timeText_ = label(QString(), 12, W::regular, C::zinc, batteryDetails_);
    timeText_->setObjectName(QStringLiteral("batteryTime"));
    details->addWidget(timeText_);
    // The level bar is filled from the battery percent divided by 100 in updateCards.
    levelBar_ = new CapsuleBar(6, batteryDetails_);
    levelBar_->setObjectName(QStringLiteral("batteryLevel"));
    levelBar_->setTrackColor(MonitorPalette::white(0.12));
    levelBar_->setFillColor(color(C::yellow));
    levelBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    details->addWidget(levelBar_);
    auto* stats = row(6);
    stats->addWidget(statBox(QStringLiteral("CYCLES"), &cycles_, C::nearWhite), 1);
    stats->addWidget(statBox(QStringLiteral("HEALTH"), &health_, C::green), 1);
    // Named only after statBox has set cycles_ and health_.
    cycles_->setObjectName(QStringLiteral("batteryCycles"));
    health_->setObjectName(QStringLiteral("batteryHealth"));
    details->addLayout(stats);
    auto* source = row(6);
    source->addWidget(label(tr("Source"), 11, W::regular, C::zinc, batteryDetails_));
    source->addStretch(1);
    source_ = label(QString(), 11, W::semibold, C::yellow, batteryDetails_);
    source_->setObjectName(QStringLiteral("powerSource"));
    source->addWidget(source_);
    details->addLayout(source);
    rows->addWidget(batteryDetails_);

    card->content()->addLayout(rows);
    // The stretch keeps the content at the top of the fixed-height card when the details are
    // hidden.
    card->content()->addStretch(1);
    return card;
}

QWidget* MonitorView::processesTable() {
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("processesTable"));
    auto* c = new QVBoxLayout(table);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);

    auto* heading = row(12);
    heading->setContentsMargins(12, 0, 12, 0);
    // 26 points match the rank pill's minimum width, so PROCESS stands over the names.
    heading->addSpacing(26);
    auto* process = label(tr("PROCESS"), 11, W::semibold, C::zinc, table);
    process->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading->addWidget(process, 1);
    // The widths 64 and 72 match the CPU and memory columns of each row, so the headings line up
    // with the figures.
    for (const auto& [text, width] : {std::pair {tr("CPU"), 64}, std::pair {tr("MEMORY"), 72}}) {
        auto* h = label(text, 11, W::semibold, C::zinc, table);
        h->setFixedWidth(width);
        h->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        heading->addWidget(h);
    }
    c->addLayout(heading);

    auto* scroll = new QScrollArea(table);
    scroll->setObjectName(QStringLiteral("processScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the scroll area's width, and with no horizontal scroll bar long names elide
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // A slim indicator in the text's colour, faint, not the style's boxed scroll bar; it follows
    // the theme (a white handle vanished on the light screen).
    ThemedStyleSheet::set(scroll->verticalScrollBar(), [](const QPalette& palette) {
        // The handle is the palette's window text colour at 18% opacity, rebuilt whenever the
        // palette changes.
        return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                              "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(ThemedStyleSheet::rgba(palette.color(QPalette::WindowText), 0.18));
    });
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // All twelve rows are created once and kept in rows_; updateCards only changes their texts and
    // visibility.
    for (int i = 0; i < 12; ++i) {
        Row r;
        r.row = new FilledShape(color(C::cardBg), 8, list);
        r.row->setObjectName(QStringLiteral("processRow"));
        auto* line = new QHBoxLayout(r.row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        // A negative radius makes the pill a capsule.
        auto* pill = new FilledShape(color(C::pillBg), -1, r.row);
        pill->setMinimumSize(26, 20);
        auto* pl = new QHBoxLayout(pill);
        pl->setContentsMargins(6, 0, 6, 0);
        // The rank is fixed by the row's position, since processes fill the rows in order.
        r.rank = label(QString::number(i + 1), 12, W::semibold, C::zinc, pill);
        r.rank->setAlignment(Qt::AlignCenter);
        pl->addWidget(r.rank, 0, Qt::AlignCenter);
        line->addWidget(pill, 0, Qt::AlignVCenter);
        r.name = label(QString(), 13, W::medium, C::nearWhite, r.row);
        r.name->setObjectName(QStringLiteral("processName"));
        // A long name is cut with an ellipsis; Ignored policy with stretch 1 lets the name column
        // shrink rather than push out the figures.
        r.name->setElideMode(Qt::ElideRight);
        r.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(r.name, 1);
        r.cpu = label(QString(), 13, W::medium, C::cyanUI, r.row);
        r.cpu->setFixedWidth(64);
        r.cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(r.cpu);
        r.memory = label(QString(), 13, W::medium, C::memoryGray, r.row);
        r.memory->setFixedWidth(72);
        r.memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(r.memory);
        // Hidden until updateCards finds a process for this row.
        r.row->hide();
        rows->addWidget(r.row);
        rows_.push_back(r);
    }
    // The stretch keeps the rows packed at the top when fewer than twelve are shown.
    rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget() turns it on; the screen's own background shows
    c->addWidget(scroll, 1);
    return table;
}

}  // namespace kestrova
