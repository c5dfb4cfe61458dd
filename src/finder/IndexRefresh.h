#pragma once

#include "finder/IndexFiles.h"

#include <string>
#include <vector>

namespace kestrova {

// Builds the search index of a folder tree, or brings it up to date, unless another refresh is
// at it already or one failed a short while ago. What it cannot keep it notes beside the index
// (RefreshFailureNote); a refresh that keeps the index takes the note away.
class IndexRefresh {
public:
    enum class Outcome {
        kept,           // the index is up to date
        runsAlready,    // another refresh holds the lock
        waiting,        // a refresh failed a short while ago: none is tried now
        notKept,        // the index could not be kept (noted beside it where possible)
    };
    // What a refresh does when another one holds the lock.
    enum class WhileAnotherRuns {
        leaveIt,     // returns at once: the one running keeps the index (a refresh started in the background)
        waitForIt,   // waits for it to end, then reads the tree itself: the index is up to date as of the call
    };

    // `files`: where the index and its side files are; `root`: the folder indexed;
    // `skippedFolders`: absolute paths not to descend into (the home Trash).
    IndexRefresh(IndexFiles files, std::string root, std::vector<std::string> skippedFolders);

    Outcome run(WhileAnotherRuns whileAnotherRuns = WhileAnotherRuns::leaveIt);

    // The helper's exit status for an outcome.
    static int exitStatus(Outcome outcome) { return outcome == Outcome::kept || outcome == Outcome::runsAlready ? 0 : 1; }

private:
    // Notes why the index is not kept, where the folder is its own.
    Outcome fail(const std::string& reason) const;
    // Removes what refreshes that were cut short left of the new index they were writing.
    void removeUnfinishedIndexes() const;
    // The index is kept: the notes go, and the lock (open as `lockFd`) is dated now, when the
    // index as it stands was checked or written.
    Outcome kept(int lockFd) const;
    // Whether the index was checked or written by a refresh since its content last changed.
    bool checkedSinceChanged(int lockFd) const;

    IndexFiles files_;
    std::string root_;
    std::vector<std::string> skippedFolders_;
};

}  // namespace kestrova
