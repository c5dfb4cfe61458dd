#pragma once

#include "core/tags/TagMatch.h"
#include "core/tags/TagRule.h"
#include "state/ReadingRun.h"
#include "state/ToolHost.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace kestrova {

// The user's tag rules, stored in the settings at every change, and the tag run, which applies
// every enabled rule to the current scan in the background and publishes the matched files,
// largest first, with progress per rule and a summary. A new scan drops a running run.
class TagsState : public QObject {
    Q_OBJECT

public:
    explicit TagsState(ToolHost& host, QObject* parent = nullptr);

    // Reads the stored rules; called once while the application state is made, after the
    // other settings. A stored list that does not read leaves the rules empty and stays as it
    // is until the first change, which first keeps a copy of it under a key of its own.
    void loadTagRules();

    // The rules in the user's order.
    const std::vector<TagRule>& tagRules() const { return tagRules_; }
    // Appends the rule and stores the list.
    void addTagRule(const TagRule& rule);
    // Replaces the first rule with the same id in place and stores the list; nothing when no
    // rule has that id.
    void updateTagRule(const TagRule& rule);
    // Removes every rule with the same id and stores the list (also when none was removed).
    void deleteTagRule(const TagRule& rule);

    // True while a tag run is in progress.
    bool isTagScanRunning() const { return isTagScanRunning_; }
    // Fraction 0…1 of the current or last run: rules done over enabled rules (at least one).
    double tagScanProgress() const { return tagScanProgress_; }
    // The matches of the last completed run, bytes descending; equal sizes keep rule order
    // and, within a rule, walk order.
    const std::vector<TagMatch>& tagResults() const { return tagResults_; }
    // "Tagged N files with M tags." after a run; nothing while one runs and after a scan starts.
    const std::optional<QString>& tagScanSummary() const { return tagScanSummary_; }

    // Applies the enabled rules, as they are now, to the current scan in the background.
    // Nothing without a scan or while a run is in progress. While a stopped run still reads on
    // the same mount, the new run waits for it to end, and a banner says so once that one has
    // given no sign of life for a few seconds.
    void runTagScan();
    // Stops the running run: its progress and result are dropped and the screen is ready for
    // the next run at once; work waiting on a file that does not answer is left behind.
    void stopTagScan();

    // The settings key of the stored rule list.
    static const QString& storageKey();

signals:
    void tagRulesChanged();
    void isTagScanRunningChanged();
    void tagScanProgressChanged();
    void tagResultsChanged();
    void tagScanSummaryChanged();

private:
    void persistTagRules();
    void keepUnreadableListAside();
    void scanStarted();
    void setTagRules(std::vector<TagRule> rules);
    void setIsTagScanRunning(bool value);
    void setTagScanProgress(double value);
    void setTagResults(std::vector<TagMatch> results);
    void setTagScanSummary(std::optional<QString> value);

    ToolHost& host_;
    std::vector<TagRule> tagRules_;
    bool isTagScanRunning_ = false;
    double tagScanProgress_ = 0;
    std::vector<TagMatch> tagResults_;
    std::optional<QString> tagScanSummary_;
    // A stored list was there at start but did not read: it is kept aside before the first write.
    bool storedListUnread_ = false;
    ReadingRun tagRun_;
};

}  // namespace kestrova
