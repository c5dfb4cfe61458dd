#include "state/AppState.h"

#include "core/scan/DiskScanner.h"
#include "platform/FreedMemory.h"
#include "platform/SystemPaths.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"
#include "state/BackgroundRelease.h"
#include "state/DisplayName.h"
#include "state/NodeColors.h"
#include "state/ScanOutcome.h"
#include "state/StagedMove.h"

#include <QStringList>
#include <algorithm>

namespace kestrova {

AppState::AppState(QObject* parent) : AppState(Options{}, parent) {}

AppState::AppState(Options options, QObject* parent)
    : ToolHost(parent),
      options_(std::move(options)),
      settings_(options_.settingsPath),
      scanRun_(QString(), this),
      driveRun_(this, &pool_),
      trashRun_(this, &pool_) {
    pool_.setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
    // Layouts and searches of millions of items free tens of megabytes at a time on worker
    // threads; that memory goes back to the system rather than staying with the process.
    FreedMemory::returnAsFreed();
    // A scan whose root has not answered yet (a mount whose server went away) says so by its path.
    stallTimer_.setSingleShot(true);
    stallTimer_.setInterval(kStallMilliseconds);
    connect(&stallTimer_, &QTimer::timeout, this, [this] {
        takeScanProgress();
        if (!isScanning_ || (progress_ && !progress_->currentPath.empty())) return;
        ScanProgress waiting = progress_.value_or(ScanProgress{});
        waiting.currentPath = scanPath_;
        setProgress(waiting);
    });
    // A scan that waits on one cancelled on its mount, which no longer answers, names its folder.
    connect(&scanRun_, &ReadingRun::waitingChanged, this, [this] {
        if (!isScanning_ || !scanRun_.isWaiting()) return;
        ScanProgress waiting;
        waiting.currentPath = scanPath_;
        setProgress(waiting);
    });
    progressTimer_.setInterval(int(DiskScanner::kReportInterval * 1000));
    connect(&progressTimer_, &QTimer::timeout, this, &AppState::takeScanProgress);
    flashTimer_.setSingleShot(true);
    connect(&flashTimer_, &QTimer::timeout, this, [this] { setFlashMessage(std::nullopt); });
    loadSettings();
    // A change is written on the store's own thread: a settings folder that does not answer
    // never holds up the window.
    settings_.writeInBackground([this](bool saved) { settingsWritten(saved); });
    tags_->loadTagRules();
    refreshDriveUsage();
}

AppState::~AppState() {
    // A running scan stops within a few hundred entries (one waiting on a folder that does not
    // answer is left to itself and posts nothing); everything else finishes on its own.
    stopEveryRun();
    pool_.waitForDone();
}

void AppState::stopEveryRun() {
    scanRun_.stop();
    moveStop_->set(true);
    emit shuttingDown();
}

// ---- The scan ----------------------------------------------------------------------------

void AppState::setErrorMessage(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

FileNode* AppState::node(int64_t id) const {
    return id >= 0 && size_t(id) < nodesByID_.size() ? nodesByID_[size_t(id)] : nullptr;
}

void AppState::pickFolder() {
    if (!folderChooser_) return;
    if (auto chosen = folderChooser_()) {
        setSection(AppSection::analysis);
        startScan(*chosen);
    }
}

void AppState::scanHome() {
    setSection(AppSection::analysis);
    startScan(homePath());
}

void AppState::scanFullMac() {
    setSection(AppSection::analysis);
    startScan("/");
}

void AppState::rescan() {
    if (rootNode_) startScan(rootNode_->path());
}

void AppState::startScan(const std::string& path) {
    if (isScanning_) return;
    setIsScanning(true);
    setProgress(ScanProgress{});
    setErrorMessage(std::nullopt);
    setRootNode(nullptr);
    setSelectedNode(nullptr);
    setFocusNode(nullptr);
    setStagedNodes({});
    stayedAfterMove_.clear();
    setNodesByID({});
    emit scanStarted();
    // The old tree goes on a pool thread: freeing millions of nodes would freeze the window.
    releaseInBackground(std::move(tree_));

    scanPath_ = path;
    // Each scan leaves its progress in a slot of its own, so that a cancelled one still running
    // reports to nobody.
    scanProgress_ = std::make_shared<LatestReport<ScanProgress>>();
    std::function<ScanOutcome(const ReadingControl&)> work = [slot = scanProgress_, path](const ReadingControl& run) {
        return ScanOutcome::read(path, run, [slot](const ScanProgress& p) { slot->put(p); });
    };
    // On a thread of its own: a scan inside a mount that stopped answering waits there, maybe for
    // ever, and must keep neither a pool thread nor the window. A scan on a mount where the last,
    // cancelled, scan still waits starts no second thread there: it waits for that one, and says
    // which folder it waits on.
    scanRun_.start<ScanOutcome>(path, std::move(work), [this](ScanOutcome o) { applyScanOutcome(std::move(o)); });
    stallTimer_.start();
    progressTimer_.start();
}

void AppState::applyScanOutcome(ScanOutcome outcome) {
    stallTimer_.stop();
    progressTimer_.stop();
    setIsScanning(false);
    if (outcome.error) {
        restageStayedItems();
        if (*outcome.error != DiskScanError::cancelledMessage)
            setErrorMessage(QString::fromUtf8(outcome.error->data(), qsizetype(outcome.error->size())));
        return;
    }
    FileNode* root = outcome.tree->root();
    ScanProgress totals;
    totals.filesScanned = root->fileCount();
    totals.directoriesScanned = root->directoryCount();
    totals.bytesSeen = root->scannedBytes();
    setProgress(totals);
    tree_ = std::move(outcome.tree);
    resolvedRoot_ = std::move(outcome.resolvedRoot);
    homePlaces_ = std::move(outcome.homePlaces);
    setRootNode(root);
    setSelectedNode(root);
    setFocusNode(root);
    setNodesByID(std::move(outcome.index));
    restageStayedItems();
    emit scanSucceeded(root);
    refreshDriveUsage();
    // The scan's threads freed their listing buffers, and the last tree is gone.
    FreedMemory::returnSoon();
}

void AppState::cancelScan() {
    if (!isScanning_) return;
    // The window is given back at once; the walk stops at its next look at its stop, or, waiting
    // on a folder that does not answer, whenever that answers, and its result is dropped.
    scanRun_.stop();
    stallTimer_.stop();
    progressTimer_.stop();
    setIsScanning(false);
    restageStayedItems();
}

void AppState::refreshDriveUsage() {
    // Not serialised: when two samples overlap, the one that finishes last wins.
    pool_.start([this] {
        DriveSample sample = SystemMonitor::driveUsage();
        QMetaObject::invokeMethod(this, [this, sample] { setDriveStat(sample); }, Qt::QueuedConnection);
    });
}

std::string AppState::homePath() {
    return SystemPaths::home();
}

QString AppState::displayPath(std::string_view path) {
    return DisplayName::of(path);
}

QString AppState::notScannedNote(const FileNode& node) {
    if (!node.isPassedOverMount()) return {};
    return QStringLiteral("Not scanned: a network or FUSE mount \u2014 scan it to include it");
}

// ---- Navigation --------------------------------------------------------------------------

void AppState::select(FileNode* node) {
    setSelectedNode(node);
}

void AppState::focus(FileNode* node) {
    setFocusNode(node);
    setSelectedNode(node);
}

void AppState::focusUp() {
    FileNode* next = focusNode_ && focusNode_->parent() ? focusNode_->parent() : rootNode_;
    setFocusNode(next);
    setSelectedNode(nullptr);
}

void AppState::revealInFinder(const FileNode& node) {
    if (!Workspace::revealInFileManager(node.path()))
        flashFailure(QStringLiteral("No file manager could show ") + displayPath(node.name()) + QLatin1Char('.'));
}

void AppState::openInApp(const FileNode& node) {
    if (!Workspace::openWithDefaultApplication(node.path()))
        flashFailure(QStringLiteral("No application could open ") + displayPath(node.name()) + QLatin1Char('.'));
}

void AppState::openSettings() {
    if (section_ != AppSection::settings) setSectionBeforeSettings(section_);
    setSection(AppSection::settings);
}

void AppState::closeSettings() {
    setSection(section_ == AppSection::settings ? sectionBeforeSettings_ : AppSection(AppSection::analysis));
}

// ---- Staging and the Trash ---------------------------------------------------------------

bool AppState::isProtectedPath(const std::string& path) {
    return Trash::isProtectedPath(path);
}

StagingRule AppState::stagingRule() const {
    return StagingRule(rootNode_, tree_, resolvedRoot_, homePlaces_);
}

std::optional<bool> AppState::isProtectedAsScanned(const FileNode& node) const {
    return stagingRule().isProtectedAsScanned(node);
}

std::optional<QString> AppState::stagingRefusal(const NodeRef& ref) const {
    return stagingRule().refusal(ref);
}

bool AppState::offersStaging(const FileNode& node) const {
    return stagingRule().offers(node);
}

void AppState::stageSelection() {
    if (!selectedNode_) return;
    if (rootNode_ && selectedNode_->id() == rootNode_->id()) return;
    toggleStaged(selectedNode_);
}

void AppState::toggleStaged(FileNode* node) {
    if (node) toggleStaged(NodeRef{tree_, node});
}

void AppState::toggleStaged(const NodeRef& ref) {
    if (!ref) return;
    if (ref->isStagedForTrash()) {
        unstage(ref.node);
        return;
    }
    stageUnlessRefused(ref, homePlaces_);
}

void AppState::stageFoundItem(const NodeRef& ref, const Trash::HomePlaces& home) {
    if (ref && !ref->isStagedForTrash()) stageUnlessRefused(ref, home);
}

void AppState::stageUnlessRefused(const NodeRef& ref, const Trash::HomePlaces& foundHome) {
    if (std::optional<QString> refusal = stagingRule().refusal(ref, foundHome)) {
        flashFailure(*refusal);
        return;
    }
    ref->setStagedForTrash(true);
    auto nodes = stagedNodes_;
    nodes.push_back(ref);
    setStagedNodes(std::move(nodes));
}

void AppState::unstage(FileNode* node) {
    if (node) unstageNodes({node});
}

void AppState::stageNodes(const std::vector<NodeRef>& refs) {
    auto nodes = stagedNodes_;
    for (const NodeRef& r : refs) {
        r->setStagedForTrash(true);
        nodes.push_back(r);
    }
    setStagedNodes(std::move(nodes));
}

void AppState::unstageNodes(const std::vector<FileNode*>& list) {
    auto nodes = stagedNodes_;
    for (FileNode* node : list) {
        node->setStagedForTrash(false);
        const int64_t id = node->id();
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [id](const NodeRef& r) { return r->id() == id; }),
                    nodes.end());
    }
    setStagedNodes(std::move(nodes));
}

int64_t AppState::stagedSpace() const {
    return StagedMove::spaceFreed(stagedNodes_);
}

void AppState::sendStagedToTrash() {
    // One run at a time: a second run started meanwhile would rescan while files still move. A
    // run waits for no mount longer than StagedMove::kAnswerMilliseconds.
    if (isTrashingStaged_) return;
    std::vector<StagedMove::Item> list;
    const StagingRule rule = stagingRule();
    for (const NodeRef& r : stagedNodes_) {
        const bool fromScan = tree_ && r.tree == tree_;
        list.push_back({r, r->path(), fromScan ? rule.resolvedPath(*r) : r->path(), fromScan});
    }
    const int64_t n = int64_t(list.size());
    setStagedNodes({});
    setIsTrashingStaged(true);
    trashStatusIsFailure_ = false;
    setTrashProgress(0);
    setTrashStatus(QStringLiteral("Moving ") + StagedMove::items(n) + QStringLiteral(" to Trash…"));

    std::function<StagedMove::Outcome(const RunControl&)> work = [this, list, n, stuck = stuckMounts_](const RunControl& run) {
        const double d = double(std::max<int64_t>(n, 1));
        return StagedMove::run(list, run, stuck, [this, &run, n, d](int64_t i) {
            run.post([this, i, n, d] {
                setTrashProgress(double(i + 1) / d);
                setTrashStatus(QStringLiteral("Moving %1 of %2 to Trash…").arg(i + 1).arg(n));
            });
        });
    };
    trashRun_.start<StagedMove::Outcome>(std::move(work), [this](StagedMove::Outcome outcome) {
        setIsTrashingStaged(false);
        const bool failed = !outcome.failures.empty();
        trashStatusIsFailure_ = failed;
        setTrashStatus(outcome.statusText());
        // The rescan takes the Cleanup screen away for its length; the banner keeps the outcome
        // in view meanwhile, and the screen shows it again when it comes back.
        if (failed) flashFailure(outcome.bannerText());
        else flash(outcome.statusText());
        // What stayed is staged again: once the scan that follows has read the disk again (the
        // list empties when a scan starts), or at once when no scan comes. An item whose mount
        // did not answer is staged again at once, on its own: that scan may wait on the mount.
        if (rootNode_) startScan(rootNode_->path());
        std::vector<NodeRef> unanswered;
        for (StagedMove::Stayed& item : outcome.stayed)
            if (item.unanswered) unanswered.push_back(item.fromScan ? StagedMove::ownItem(item.ref) : std::move(item.ref));
            else stayedAfterMove_.push_back(std::move(item));
        if (!unanswered.empty()) stageNodes(unanswered);
        if (!isScanning_) restageStayedItems();
    }, moveStop_);
}

void AppState::restageStayedItems() {
    std::vector<StagedMove::Stayed> stayed = std::move(stayedAfterMove_);
    stayedAfterMove_.clear();
    std::vector<NodeRef> refs = StagedMove::restaged(std::move(stayed), tree_, rootNode_);
    if (!refs.empty()) stageNodes(refs);
}

// ---- Settings and the banner -------------------------------------------------------------

void AppState::loadSettings() {
    viewSettings_ = ViewSettings::read(settings_);
    NodeColors::setActivePalette(viewSettings_.palette);
}

void AppState::setTheme(AppTheme theme) {
    viewSettings_.theme = theme;
    emit themeChanged();
    persist(ViewSettings::themeKey, theme.rawValue());
}

void AppState::setAccent(AccentChoice accent) {
    viewSettings_.accent = accent;
    emit accentChanged();
    persist(ViewSettings::accentKey, accent.rawValue());
}

void AppState::setPalette(AppPalette palette) {
    viewSettings_.palette = palette;
    emit paletteChanged();
    NodeColors::setActivePalette(palette);
    persist(ViewSettings::paletteKey, palette.rawValue());
}

void AppState::setSizeMode(SizeMode mode) {
    viewSettings_.sizeMode = mode;
    emit sizeModeChanged();
    persist(ViewSettings::sizeModeKey, mode.rawValue());
}

void AppState::setInspectorVisible(bool visible) {
    viewSettings_.inspectorVisible = visible;
    emit inspectorVisibleChanged();
    persist(ViewSettings::inspectorKey, visible);
}

void AppState::setBloatFilters(std::map<std::string, bool> filters) {
    viewSettings_.bloatFilters = std::move(filters);
    emit bloatFiltersChanged();
    persist(ViewSettings::bloatKey, ViewSettings::storedBloatFilters(viewSettings_.bloatFilters));
}

void AppState::finishSettingsWrites() {
    settings_.finishWrites(std::chrono::milliseconds(750));
}

void AppState::persist(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
}

void AppState::settingsWritten(bool saved) {
    if (std::optional<QString> aside = settings_.takeSetAside())
        flashFailure(QStringLiteral("The settings file could not be read. It was kept as ") + *aside +
              QStringLiteral(" and a new one was started."));
    if (saved) {
        saveFailureShown_ = false;
    } else if (!saveFailureShown_) {
        // Said once, not at every change, until a change is saved again.
        saveFailureShown_ = true;
        const QString reason = settings_.lastError();
        flashFailure(QStringLiteral("Settings could not be saved to ") + settings_.filePath() +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) +
                     QStringLiteral(". Changes last until you quit."));
    }
}

std::map<std::string, bool> AppState::defaultBloatFilters() {
    return ViewSettings::defaultBloatFilters();
}

std::set<std::string, std::less<>> AppState::disabledBloat() const {
    std::set<std::string, std::less<>> hidden;
    for (const auto& [key, shown] : viewSettings_.bloatFilters)
        if (!shown) hidden.insert(key);
    return hidden;
}

QString AppState::disabledBloatKey() const {
    QStringList keys;
    for (const auto& key : disabledBloat()) keys << QString::fromStdString(key);
    keys.sort();
    return keys.join(QLatin1Char('|')) + QLatin1Char('-') + QString::number(rootNode_ ? rootNode_->id() : 0) +
           QLatin1Char('-') + QString::number(focusNode_ ? focusNode_->id() : 0);
}

void AppState::flash(const QString& message) {
    flashTimer_.stop();
    flashIsFailure_ = false;  // set before the message, whose signal tells the banner of both
    setFlashMessage(message);
    flashTimer_.start(options_.flashMilliseconds);
}

void AppState::flashFailure(const QString& message) {
    flashTimer_.stop();
    flashIsFailure_ = true;
    setFlashMessage(message);
    flashTimer_.start(failureMilliseconds(message));
}

int AppState::failureMilliseconds(const QString& message) const {
    // A failure is read, not glanced at: three times as long as a confirmation, and more for a
    // long reason (a path, an error), up to eight times.
    const int64_t base = options_.flashMilliseconds;
    const int64_t reading = base * 3 + int64_t(message.size()) * base / 40;
    return int(std::min(reading, base * 8));
}

void AppState::dismissFlash() {
    flashTimer_.stop();
    setFlashMessage(std::nullopt);
}

// ---- Observed assignments: every one notifies, also of an equal value ----------------------

void AppState::setRootNode(FileNode* node) { rootNode_ = node; emit rootNodeChanged(); }
void AppState::setIsScanning(bool value) { isScanning_ = value; emit isScanningChanged(); }

void AppState::takeScanProgress() {
    // Progress left after the scan has ended never replaces its totals.
    if (!isScanning_ || !scanProgress_) return;
    if (auto progress = scanProgress_->tryTake()) setProgress(std::move(*progress));
}

void AppState::setProgress(std::optional<ScanProgress> value) { progress_ = std::move(value); emit progressChanged(); }
void AppState::setNodesByID(std::vector<FileNode*> value) { nodesByID_ = std::move(value); emit nodesByIDChanged(); }
void AppState::setDriveStat(DriveSample value) { driveStat_ = value; emit driveStatChanged(); }
void AppState::setSelectedNode(FileNode* node) { selectedNode_ = node; emit selectedNodeChanged(); }
void AppState::setFocusNode(FileNode* node) { focusNode_ = node; emit focusNodeChanged(); }
void AppState::setSection(AppSection section) { section_ = section; emit sectionChanged(); }
void AppState::setSectionBeforeSettings(AppSection section) { sectionBeforeSettings_ = section; emit sectionBeforeSettingsChanged(); }
void AppState::setVisualizer(VisualizerType visualizer) { visualizer_ = visualizer; emit visualizerChanged(); }
void AppState::setStagedNodes(std::vector<NodeRef> nodes) { stagedNodes_ = std::move(nodes); emit stagedNodesChanged(); }
void AppState::setIsTrashingStaged(bool value) { isTrashingStaged_ = value; emit isTrashingStagedChanged(); }
void AppState::setTrashProgress(double value) { trashProgress_ = value; emit trashProgressChanged(); }
void AppState::setTrashStatus(std::optional<QString> value) { trashStatus_ = std::move(value); emit trashStatusChanged(); }
void AppState::setFlashMessage(std::optional<QString> value) { flashMessage_ = std::move(value); emit flashMessageChanged(); }

}  // namespace kestrova
