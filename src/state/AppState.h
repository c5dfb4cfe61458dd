#pragma once

#include "core/monitor/SystemMonitor.h"
#include "core/scan/ScanProgress.h"
#include "core/scan/ScanTree.h"
#include "platform/SettingsStore.h"
#include "platform/Trash.h"
#include "state/AccentChoice.h"
#include "state/AppPalette.h"
#include "state/AppSection.h"
#include "state/AppTheme.h"
#include "state/LatestReport.h"
#include "state/LockedFlag.h"
#include "state/NodeRef.h"
#include "state/ReadingRun.h"
#include "state/RunSlot.h"
#include "state/SizeMode.h"
#include "state/StagedMove.h"
#include "state/StagingRule.h"
#include "state/ToolHost.h"
#include "state/ViewSettings.h"
#include "state/VisualizerType.h"
#include "state/devcache/DevCacheState.h"
#include "state/duplicates/DuplicatesState.h"
#include "state/quickwins/QuickWinsState.h"
#include "state/uninstaller/UninstallerState.h"
#include "state/foldersearch/FolderSearchState.h"
#include "state/screenshots/ScreenshotsState.h"
#include "state/snapshots/SnapshotsState.h"
#include "state/tags/TagsState.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

struct ScanOutcome;

// The application's one model object. It lives on the GUI thread; every field that views read
// has a change signal, emitted on every assignment (also of an equal value). Background work
// runs on its thread pool and comes back through queued calls; results of stale runs are dropped.
// Each tool subsystem keeps its runs and results in a state class of its own, owned here and
// given only the ToolHost side of this class.
class AppState : public ToolHost {
    Q_OBJECT

public:
    // What tests and the shell may set up differently from a normal start.
    struct Options {
        QString settingsPath = SettingsStore::defaultPath();
        int flashMilliseconds = 2600;
    };
    // Asks the user for a folder to scan; nothing when the user cancels.
    using FolderChooser = std::function<std::optional<std::string>()>;

    explicit AppState(QObject* parent = nullptr);
    explicit AppState(Options options, QObject* parent = nullptr);
    ~AppState() override;

    // Tells every run to stop, its result no longer wanted, and waits for none of them: one
    // waiting on a mount whose server went away may never return.
    void stopEveryRun();
    // Waits, three quarters of a second at most, for the changed settings to reach the file,
    // and tells of none of them: for the end of a process that does not destroy the state. A
    // write that takes longer waits on a folder that stopped answering, and quitting ends all
    // the same.
    void finishSettingsWrites();

    // ---- The scan ------------------------------------------------------------------------
    // The root of the last finished scan; null before it and while a scan runs.
    FileNode* rootNode() const override { return rootNode_; }
    // The tree the root belongs to; views and runs that keep nodes hold on to it.
    const std::shared_ptr<ScanTree>& scanTree() const override { return tree_; }
    // True from a scan's start until its outcome is applied.
    bool isScanning() const { return isScanning_; }
    // The last progress of the running scan; after success the finished tree's totals.
    const std::optional<ScanProgress>& progress() const { return progress_; }
    // The last scan failure's text; cleared when a scan starts.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);
    // True while a finished scan is held.
    bool hasScan() const { return rootNode_ != nullptr; }
    // Every node of the current tree by id (ids are dense, so this is a table); empty without a scan.
    const std::vector<FileNode*>& nodesByID() const { return nodesByID_; }
    // The node with the id, or null.
    FileNode* node(int64_t id) const;
    // Capacity of the volume that holds the home folder.
    const DriveSample& driveStat() const { return driveStat_; }

    // Lets the user choose a folder (through the chooser the shell installs) and scans it.
    void pickFolder();
    void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
    // Switches to Analysis and scans the home folder.
    void scanHome();
    // Switches to Analysis and scans the whole file system.
    void scanFullMac();
    // Scans the current root again; nothing without a root.
    void rescan() override;
    // Starts a scan of the folder unless one is running.
    void startScan(const std::string& path);
    // Asks the running scan to stop and gives the window back at once: the scan ends silently,
    // and whatever it still hands back is dropped.
    void cancelScan();
    // Samples the drive usage in the background into driveStat.
    void refreshDriveUsage();

    // The user's home folder.
    static std::string homePath();
    // How views show a name or a location (DisplayName::of).
    static QString displayPath(std::string_view path);
    // What views say of a folder that is a mount the scan did not enter; empty for any other node.
    static QString notScannedNote(const FileNode& node);

    // ---- Navigation ----------------------------------------------------------------------
    FileNode* selectedNode() const { return selectedNode_; }
    AppSection section() const { return section_; }
    void setSection(AppSection section);
    AppSection sectionBeforeSettings() const { return sectionBeforeSettings_; }
    VisualizerType visualizer() const { return visualizer_; }
    void setVisualizer(VisualizerType visualizer);
    // The node the visualisations are drilled into.
    FileNode* focusNode() const { return focusNode_; }

    // Selects the node (null clears the selection).
    void select(FileNode* node);
    // Drills into the node and selects it.
    void focus(FileNode* node);
    // Moves the focus one level up (to the root when there is no parent) and clears the selection.
    void focusUp();
    // Shows the item in the file manager; a banner says so when no file manager answers.
    void revealInFinder(const FileNode& node);
    // Opens the item with its default application; a banner says so when nothing opens it.
    void openInApp(const FileNode& node);
    // Switches to Settings, remembering where the user came from.
    void openSettings();
    // Returns from Settings (to Analysis when Settings is not shown).
    void closeSettings();

    // ---- Staging and the Trash -----------------------------------------------------------
    // The staged items in staging order.
    const std::vector<NodeRef>& stagedNodes() const override { return stagedNodes_; }
    bool isTrashingStaged() const { return isTrashingStaged_; }
    double trashProgress() const { return trashProgress_; }
    const std::optional<QString>& trashStatus() const { return trashStatus_; }
    // True when the last run's final text tells of items that stayed (set before that text).
    bool trashStatusIsFailure() const { return trashStatusIsFailure_; }

    // Stages or unstages the selection; not the root. An item staging refuses is refused with
    // a banner that says why.
    void stageSelection();
    // Stages a node of the current tree, or unstages it when it is staged.
    void toggleStaged(FileNode* node);
    // The same for a node of any tree (a staged quick win's own one-node tree). An item that
    // stagingRefusal() refuses is not staged; a banner says why.
    void toggleStaged(const NodeRef& node) override;
    // Stages an item a tool found outside the scan, judged against the home places the tool's
    // run read, unless it is refused as toggleStaged() refuses.
    void stageFoundItem(const NodeRef& node, const Trash::HomePlaces& home) override;
    // Clears the node's mark and removes every entry with its id.
    void unstage(FileNode* node);
    void stageNodes(const std::vector<NodeRef>& nodes) override;
    void unstageNodes(const std::vector<FileNode*>& nodes) override;
    // What moving everything staged frees: the bytes the items take on disk, the basis on which
    // the Duplicates and Quick wins screens count what they offer, so that staging what a screen
    // offers stages the figure it showed. An item inside another staged one counts once.
    int64_t stagedSpace() const;
    // Moves every staged item to the Trash in the background, then scans the root again. An
    // item inside another staged item that moved goes with it and counts as moved. Every item
    // that stays is named with its reason and stays staged. Ignored
    // while a move is already running.
    void sendStagedToTrash();
    // True for a path (raw bytes) that may never be staged or moved to the Trash: the file-system
    // root, the home folder and every folder that contains it. Makes status calls: for a worker
    // thread, never for the window's.
    static bool isProtectedPath(const std::string& path);
    // The same for an item of the current scan (its root included), judged from what the scan
    // read (its root with links resolved, the home folder, the item's identity) without any
    // status call; empty for any other item. The move to the Trash checks again on the disk.
    std::optional<bool> isProtectedAsScanned(const FileNode& node) const;
    // Why the item may not be staged, as a sentence for a banner or a tooltip; nothing when it
    // may. The one rule of every way to stage, decided from what the scan read (an item a tool
    // found outside the scan: from the home places the last scan read) with no file-system call,
    // so that no click waits on a mount that stopped answering: a network or FUSE mount the scan
    // passed over is refused (a mount point never moves to the Trash), and so are the home folder
    // and every folder that contains it.
    std::optional<QString> stagingRefusal(const NodeRef& node) const;
    // Whether the inspector, Stage Selection and the item menus offer staging an item of the
    // current scan: never its root (what is being looked at), nor an item stagingRefusal() refuses.
    bool offersStaging(const FileNode& node) const;

    // ---- Tool subsystems -----------------------------------------------------------------
    // The duplicate search and the keeper choices.
    DuplicatesState& duplicates() const { return *duplicates_; }
    // The quick wins: their detection and their staging.
    QuickWinsState& quickWins() const { return *quickWins_; }
    // The installed applications, the uninstall queue and its run.
    UninstallerState& uninstaller() const { return *uninstaller_; }
    // The developer-cache searches of the home folder.
    DevCacheState& devCache() const { return *devCache_; }
    // The folder search's per-scan names.
    FolderSearchState& folderSearch() const { return *folderSearch_; }
    // The saved scan snapshots and their runs.
    SnapshotsState& snapshots() const { return *snapshots_; }
    // The screenshot scans and renames.
    ScreenshotsState& screenshots() const { return *screenshots_; }
    // The user's tag rules and the runs that apply them to the scan.
    TagsState& tags() const { return *tags_; }

    // ---- Settings and the banner ---------------------------------------------------------
    AppTheme theme() const { return viewSettings_.theme; }
    void setTheme(AppTheme theme);
    AccentChoice accent() const { return viewSettings_.accent; }
    void setAccent(AccentChoice accent);
    AppPalette palette() const { return viewSettings_.palette; }
    void setPalette(AppPalette palette);
    SizeMode sizeMode() const { return viewSettings_.sizeMode; }
    void setSizeMode(SizeMode mode);
    bool inspectorVisible() const { return viewSettings_.inspectorVisible; }
    void setInspectorVisible(bool visible);
    // Bloat category key to shown (true) or hidden (false).
    const std::map<std::string, bool>& bloatFilters() const { return viewSettings_.bloatFilters; }
    void setBloatFilters(std::map<std::string, bool> filters);
    // Every bloat category, shown.
    static std::map<std::string, bool> defaultBloatFilters();
    // The hidden categories.
    std::set<std::string, std::less<>> disabledBloat() const override;
    // Changes whenever the hidden categories, the root or the focus change; part of layout keys.
    QString disabledBloatKey() const;

    // The banner's text; nothing when no banner shows.
    const std::optional<QString>& flashMessage() const { return flashMessage_; }
    // True when the banner tells of a failure (shown with a warning mark, not a success check).
    bool flashIsFailure() const { return flashIsFailure_; }
    // Shows a banner that hides itself after 2.6 s; a newer message replaces it at once.
    void flash(const QString& message) override;
    // The same for a failure: the banner takes the failure look and stays long enough to read
    // its reason (three to eight times as long, by its length) unless clicked away.
    void flashFailure(const QString& message) override;
    // How long the current banner stays after its last message, in milliseconds.
    int flashDuration() const { return flashTimer_.interval(); }
    // Hides the banner at once.
    void dismissFlash();

signals:
    void rootNodeChanged();
    void isScanningChanged();
    void progressChanged();
    void errorMessageChanged();
    void nodesByIDChanged();
    void driveStatChanged();
    void selectedNodeChanged();
    void sectionChanged();
    void sectionBeforeSettingsChanged();
    void visualizerChanged();
    void focusNodeChanged();
    void stagedNodesChanged();
    void isTrashingStagedChanged();
    void trashProgressChanged();
    void trashStatusChanged();
    void themeChanged();
    void accentChanged();
    void paletteChanged();
    void sizeModeChanged();
    void inspectorVisibleChanged();
    void bloatFiltersChanged();
    void flashMessageChanged();

private:
    void loadSettings();
    // Stores a setting and has it written in the background.
    void persist(const QString& key, const QVariant& value) override;
    // A write of the settings ended: a banner says when the file was moved aside or could not
    // be written.
    void settingsWritten(bool saved);
    SettingsStore& settings() override { return settings_; }
    void applyScanOutcome(ScanOutcome outcome);
    void setRootNode(FileNode* node);
    void setIsScanning(bool value);
    void setProgress(std::optional<ScanProgress> value);
    // Shows the progress the running scan left since the last look, if the slot is free.
    void takeScanProgress();
    void setNodesByID(std::vector<FileNode*> value);
    void setDriveStat(DriveSample value);
    void setSelectedNode(FileNode* node);
    void setFocusNode(FileNode* node);
    void setSectionBeforeSettings(AppSection section);
    void setStagedNodes(std::vector<NodeRef> nodes);
    void setIsTrashingStaged(bool value);
    void setTrashProgress(double value);
    void setTrashStatus(std::optional<QString> value);
    void setFlashMessage(std::optional<QString> value);
    QThreadPool& pool() override { return pool_; }
    // The staging rule over the current scan and what was read with it.
    StagingRule stagingRule() const;
    // Stages the node, or says with a banner why not.
    void stageUnlessRefused(const NodeRef& node, const Trash::HomePlaces& foundHome);

    Options options_;
    SettingsStore settings_;
    QThreadPool pool_;

    // scan
    std::shared_ptr<ScanTree> tree_;
    // Read with the scan, for judging its items' protection: its root without links, the home.
    std::optional<std::string> resolvedRoot_;
    Trash::HomePlaces homePlaces_;
    FileNode* rootNode_ = nullptr;
    bool isScanning_ = false;
    std::optional<ScanProgress> progress_;
    std::optional<QString> errorMessage_;
    std::vector<FileNode*> nodesByID_;
    DriveSample driveStat_;
    std::string scanPath_;  // of the running scan
    // Started with a scan: when it fires before any folder was reported, the scan still waits on
    // its root, and the progress names it.
    QTimer stallTimer_;
    static constexpr int kStallMilliseconds = 1000;
    // The running scan's progress, taken from its slot as often as the scan reports.
    std::shared_ptr<LatestReport<ScanProgress>> scanProgress_;
    QTimer progressTimer_;
    ReadingRun scanRun_;
    RunSlot driveRun_;
    FolderChooser folderChooser_;

    // navigation
    FileNode* selectedNode_ = nullptr;
    AppSection section_ = AppSection::analysis;
    AppSection sectionBeforeSettings_ = AppSection::analysis;
    VisualizerType visualizer_ = VisualizerType::treemap;
    FileNode* focusNode_ = nullptr;

    // staging
    std::vector<NodeRef> stagedNodes_;
    bool isTrashingStaged_ = false;
    double trashProgress_ = 0;
    std::optional<QString> trashStatus_;
    bool trashStatusIsFailure_ = false;
    RunSlot trashRun_;
    // Set when the state goes: a move still running waits for no further item.
    std::shared_ptr<LockedFlag> moveStop_ = std::make_shared<LockedFlag>();
    // The mounts a move left behind still waits on; no later move starts a thread there.
    std::shared_ptr<StagedMove::StuckMounts> stuckMounts_ = std::make_shared<StagedMove::StuckMounts>();
    // The items the last move left where they were, staged again once the scan that follows the
    // move has ended: that scan's node at the same path, while it is still the same item.
    std::vector<StagedMove::Stayed> stayedAfterMove_;
    void restageStayedItems();

    // settings and banner
    ViewSettings viewSettings_;
    bool saveFailureShown_ = false;
    // How long a failure's banner stays: long enough to read its reason.
    int failureMilliseconds(const QString& message) const;

    std::optional<QString> flashMessage_;
    bool flashIsFailure_ = false;
    QTimer flashTimer_;

    // Tool subsystems: declared after the pool, so they go before it.
    std::unique_ptr<DuplicatesState> duplicates_ = std::make_unique<DuplicatesState>(*this);
    std::unique_ptr<QuickWinsState> quickWins_ = std::make_unique<QuickWinsState>(*this);
    std::unique_ptr<UninstallerState> uninstaller_ = std::make_unique<UninstallerState>(*this);
    std::unique_ptr<DevCacheState> devCache_ = std::make_unique<DevCacheState>(*this);
    std::unique_ptr<FolderSearchState> folderSearch_ = std::make_unique<FolderSearchState>(*this);
    std::unique_ptr<SnapshotsState> snapshots_ = std::make_unique<SnapshotsState>(*this);
    std::unique_ptr<ScreenshotsState> screenshots_ = std::make_unique<ScreenshotsState>(*this);
    std::unique_ptr<TagsState> tags_ = std::make_unique<TagsState>(*this);
};

}  // namespace kestrova
