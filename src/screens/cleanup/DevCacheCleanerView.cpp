/*
 * Shows developer caches to clean. The header switches between scan buttons and a busy block,
 * bloat filter boxes are bound to AppState, and the pages are an empty state or a summary bar over
 * category-grouped rows. The view's members hold the state: items_, selected_, the scan and move
 * flags and the texts. Each change updates them, rebuilds rows when the list changed, then runs
 * refresh(), which rewrites every widget and emits changed(). A scan goes through DevCacheState,
 * then a RunSlot worker finds folders that are gone before finishScan merges. A move is confirmed
 * through confirm_, then trashInTurn reports progress and finishMove drops the moved items.
 */
#include "screens/cleanup/DevCacheCleanerView.h"

#include "core/scan/BloatFilter.h"
#include "core/scan/ByteFormatter.h"
#include "screens/cleanup/DevCacheRow.h"
#include "state/AppState.h"
#include "state/RunSlot.h"
#include "state/devcache/DevCacheState.h"
#include "widgets/ActionButton.h"
#include "widgets/CapsuleBar.h"
#include "widgets/Icons.h"
#include "widgets/IconTitle.h"
#include "widgets/RowPanelScrollArea.h"
#include "widgets/TextLabel.h"
#include "widgets/TrashConfirmation.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"
#include "state/DisplayName.h"

#include <QFile>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

// Colour of the error line in the summary bar.
const QColor kRed(255, 69, 58);

// Byte sizes with one decimal, used for every size on this screen.
QString bytesText(int64_t bytes) {
    return QString::fromStdString(ByteFormatter::string(bytes, 1));
}

// Counts formatted with digit grouping.
QString countOf(int64_t n) {
    return QString::fromStdString(ByteFormatter::grouped(n));
}

}  // namespace

// Separate RunSlots for the startup folder check and the post-scan check, both on the global
// thread pool.
DevCacheCleanerView::DevCacheCleanerView(AppState& app, QWidget* parent)
    : ToolPage(QStringLiteral("wrench.and.screwdriver"), tr("Dev cache cleaner"), parent), app_(app),
      listChecks_(std::make_unique<RunSlot>(this, QThreadPool::globalInstance())),
      scanChecks_(std::make_unique<RunSlot>(this, QThreadPool::globalInstance())) {
    setObjectName(QStringLiteral("devCacheCleaner"));
    QHBoxLayout* headerRow = header();
    scanningBlock_ = new QWidget(this);
    scanningBlock_->setObjectName(QStringLiteral("scanningBlock"));
    auto* scanning = new QHBoxLayout(scanningBlock_);
    scanning->setContentsMargins(0, 0, 0, 0);
    scanning->setSpacing(8);
    auto* busy = new QProgressBar(scanningBlock_);
    // A 0..0 range makes QProgressBar show a busy indicator instead of a fraction.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 6);
    scanning->addWidget(busy, 0, Qt::AlignVCenter);
    scanningText_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, scanningBlock_);
    scanningText_->setObjectName(QStringLiteral("scanningText"));
    scanning->addWidget(scanningText_, 0, Qt::AlignVCenter);
    cancelButton_ = new ActionButton(tr("Cancel"), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular,
                                     scanningBlock_);
    cancelButton_->setObjectName(QStringLiteral("cancelScanButton"));
    // The cancel button is visible only during a deep scan, as refresh() decides.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { app_.devCache().cancelDevCleanupScan(); });
    scanning->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    headerRow->addWidget(scanningBlock_);
    scanButton_ = new ActionButton(QString(), QStringLiteral("arrow.clockwise"), ActionButton::Kind::prominent,
                                   ActionButton::ControlSize::regular, this);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    // false selects the quick scan of known cache folders, and true the deep scan of home; see
    // scan().
    connect(scanButton_, &QPushButton::clicked, this, [this] { scan(false); });
    headerRow->addWidget(scanButton_);
    deepButton_ = new ActionButton(tr("Deep scan home"), QStringLiteral("house.fill"), ActionButton::Kind::bordered,
                                   ActionButton::ControlSize::regular, this);
    deepButton_->setObjectName(QStringLiteral("deepScanButton"));
    connect(deepButton_, &QPushButton::clicked, this, [this] { scan(true); });
    headerRow->addWidget(deepButton_);

    // The bloat filters, which the visualisations and quick wins honour; this list does not.
    auto* bloatRow = new QWidget(this);
    auto* bloat = new QHBoxLayout(bloatRow);
    bloat->setContentsMargins(0, 2, 0, 2);
    bloat->setSpacing(16);
    // One checkbox per bloat filter; bloatBoxes_ keeps key and box together so refresh() can
    // re-check them.
    for (const BloatFilter::Item& filter : BloatFilter::items()) {
        auto* box = new QCheckBox(QString::fromStdString(filter.title()), this);
        box->setIcon(Icons::symbol(QString::fromStdString(filter.icon)));
        box->setFont(Typography::font(Typography::Style::callout));
        box->setObjectName(QStringLiteral("bloat:") + QString::fromStdString(filter.key));
        // A copy of the key for the lambda, since it outlives this loop.
        const std::string key = filter.key;
        // Toggling writes through to AppState. refresh() later sets the boxes under a
        // QSignalBlocker, so that does not come back here.
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { setBloatFilter(key, on); });
        bloat->addWidget(box);
        bloatBoxes_.emplace_back(filter.key, box);
    }
    bloat->addStretch(1);
    addRowAbovePages(bloatRow);

    // Content: the empty state, or the summary bar over the list.
    emptyState_ = addEmptyState();
    emptyTitle_ = new TextLabel(QString(), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, emptyState_);
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    addEmptyRow(emptyTitle_);
    emptyText_ = addEmptyText(QString(), Typography::Style::caption, TextLabel::Tone::secondary);
    emptyText_->setObjectName(QStringLiteral("emptyText"));

    const Page list = addPage(QStringLiteral("listState"));
    listState_ = list.widget;
    QVBoxLayout* listColumn = list.column;
    listColumn->setSpacing(10);
    auto* summary = new QHBoxLayout();
    const QFont callout = Typography::font(Typography::Style::callout);
    const QFont caption = Typography::font(Typography::Style::caption);
    countLabel_ = new TextLabel(QString(), callout, TextLabel::Tone::primary, listState_);
    countLabel_->setObjectName(QStringLiteral("countText"));
    summary->addWidget(countLabel_);
    summary->addStretch(1);
    // Its text switches between select-all and clear in refresh().
    selectButton_ = new ActionButton(QString(), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, listState_);
    selectButton_->setObjectName(QStringLiteral("selectButton"));
    connect(selectButton_, &QPushButton::clicked, this, &DevCacheCleanerView::toggleSelectAll);
    summary->addWidget(selectButton_);
    errorLabel_ = new TextLabel(QString(), caption, TextLabel::Tone::primary, listState_);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setColor(kRed);
    errorLabel_->setElideMode(Qt::ElideRight);  // the reasons are in its tooltip in full
    summary->addWidget(errorLabel_, 1);
    statusLabel_ = new TextLabel(QString(), caption, TextLabel::Tone::secondary, listState_);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    summary->addWidget(statusLabel_);
    moveBlock_ = new QWidget(listState_);
    moveBlock_->setObjectName(QStringLiteral("moveProgress"));
    auto* move = new QHBoxLayout(moveBlock_);
    move->setContentsMargins(0, 0, 0, 0);
    move->setSpacing(8);
    // The move's progress bar; its fill colour follows the accent below.
    moveBar_ = new CapsuleBar(6, moveBlock_);
    moveBar_->setFixedWidth(140);
    move->addWidget(moveBar_, 0, Qt::AlignVCenter);
    moveText_ = new TextLabel(QString(), caption, TextLabel::Tone::secondary, moveBlock_);
    moveText_->setObjectName(QStringLiteral("moveText"));
    move->addWidget(moveText_, 0, Qt::AlignVCenter);
    summary->addWidget(moveBlock_);
    trashButton_ = new ActionButton(QString(), QStringLiteral("trash.fill"), ActionButton::Kind::destructive,
                                    ActionButton::ControlSize::regular, listState_);
    trashButton_->setObjectName(QStringLiteral("trashButton"));
    connect(trashButton_, &QPushButton::clicked, this, &DevCacheCleanerView::requestTrash);
    summary->addWidget(trashButton_);
    listColumn->addLayout(summary);

    // listLayout_ is where rebuildList() puts section headers and rows.
    auto* scroll = new RowPanelScrollArea(QMargins(0, 6, 0, 6), listState_);
    scroll->setObjectName(QStringLiteral("cacheList"));
    listLayout_ = scroll->rows();
    listColumn->addWidget(scroll, 1);

    confirm_ = [this](const QString& title, const QString& message) {
        return TrashConfirmation::ask(this, tr("Move to Trash"), title, message);
    };
    connect(&app_, &AppState::bloatFiltersChanged, this, &DevCacheCleanerView::refresh);
    connect(&app_, &AppState::accentChanged, this, [this] { moveBar_->setFillColor(app_.accent().color()); });
    // The colour at construction; the accentChanged connection above keeps it current afterwards.
    moveBar_->setFillColor(app_.accent().color());
    // The list of the last showing; the folders that went meanwhile leave it once a worker
    // thread has looked.
    setList(app_.devCache().listedItems());
    // The cached list shows at once, before the gone-folder check returns.
    rebuildList();
    refresh();
    // Checks only when there is something listed to check.
    if (!items_.empty()) {
        // Marks the startup check as running until its callback resets it.
        checkingFolders_ = true;
        // items_ is copied into the worker lambda, so the worker thread never reads the member
        // while the UI changes it.
        listChecks_->startDetached<std::set<std::string>>(
            [items = items_](const RunControl&) { return DevCacheState::goneFolders(items); },
            [this](std::set<std::string> gone) {
                checkingFolders_ = false;
                if (!gone.empty()) {
                    // Merging with no new result and the gone set drops only the vanished folders.
                    setList(DevCacheState::merge(items_, {}, gone));
                    // The user may have selected rows during the check; ids no longer listed leave
                    // the selection.
                    std::erase_if(selected_, [&](const std::string& id) {
                        return std::none_of(items_.begin(), items_.end(), [&](const CacheItem& item) { return item.id == id; });
                    });
                    rebuildList();
                }
                refresh();
            });
    }
}

DevCacheCleanerView::~DevCacheCleanerView() {
    // Gone while shown counts as leaving: a running deep search stops.
    if (appeared_) app_.devCache().cancelDevCleanupScan();
}

void DevCacheCleanerView::setConfirm(Confirm confirm) {
    confirm_ = std::move(confirm);
}

void DevCacheCleanerView::setList(std::vector<CacheItem> items) {
    // Every list change goes through here, so DevCacheState holds the same list the screen shows.
    items_ = std::move(items);
    app_.devCache().setListedItems(items_);
}

void DevCacheCleanerView::setItems(std::vector<CacheItem> items) {
    setList(std::move(items));
    // A full replacement: the empty-state reason and the selection reset too.
    foundNothing_ = 0;
    selected_.clear();
    rebuildList();
    refresh();
}

// ---- Scans -------------------------------------------------------------------------------------

void DevCacheCleanerView::scan(bool deep) {
    // Clears the last scan's messages and shows the busy header before the scan starts.
    statusText_.clear();
    errorMessage_.reset();
    deepScan_ = deep;
    isScanning_ = true;
    refresh();
    auto done = [this](std::vector<CacheItem> result) { applyScanResult(result); };
    // Both scans report through done, which hands the result to the gone-folder check.
    if (deep) app_.devCache().deepScanBuildDirs(this, std::move(done));
    else app_.devCache().scanDevCaches(this, std::move(done));
}

void DevCacheCleanerView::applyScanResult(const std::vector<CacheItem>& result) {
    // The search may have run alongside a move: its folders are checked on a thread of its own
    // before the list takes them; the screen says it searches until then.
    scanChecks_->startDetached<std::set<std::string>>(
        [candidates = DevCacheState::merge(items_, result, {})](const RunControl&) { return DevCacheState::goneFolders(candidates); },
        [this, result](std::set<std::string> gone) { finishScan(result, gone); });
}

void DevCacheCleanerView::finishScan(const std::vector<CacheItem>& result, const std::set<std::string>& gone) {
    setList(DevCacheState::merge(items_, result, gone));
    // A cancelled deep search found nothing because it was stopped, not because nothing is there.
    if (!deepScan_ || !app_.devCache().devCleanupCancelFlag()->get()) foundNothing_ = items_.empty() ? (deepScan_ ? 2 : 1) : 0;
    // A home that could not be read is said to be so, never taken for one without caches.
    searchFailure_ = QFile::decodeName(QByteArray::fromStdString(app_.devCache().lastFailure()));
    if (!searchFailure_.isEmpty()) {
        // A failure overrides the code: 3 when nothing is listed, 0 otherwise, with the reason on
        // the red error line.
        foundNothing_ = items_.empty() ? 3 : 0;
        errorMessage_ = searchFailure_;
        errorLabel_->setToolTip(VerbatimText::forToolTip(searchFailure_));
    }
    // The list may have changed under any selection, so the selection starts empty after a scan.
    selected_.clear();
    // What the list holds now; the count text beside it follows the selection.
    const auto n = int64_t(items_.size());
    // For example, three items give "Scan done: 3 locations, " followed by their total size.
    statusText_ = QStringLiteral("Scan done: ") + countOf(n) + (n == 1 ? QStringLiteral(" location, ") : QStringLiteral(" locations, ")) +
                  bytesText(totalBytes());
    deepScan_ = false;
    isScanning_ = false;
    rebuildList();
    refresh();
}

std::vector<DevCacheCleaner::CacheItem> DevCacheCleanerView::merge(const std::vector<CacheItem>& result) const {
    return DevCacheState::merge(items_, result);
}

int64_t DevCacheCleanerView::totalBytes() const {
    int64_t sum = 0;
    for (const CacheItem& item : items_) sum += item.bytes;
    return sum;
}

int64_t DevCacheCleanerView::selectedBytes() const {
    // Sums sizes over listed items only, so a selected id that is no longer listed adds nothing;
    // an empty list gives 0.
    int64_t sum = 0;
    for (const CacheItem& item : items_)
        if (selected_.count(item.id)) sum += item.bytes;
    return sum;
}

// ---- Bindings ----------------------------------------------------------------------------------

bool DevCacheCleanerView::bloatFilter(const std::string& key) const {
    const auto& filters = app_.bloatFilters();
    const auto it = filters.find(key);
    // A filter with no stored entry counts as shown.
    return it == filters.end() ? true : it->second;
}

void DevCacheCleanerView::setBloatFilter(const std::string& key, bool shown) {
    // Skips the write only if the value matches and the key is stored, so a default true is still
    // written down as an explicit entry.
    if (bloatFilter(key) == shown && app_.bloatFilters().count(key)) return;
    auto filters = app_.bloatFilters();
    filters[key] = shown;
    app_.setBloatFilters(std::move(filters));
}

bool DevCacheCleanerView::isSelected(const CacheItem& item) const {
    return selected_.count(item.id) > 0;
}

void DevCacheCleanerView::setSelected(const CacheItem& item, bool selected) {
    if (selected) selected_.insert(item.id);
    else selected_.erase(item.id);
    // Each toggle refreshes, so the count, the buttons and the checkboxes follow at once.
    refresh();
}

QString DevCacheCleanerView::itemMeta(const CacheItem& item) {
    QString meta = QString::fromStdString(item.formattedItems());
    if (item.lastModified) {
        // The date is shown in local time with the locale's month names, in the pattern "MMM d,
        // yyyy".
        const QDate date = QDateTime::fromSecsSinceEpoch(*item.lastModified).date();
        meta += QStringLiteral(" · Used ") + QLocale().toString(date, QStringLiteral("MMM d, yyyy"));
    }
    return meta;
}

// ---- The summary bar and the move --------------------------------------------------------------

QString DevCacheCleanerView::countText() const {
    // With nothing selected it counts the whole list; otherwise it counts what the selection
    // frees.
    if (selected_.empty()) {
        const auto n = int64_t(items_.size());
        return tr("%1 cache location%2 · reclaimable %3")
            .arg(countOf(n), n == 1 ? QString() : QStringLiteral("s"), bytesText(totalBytes()));
    }
    // What moving the selected rows frees.
    const auto n = int64_t(selected_.size());
    return tr("Selected: %1 folder%2, %3 to free").arg(countOf(n), n == 1 ? QString() : QStringLiteral("s"), bytesText(selectedBytes()));
}

void DevCacheCleanerView::toggleSelectAll() {
    // Any selection clears it; with none, every listed item is selected.
    if (!selected_.empty()) {
        selected_.clear();
    } else {
        for (const CacheItem& item : items_) selected_.insert(item.id);
    }
    refresh();
}

QString DevCacheCleanerView::confirmationTitle() const {
    const auto n = int64_t(selected_.size());
    return tr("Move %1 item%2 to Trash?").arg(countOf(n), n == 1 ? QString() : QStringLiteral("s"));
}

QString DevCacheCleanerView::confirmationMessage() const {
    return tr("%1 will be recoverable from the Trash.").arg(bytesText(selectedBytes()));
}

void DevCacheCleanerView::requestTrash() {
    // Ignored with nothing selected, or while a scan or a move runs.
    if (selected_.empty() || isScanning_ || isTrashing_) return;
    QPointer<DevCacheCleanerView> self(this);
    const bool confirmed = confirm_ && confirm_(confirmationTitle(), confirmationMessage());
    // The dialog runs its own event loop: the screen may be gone by now.
    if (!self || !confirmed) return;
    performTrash();
}

void DevCacheCleanerView::performTrash() {
    // Collects in list order. Selected ids that are no longer listed are skipped, and with none
    // left it returns without changing any state.
    std::vector<CacheItem> items;
    for (const CacheItem& item : items_)
        if (selected_.count(item.id)) items.push_back(item);
    const size_t n = items.size();
    if (n == 0) return;
    // The move block replaces the trash button as soon as refresh() runs.
    isTrashing_ = true;
    trashProgress_ = 0;
    trashStatus_ = QStringLiteral("Moving ") + countOf(int64_t(n)) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                   QStringLiteral(" to Trash…");
    refresh();
    // trashInTurn calls back into this view for each step and once at the end.
    app_.devCache().trashInTurn(
        std::move(items), this, [this](size_t done, size_t total) { moveProgressed(done, total); },
        [this](const std::vector<CacheItem>& tried, const std::vector<DevCacheCleaner::TrashResult>& results) {
            finishMove(tried, results);
        });
}

void DevCacheCleanerView::moveProgressed(size_t done, size_t total) {
    // max(total, 1) avoids dividing by zero; 3 done of 4 gives 0.75.
    trashProgress_ = double(done) / double(std::max<size_t>(total, 1));
    trashStatus_ = QStringLiteral("Moving ") + countOf(int64_t(done)) + QStringLiteral(" of ") + countOf(int64_t(total)) +
                   QStringLiteral(" to Trash…");
    refresh();
}

void DevCacheCleanerView::finishMove(const std::vector<CacheItem>& tried, const std::vector<DevCacheCleaner::TrashResult>& results) {
    // outcome splits the tried items into moved ids and failures with their reasons.
    const DevCacheState::MoveOutcome outcome = DevCacheState::outcome(tried, results);
    const std::set<std::string>& moved = outcome.moved;
    QStringList failures;  // "node_modules: why", one per folder left in place
    for (const auto& failure : outcome.failures)
        failures << DisplayName::of(failure.name) + QStringLiteral(": ") +
                        QString::fromStdString(failure.reason);
    const auto m = int64_t(moved.size());
    std::vector<CacheItem> left = items_;
    // Only moved items leave the list; the ones that failed stay listed.
    std::erase_if(left, [&](const CacheItem& item) { return moved.count(item.id) > 0; });
    setList(std::move(left));
    foundNothing_ = 0;
    selected_.clear();
    isTrashing_ = false;
    // Every folder left in place says why: the first on the error line, all of them in its tip.
    QString why;
    if (!failures.isEmpty()) {
        // For example, three failures give the first reason followed by " (and 2 more).".
        why = failures.front() + (failures.size() > 1 ? tr(" (and %1 more)").arg(failures.size() - 1) : QString()) +
              QStringLiteral(".");
    }
    // The tooltip lists every failure, one per line, and is empty when there were none.
    errorLabel_->setToolTip(VerbatimText::forToolTip(failures.join(QLatin1Char('\n'))));
    if (m > 0) {
        // Failures are tried minus moved: 5 tried and 3 moved give "Moved 3 to Trash (2 failed)".
        const int64_t failed = int64_t(tried.size()) - m;
        statusText_ = QStringLiteral("Moved ") + countOf(m) + QStringLiteral(" to Trash") +
                      (failed == 0 ? QString() : QStringLiteral(" (") + countOf(failed) + QStringLiteral(" failed)"));
        if (why.isEmpty()) errorMessage_.reset();
        else errorMessage_ = why;
    } else {
        // Nothing moved, so there is no success line, only the error with the reason when there is
        // one.
        errorMessage_ = QStringLiteral("Nothing could be moved to Trash.") + (why.isEmpty() ? QString() : QStringLiteral(" ") + why);
        statusText_.clear();
    }
    rebuildList();
    refresh();
}

// ---- Showing it --------------------------------------------------------------------------------

void DevCacheCleanerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // the window came back, the screen did not appear anew
    appeared_ = true;
    // Starts a quick scan on appearing only when nothing is listed and nothing is running.
    if (items_.empty() && !isScanning_ && !isTrashing_) scan(false);
}

void DevCacheCleanerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding the whole window is not leaving the screen.
    if (event->spontaneous()) return;
    appeared_ = false;
    // Leaving the screen stops a running deep search.
    app_.devCache().cancelDevCleanupScan();
}

QWidget* DevCacheCleanerView::buildSectionHeader(DevCacheCleaner::Category category, int64_t bytes, QWidget* parent) {
    // The section header shows the category's icon and name, and its summed bytes at the right.
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("section:") + QString::fromStdString(category.rawValue()));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 14, 4);
    row->addWidget(new IconTitle(QString::fromStdString(category.systemImage()), QString::fromStdString(category.displayName()),
                                 Typography::font(Typography::Style::subheadline, Typography::Weight::semibold),
                                 TextLabel::Tone::secondary, header));
    row->addStretch(1);
    auto* sum = new TextLabel(bytesText(bytes), Typography::font(Typography::Style::caption, Typography::Weight::regular, true),
                              TextLabel::Tone::secondary, header);
    sum->setObjectName(QStringLiteral("sectionBytes"));
    row->addWidget(sum);
    return header;
}

void DevCacheCleanerView::rebuildList() {
    // Old widgets are hidden at once and deleted later by the event loop.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows_.clear();
    QWidget* panel = listLayout_->parentWidget();
    // Sections follow the allCases order and categories without items are skipped; rows keep the
    // order of items_.
    for (DevCacheCleaner::Category category : DevCacheCleaner::Category::allCases()) {
        int64_t bytes = 0;
        bool any = false;
        for (const CacheItem& item : items_)
            if (item.category == category) {
                bytes += item.bytes;
                any = true;
            }
        if (!any) continue;
        listLayout_->addWidget(buildSectionHeader(category, bytes, panel));
        for (const CacheItem& item : items_) {
            if (item.category != category) continue;
            auto* row = new DevCacheRow(item, AppState::displayPath(item.path), itemMeta(item), panel);
            const std::string id = item.id;
            // The id is captured rather than the item and looked up on each toggle, so the current
            // listed copy is used; an id no longer listed does nothing.
            connect(row, &DevCacheRow::toggled, this, [this, id](bool on) {
                for (const CacheItem& listed : items_)
                    if (listed.id == id) setSelected(listed, on);
            });
            listLayout_->addWidget(row);
            rows_.push_back(row);
        }
    }
}

void DevCacheCleanerView::refresh() {
    scanningBlock_->setVisible(isScanning_);
    scanningText_->setText(deepScan_ ? tr("Deep scanning home…") : tr("Scanning caches…"));
    cancelButton_->setVisible(isScanning_ && deepScan_);
    scanButton_->setVisible(!isScanning_);
    scanButton_->setText(items_.empty() ? tr("Scan caches") : tr("Rescan"));
    deepButton_->setVisible(!isScanning_);

    for (auto& [key, box] : bloatBoxes_) {
        const QSignalBlocker block(box);
        box->setChecked(bloatFilter(key));
    }

    // During a scan the list page shows even when nothing is listed.
    pages()->setCurrentWidget(items_.empty() && !isScanning_ ? emptyState_ : listState_);
    // The introduction until a search has found nothing; then what was looked for.
    const QString emptyTitle = foundNothing_ == 0   ? tr("Reclaim space from developer caches")
                               : foundNothing_ == 3 ? tr("Your home folder could not be searched")
                                                    : tr("No developer caches found");
    const QString emptyText =
        foundNothing_ == 3   ? searchFailure_
        : foundNothing_ == 0 ? tr("Finds ccache and clangd caches, npm/Gradle/Maven caches, go/Cargo/pip caches, and build "
                                "folders like node_modules and target. Items are moved to the Trash — nothing is ever "
                                "deleted in the background.")
        : foundNothing_ == 1 ? tr("None of the well-known cache folders is in your home or cache folder. “Deep scan home” "
                                  "also looks for build folders like node_modules and target.")
                             : tr("The deep scan found no build folders like node_modules or target in your home.");
    // Texts are set only when they change, and the wrap width is applied again after the new text.
    if (emptyText_->text() != emptyText || emptyTitle_->text() != emptyTitle) {
        emptyTitle_->setText(emptyTitle);
        emptyText_->setText(emptyText);
        emptyText_->setWrapWidth(460);
    }
    countLabel_->setText(countText());
    // Secondary tone while a selection exists.
    countLabel_->setTone(selected_.empty() ? TextLabel::Tone::primary : TextLabel::Tone::secondary);
    selectButton_->setVisible(!items_.empty());
    selectButton_->setText(selected_.empty() ? tr("Select largest") : tr("Clear selection"));
    // Select and clear are disabled while a scan or a move runs.
    selectButton_->setEnabled(!isScanning_ && !isTrashing_);
    errorLabel_->setVisible(errorMessage_.has_value());
    errorLabel_->setText(errorMessage_.value_or(QString()));
    statusLabel_->setVisible(!statusText_.isEmpty());
    statusLabel_->setText(statusText_);
    moveBlock_->setVisible(isTrashing_);
    moveBar_->setFraction(trashProgress_);
    moveText_->setText(trashStatus_);
    // Hidden during a move and while nothing is selected.
    trashButton_->setVisible(!isTrashing_ && !selected_.empty());
    trashButton_->setText(tr("Trash %1").arg(countOf(int64_t(selected_.size()))));
    trashButton_->setEnabled(!isScanning_);
    // Each row's check mark follows selected_, including after select-all or clear.
    for (DevCacheRow* row : rows_) row->setChecked(selected_.count(row->id()) > 0);
    // Emitted after every refresh, whatever changed.
    emit changed();
}

}  // namespace kestrova
