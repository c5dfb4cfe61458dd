#include "state/quickwins/QuickWinsState.h"

#include "core/quickwins/QuickWins.h"
#include "core/scan/BloatFilter.h"
#include "platform/SystemPaths.h"
#include "state/DisplayName.h"


namespace kestrova {

namespace {

QString quoted(const std::string& name) {
    return QLatin1Char('"') + DisplayName::of(name) + QLatin1Char('"');
}

}  // namespace

QuickWinsState::QuickWinsState(ToolHost& host, QObject* parent)
    : QObject(parent), host_(host) {
    connect(&host_, &ToolHost::scanStarted, this, &QuickWinsState::clearQuickWins);
    connect(&host_, &ToolHost::scanSucceeded, this, [this] { refreshQuickWins(); });
}

void QuickWinsState::clearQuickWins() {
    quickWinsRun_.stop();
    quickWinsFailure_.clear();
    setQuickWins({});
    quickWinsTree_.reset();
    setIsQuickWinsLoading(false);
}

void QuickWinsState::refreshQuickWins() {
    if (isQuickWinsLoading_) return;
    setIsQuickWinsLoading(true);
    quickWinsFailure_.clear();
    setQuickWins({});
    // The tree stays alive with the run, even when a scan replaces it meanwhile.
    std::shared_ptr<ScanTree> tree = host_.rootNode() ? host_.scanTree() : nullptr;
    const FileNode* root = host_.rootNode();
    struct Found {
        std::vector<QuickWin> wins;
        std::string failure;  // the home could not be read
        Trash::HomePlaces home;
    };
    std::function<Found(const ReadingControl&)> work = [tree, root, home = SystemPaths::home(), cache = SystemPaths::cacheHome(),
                                                    data = SystemPaths::dataHome()](const ReadingControl&) {
        Found found;
        found.wins = QuickWins::detect(home, cache, &found.failure);
        std::vector<QuickWin> scan = QuickWins::detect(root, home, data);
        found.wins.insert(found.wins.end(), std::make_move_iterator(scan.begin()), std::make_move_iterator(scan.end()));
        QuickWins::sort(found.wins);  // stable: a home target stays before an equal folder of the scan
        // What staging a home target is judged by, read here rather than at the click.
        found.home = Trash::HomePlaces::read();
        return found;
    };
    // Sizing reads the user's folders: on a thread of its own, as a folder that does not answer
    // must hold up nothing else.
    quickWinsRun_.start<Found>(root ? root->path() : SystemPaths::home(), std::move(work), [this, tree](Found found) {
        quickWinsTree_ = tree;  // the scan rows point into it
        quickWinsFailure_ = std::move(found.failure);
        homePlaces_ = std::move(found.home);
        setQuickWins(std::move(found.wins));
        setIsQuickWinsLoading(false);
    });
}

std::vector<QuickWin> QuickWinsState::filteredQuickWins() const {
    const auto hidden = host_.disabledBloat();
    if (hidden.empty()) return quickWins_;
    std::vector<QuickWin> shown;
    for (const QuickWin& win : quickWins_) {
        const auto category = BloatFilter::category(win);
        if (!category || !hidden.contains(*category)) shown.push_back(win);
    }
    return shown;
}

bool QuickWinsState::isQuickWinsFiltered() const {
    return !host_.disabledBloat().empty();
}

bool QuickWinsState::isStagedQuickWin(const QuickWin& win) const {
    for (const NodeRef& ref : host_.stagedNodes())
        if (ref->path() == win.path) return true;
    return false;
}

void QuickWinsState::stageQuickWin(const QuickWin& win) {
    for (const NodeRef& ref : host_.stagedNodes()) {
        if (ref->path() != win.path) continue;
        const NodeRef found = ref;  // toggling changes the list the loop reads
        host_.toggleStaged(found);
        host_.flash(QStringLiteral("Removed ") + quoted(win.name) + QStringLiteral(" from the Trash queue."));
        return;
    }
    // A folder of the scan is staged as the scanned node itself, so its move checks that it is
    // still the item the scan listed. A home target is staged with where it was found, judged by
    // what the detection read; nothing is looked at on the disk here.
    NodeRef ref;
    if (win.node && quickWinsTree_) {
        ref = NodeRef{quickWinsTree_, const_cast<FileNode*>(win.node)};
        host_.toggleStaged(ref);
    } else {
        if (!win.item) {
            host_.flashFailure(quoted(win.name) + QStringLiteral(" is no longer there."));
            return;
        }
        auto [tree, node] = ScanTree::makeStagedItem(*win.item, win.bytes);
        ref = NodeRef{std::move(tree), node};
        host_.stageFoundItem(ref, homePlaces_);
    }
    // Refused (the home folder or one that holds it): the host's banner says why.
    if (!ref->isStagedForTrash()) return;
    host_.flash(QStringLiteral("Staged ") + quoted(win.name) + QStringLiteral(" for Trash — review it under Cleanup."));
}

void QuickWinsState::setQuickWins(std::vector<QuickWin> wins) { quickWins_ = std::move(wins); emit quickWinsChanged(); }
void QuickWinsState::setIsQuickWinsLoading(bool value) { isQuickWinsLoading_ = value; emit isQuickWinsLoadingChanged(); }

}  // namespace kestrova
