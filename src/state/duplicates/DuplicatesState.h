#pragma once

#include "core/duplicates/DuplicateFinder.h"
#include "state/LatestReport.h"
#include "state/ReadingRun.h"
#include "state/ToolHost.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova {

// The duplicate search over the current scan and the choice of the copy to keep. A search runs
// in the background with progress and its own stop; one starts by itself, behind the
// user's own work, the first time a folder is scanned. Keeping a copy only stages the others.
class DuplicatesState : public QObject {
    Q_OBJECT

public:
    explicit DuplicatesState(ToolHost& host, QObject* parent = nullptr);

    // The groups of the last completed search, in the finder's order.
    const std::vector<DuplicateFinder::Group>& duplicateGroups() const { return duplicateGroups_; }
    bool duplicateSearchIsRunning() const { return duplicateSearchIsRunning_; }
    double duplicateProgress() const { return duplicateProgress_; }
    // Redundant copies over all groups.
    int64_t duplicateCount() const { return duplicateCount_; }
    // Bytes that keeping one copy of each group frees.
    int64_t duplicateReclaimable() const { return duplicateReclaimable_; }

    // Searches the current tree for duplicates; `background` runs it behind the user's own work.
    void runDuplicateSearch(bool background);
    // Stops the running search; its result is dropped.
    void stopDuplicateSearch();
    // Keeps this copy: stages every other copy of its group and unstages it. A copy is a file
    // on disk: staging it stages every path (hard link) to it, since only moving all of them
    // frees its space.
    void trashOthers(const FileNode* keeper);
    // True for the kept copy of a group: no path of it staged, and every other copy staged.
    bool isKeeper(const FileNode* node) const;
    // Undoes a keep: unstages the other copies of the group.
    void unkeep(const FileNode* keeper);
    // True when every path of the node's copy is staged (a node in no group: when it is).
    bool isCopyStaged(const FileNode* node) const;
    // Unstages every path of the node's copy (a node in no group: the node alone).
    void unstageCopy(const FileNode* node);
    // The paths of the copy the node is a path of, the group's own first; the node alone when it
    // is in no group.
    std::vector<const FileNode*> linksOf(const FileNode* node) const;

signals:
    void duplicateGroupsChanged();
    void duplicateSearchIsRunningChanged();
    void duplicateProgressChanged();
    void duplicateCountChanged();
    void duplicateReclaimableChanged();
    void autoPreparedDuplicateURLChanged();

private:
    void clearDuplicates();
    void maybeAutoFindDuplicates(FileNode* root);
    void updateDuplicateSummary();
    const DuplicateFinder::Group* groupOf(const FileNode* node) const;
    void setDuplicateGroups(std::vector<DuplicateFinder::Group> groups);
    void setDuplicateSearchIsRunning(bool value);
    void setDuplicateProgress(double value);
    // Shows the progress the running search left since the last look, if the slot is free.
    void takeSearchProgress();
    void setAutoPreparedDuplicateURL(std::optional<std::string> value);

    ToolHost& host_;
    std::vector<DuplicateFinder::Group> duplicateGroups_;
    // Id of every path of every file to its group's index in duplicateGroups_: every row asks
    // for its group's keeper.
    std::unordered_map<int64_t, size_t> groupOfFile_;
    bool duplicateSearchIsRunning_ = false;
    double duplicateProgress_ = 0;
    int64_t duplicateCount_ = 0;
    int64_t duplicateReclaimable_ = 0;
    std::optional<std::string> autoPreparedDuplicateURL_;
    // The running search's progress, taken from its slot as often as the search reports.
    std::shared_ptr<LatestReport<double>> searchProgress_;
    QTimer progressTimer_;
    static constexpr int kProgressMilliseconds = 50;
    ReadingRun duplicateRun_;
};

}  // namespace kestrova
