/*
 * Holds the groups of the last duplicate search and an index from each path's node id to its
 * group, rebuilt whenever the groups change. A search runs through a ReadingRun worker that writes
 * progress into a LatestReport slot. A 50 ms timer on the GUI thread takes the latest fraction,
 * and the completion callback stops the timer and installs the groups. Keep operations work on
 * copies, staging or unstaging every hard-linked path of a copy together through the host. The
 * host's scan-start and scan-success signals clear results and start the automatic background
 * search.
 */
#include "state/duplicates/DuplicatesState.h"
#include "state/DisplayName.h"

#include <algorithm>

namespace kestrova {

namespace {

QString quotedName(const FileNode* node) {
    return QLatin1Char('"') + DisplayName::of(node->name()) + QLatin1Char('"');
}

// True for an empty list, whereas anyStaged below is false for one.
bool allStaged(const std::vector<const FileNode*>& links) {
    return std::all_of(links.begin(), links.end(), [](const FileNode* f) { return f->isStagedForTrash(); });
}

bool anyStaged(const std::vector<const FileNode*>& links) {
    return std::any_of(links.begin(), links.end(), [](const FileNode* f) { return f->isStagedForTrash(); });
}

}  // namespace

DuplicatesState::DuplicatesState(ToolHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      duplicateRun_(QStringLiteral("The stopped duplicate scan still waits on files that do not answer; "
                                   "this one starts when it ends.")) {
    // Any new scan clears the groups, since they point into the old tree's nodes.
    connect(&host_, &ToolHost::scanStarted, this, &DuplicatesState::clearDuplicates);
    connect(&host_, &ToolHost::scanSucceeded, this, &DuplicatesState::maybeAutoFindDuplicates);
    connect(&host_, &ToolHost::shuttingDown, this, [this] {
        if (duplicateSearchIsRunning_) stopDuplicateSearch();
    });
    // Flashes only on the change to waiting, not when the wait ends.
    connect(&duplicateRun_, &ReadingRun::waitingChanged, this, [this] {
        if (duplicateRun_.isWaiting()) host_.flash(duplicateRun_.waitingText());
    });
    progressTimer_.setInterval(kProgressMilliseconds);
    connect(&progressTimer_, &QTimer::timeout, this, &DuplicatesState::takeSearchProgress);
}

void DuplicatesState::clearDuplicates() {
    // Stops first, so that search is no longer running when the groups are cleared.
    if (duplicateSearchIsRunning_) stopDuplicateSearch();
    setDuplicateGroups({});
    setDuplicateSearchIsRunning(false);
    setDuplicateProgress(0);
}

void DuplicatesState::runDuplicateSearch(bool background) {
    FileNode* root = host_.rootNode();
    if (!root) return;
    // A second request is refused with a message rather than queued.
    if (duplicateSearchIsRunning_) {
        host_.flash(QStringLiteral("A duplicate scan is already running."));
        return;
    }
    setDuplicateSearchIsRunning(true);
    setDuplicateProgress(0);
    setDuplicateGroups({});

    auto tree = host_.scanTree();
    // Each search leaves its progress in a slot of its own, so that a stopped one still hashing
    // reports to nobody.
    searchProgress_ = std::make_shared<LatestReport<double>>();
    std::function<std::vector<DuplicateFinder::Group>(const ReadingControl&)> work = [slot = searchProgress_, root,
                                                                                     tree](const ReadingControl& run) {
        return DuplicateFinder::find(
            root, DuplicateFinder::kDefaultMinimumBytes,
            [slot, &run](double fraction) {
                // Fractions reported after a stop are dropped, even when the finder keeps calling
                // back.
                if (!run.isStopped()) slot->put(fraction);
            },
            run.stopTest(), tree->hardLinks(), nullptr, {}, run.threads());
    };
    // Hashing reads every candidate file: on a thread of its own, so that reads that never
    // answer hold up nothing but this search.
    duplicateRun_.start<std::vector<DuplicateFinder::Group>>(
        root->path(), std::move(work),
        [this](std::vector<DuplicateFinder::Group> groups) {
            progressTimer_.stop();
            setDuplicateSearchIsRunning(false);
            // Completion always shows 1, whatever fraction the timer last took.
            setDuplicateProgress(1);
            setDuplicateGroups(std::move(groups));
        },
        background ? -1 : 0);
    // Started after the run is handed off; each tick calls takeSearchProgress until the completion
    // callback or a stop ends it.
    progressTimer_.start();
}

void DuplicatesState::takeSearchProgress() {
    // A late tick after a stop, or before any search, changes nothing.
    if (!duplicateSearchIsRunning_ || !searchProgress_) return;
    if (const auto fraction = searchProgress_->tryTake()) setDuplicateProgress(*fraction);
}

void DuplicatesState::stopDuplicateSearch() {
    duplicateRun_.stop();
    progressTimer_.stop();
    setDuplicateSearchIsRunning(false);
}

void DuplicatesState::maybeAutoFindDuplicates(FileNode* root) {
    const std::string path = root->path();
    // Runs once per root path. A rescan of the same folder does not search again, though
    // scanStarted has already cleared the groups; scanning another folder stops any search and
    // starts a new one.
    if (autoPreparedDuplicateURL_ == path) return;
    if (duplicateSearchIsRunning_) stopDuplicateSearch();
    setAutoPreparedDuplicateURL(path);
    runDuplicateSearch(true);
}

void DuplicatesState::updateDuplicateSummary() {
    int64_t count = 0, reclaimable = 0;
    for (const auto& g : duplicateGroups_) {
        // Each group keeps one copy, so a group of three copies adds 2, and an empty group adds 0
        // through the max.
        count += std::max<int64_t>(int64_t(g.files().size()) - 1, 0);
        reclaimable += g.reclaimableBytes();
    }
    duplicateCount_ = count;
    emit duplicateCountChanged();
    duplicateReclaimable_ = reclaimable;
    emit duplicateReclaimableChanged();
}

// The pointer is into duplicateGroups_ and stays valid only until setDuplicateGroups replaces that
// vector.
const DuplicateFinder::Group* DuplicatesState::groupOf(const FileNode* node) const {
    if (!node) return nullptr;
    const auto it = groupOfFile_.find(node->id());
    return it == groupOfFile_.end() ? nullptr : &duplicateGroups_[it->second];
}

std::vector<const FileNode*> DuplicatesState::linksOf(const FileNode* node) const {
    const DuplicateFinder::Group* group = groupOf(node);
    // A node whose group does not list it as a copy falls back to itself alone.
    const std::optional<size_t> copy = group ? group->copyOf(node) : std::nullopt;
    if (!copy) return {node};
    return group->links(*copy);
}

void DuplicatesState::trashOthers(const FileNode* keeper) {
    const DuplicateFinder::Group* group = groupOf(keeper);
    const std::optional<size_t> kept = group ? group->copyOf(keeper) : std::nullopt;
    if (!kept) return;
    // The copies move only while this one still holds their content, as the search compared it.
    std::shared_ptr<const KeptCopy> keptCopy;
    const FileNode* keptFile = group->files()[*kept];
    // keptCopy is built only when both the top's identity and the kept copy's version are known;
    // otherwise the staged copies carry a null kept copy.
    const std::optional<FileIdentity> top = keptFile->top()->checkedIdentity();
    if (const std::optional<FileVersion> version = group->readVersion(*kept); version && top)
        keptCopy = std::make_shared<const KeptCopy>(KeptCopy {keptFile->top()->path(), *top, keptFile->relativePath(), *version});
    std::vector<NodeRef> toStage;
    std::vector<FileNode*> stagedBefore;  // for another keeper: staged again with this one
    int64_t staged = 0;  // copies, however many paths each
    for (size_t copy = 0; copy < group->files().size(); ++copy) {
        if (copy == *kept) continue;
        bool stagedAny = false;
        for (const FileNode* f : group->links(copy)) {
            // Paths already staged are unstaged and staged again, so they carry this keeper's
            // NodeRef and not the one they were staged with.
            if (f->isStagedForTrash()) stagedBefore.push_back(const_cast<FileNode*>(f));
            else stagedAny = true;
            // The tree is the current scan's; only the staged mark changes.
            toStage.push_back(NodeRef{host_.scanTree(), const_cast<FileNode*>(f), group->readVersion(copy), keptCopy});
        }
        // Counts copies with at least one newly staged path. Example: three copies, one of them
        // already fully staged, give 1.
        staged += stagedAny;
    }
    // Unstaging comes before staging, so the re-staged paths end up staged.
    if (!stagedBefore.empty()) host_.unstageNodes(stagedBefore);
    host_.stageNodes(toStage);
    std::vector<FileNode*> keptStaged;
    // The kept copy's own paths are unstaged, in case an earlier keep staged them.
    for (const FileNode* f : group->links(*kept))
        if (f->isStagedForTrash()) keptStaged.push_back(const_cast<FileNode*>(f));
    if (!keptStaged.empty()) host_.unstageNodes(keptStaged);
    const QString name = quotedName(keeper);
    if (staged >= 1)
        host_.flash(QStringLiteral("Kept ") + name + QStringLiteral(" — staged ") + QString::number(staged) +
                    (staged == 1 ? QStringLiteral(" duplicate copy") : QStringLiteral(" duplicate copies")) +
                    QStringLiteral(" for Trash."));
    else
        host_.flash(QStringLiteral("Kept ") + name + QStringLiteral(" — the duplicate copies are already staged for Trash."));
}

bool DuplicatesState::isKeeper(const FileNode* node) const {
    if (!node || node->isStagedForTrash()) return false;
    const DuplicateFinder::Group* group = groupOf(node);
    const std::optional<size_t> kept = group ? group->copyOf(node) : std::nullopt;
    // A keeper needs at least two copies in its group, none of its own paths staged, and every
    // path of every other copy staged.
    if (!kept || group->files().size() < 2 || anyStaged(group->links(*kept))) return false;
    for (size_t copy = 0; copy < group->files().size(); ++copy)
        if (copy != *kept && !allStaged(group->links(copy))) return false;
    return true;
}

void DuplicatesState::unkeep(const FileNode* keeper) {
    const DuplicateFinder::Group* group = groupOf(keeper);
    const std::optional<size_t> kept = group ? group->copyOf(keeper) : std::nullopt;
    if (!kept) return;
    std::vector<FileNode*> paths;
    int64_t count = 0;  // copies, however many paths each
    for (size_t copy = 0; copy < group->files().size(); ++copy) {
        // Copies with no staged path are skipped and not counted, so the message counts only
        // copies actually taken out.
        if (copy == *kept || !anyStaged(group->links(copy))) continue;
        ++count;
        for (const FileNode* f : group->links(copy))
            if (f->isStagedForTrash()) paths.push_back(const_cast<FileNode*>(f));
    }
    // Nothing staged: no call to the host and no message.
    if (paths.empty()) return;
    host_.unstageNodes(paths);
    host_.flash(QStringLiteral("Un-kept ") + quotedName(keeper) + QStringLiteral(" — ") + QString::number(count) +
                (count == 1 ? QStringLiteral(" copy") : QStringLiteral(" copies")) + QStringLiteral(" removed from Trash."));
}

bool DuplicatesState::isCopyStaged(const FileNode* node) const {
    // A node in no group gives {node}, so this is just whether that node is staged.
    return node && allStaged(linksOf(node));
}

void DuplicatesState::unstageCopy(const FileNode* node) {
    if (!node) return;
    std::vector<FileNode*> paths;
    for (const FileNode* f : linksOf(node))
        if (f->isStagedForTrash()) paths.push_back(const_cast<FileNode*>(f));
    if (!paths.empty()) host_.unstageNodes(paths);
}

void DuplicatesState::setDuplicateGroups(std::vector<DuplicateFinder::Group> groups) {
    duplicateGroups_ = std::move(groups);
    groupOfFile_.clear();
    for (size_t g = 0; g < duplicateGroups_.size(); ++g)
        for (size_t copy = 0; copy < duplicateGroups_[g].files().size(); ++copy)
            for (const FileNode* f : duplicateGroups_[g].links(copy)) groupOfFile_.emplace(f->id(), g);
    emit duplicateGroupsChanged();
    updateDuplicateSummary();
}
// Each setter emits even when the value is unchanged.
void DuplicatesState::setDuplicateSearchIsRunning(bool value) { duplicateSearchIsRunning_ = value; emit duplicateSearchIsRunningChanged(); }
void DuplicatesState::setDuplicateProgress(double value) { duplicateProgress_ = value; emit duplicateProgressChanged(); }
void DuplicatesState::setAutoPreparedDuplicateURL(std::optional<std::string> value) { autoPreparedDuplicateURL_ = std::move(value); emit autoPreparedDuplicateURLChanged(); }

}  // namespace kestrova
