// The whole-computer search helper: prints the absolute path of every entry below a folder that
// meets the query, one per line, answering from its index of the computer when it has one (in
// the searcher's order, said on a first line) and walking the folder in parallel otherwise. Started by the searcher with an argument list (never
// through a shell):
//   kestrova-find -onlyin DIR (-name TEXT | PREDICATE)     a query
//   kestrova-find -refresh                                  builds the index or brings it up to date
//                                                           (after a refresh already running ends)
//   kestrova-find -refresh -detach                          the same, in a session of its own: its
//                                                           starter waits only until it has left
// Any other command line exits with status 2.

#include "finder/FindQuery.h"
#include "finder/IndexFiles.h"
#include "finder/IndexRefresh.h"
#include "finder/QueryAnswer.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexChanges.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/HelperProcess.h"
#include "platform/SystemPaths.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace kestrova;

namespace {

std::vector<std::string> skippedFolders() { return {SystemPaths::dataHome() + "/Trash"}; }

// Starts a refresh that outlives this helper, in a session of its own, so that the searcher
// gets its answer now and the index is there for the next query.
void startRefresh() {
    const std::string self = SystemPaths::executablePath();
    if (!self.empty()) HelperProcess::startDetaching({self, "-refresh", "-detach"});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A searcher that stops reading ends the work through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const IndexFiles files = IndexFiles::ofUser();
    const bool detached = args.size() == 2 && args[0] == "-refresh" && args[1] == "-detach";
    if (detached && !HelperProcess::detachSelf()) return 1;
    if (detached || (args.size() == 1 && args[0] == "-refresh")) {
        // Work in the background of the user's session: it yields to everything the user does.
        HelperProcess::lowerProcessPriority(10);
        // Asked for in the foreground, the index is to be up to date when this ends: a refresh
        // already running may have read a folder before it changed, so this one waits and reads
        // after it. One in the background leaves the index to the one running.
        const auto whileAnotherRuns = detached ? IndexRefresh::WhileAnotherRuns::leaveIt : IndexRefresh::WhileAnotherRuns::waitForIt;
        return IndexRefresh::exitStatus(IndexRefresh(files, SystemPaths::searchIndexRoot(), skippedFolders()).run(whileAnotherRuns));
    }
    const auto query = FindQuery::fromArguments(args, ::time(nullptr));
    if (!query) {
        std::fputs("usage: kestrova-find -onlyin DIR (-name TEXT | PREDICATE) | -refresh [-detach]\n", stderr);
        return 2;
    }
    // A path holding a line feed would print as two lines, the second a path it spells.
    if (query->scope().find('\n') != std::string::npos) return 0;

    QueryAnswer answer(*query, STDOUT_FILENO);
    const RefreshFailureNote note(files.failureNote());
    // While the index cannot be kept, what it holds grows old: the scope is walked instead.
    const bool kept = !files.whyNotKept();
    const auto index = kept ? SearchIndex::open(files.index()) : nullptr;
    const bool indexed = index && index->root() == SystemPaths::searchIndexRoot();
    // The names added and removed since the index was written, kept beside it: when they do not
    // read right, the index alone could print a name removed since, so the scope is walked
    // until a refresh writes them (or the whole index) anew.
    bool changesStand = true;
    if (indexed) {
        const auto updates = query->needsStatus() ? SearchIndexUpdates::read(files.updates(), *index) : std::nullopt;
        const auto changes = SearchIndexChanges::read(files.changes(), *index);
        changesStand = changes || SearchIndexChanges::outdatedBy(files.changes(), *index);
        if (changesStand && answer.fromIndex(*index, updates ? &*updates : nullptr, changes ? &*changes : nullptr)) return 0;
    }
    const bool opened = answer.byWalking(skippedFolders());
    // No index yet (or none to be trusted): this answer came from a walk; the next one comes
    // from the index. (Not while something beside the index keeps any refresh from going on.)
    if ((!indexed || !changesStand) && !answer.readerGone() && !note.backingOff(::time(nullptr)) && files.obstacle().empty()) {
        // The answer is whole: the searcher reads its end now, not once the refresh has started.
        ::close(STDOUT_FILENO);
        startRefresh();
    }
    return opened ? 0 : 1;
}
