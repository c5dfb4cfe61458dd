/*
 * Keeps the user's tag rules in the host settings and applies them to the current scan tree
 * through tagRun_. Each rule edit builds a new list, swaps it in through setTagRules, which emits
 * once, and then writes the encoded list. If the stored list could not be read at load, it is
 * first copied to a spare key so the first write does not lose it. runTagScan clears the visible
 * state and gives the work function its own copy of the enabled rules; that work posts progress
 * per rule, and the completion sorts the matches and writes the summary. stopTagScan and
 * scanStarted rely on tagRun_.stop() to drop the running run's progress and result.
 */
#include "state/tags/TagsState.h"

#include "core/tags/TagEngine.h"

#include <algorithm>
#include <set>
#include <string>

namespace kestrova {

// tagRun_ is built with the banner text it shows while a stopped run still blocks a new one.
TagsState::TagsState(ToolHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      tagRun_(QStringLiteral("The stopped tag scan still waits on files that do not answer; this one starts when it ends.")) {
    connect(&host_, &ToolHost::scanStarted, this, &TagsState::scanStarted);
    // This fires on every change of the waiting state but flashes only when waiting turns on, not
    // when it clears.
    connect(&tagRun_, &ReadingRun::waitingChanged, this, [this] {
        if (tagRun_.isWaiting()) host_.flash(tagRun_.waitingText());
    });
}

// The function-local static is built on the first call; every caller then shares that one QString
// by reference.
const QString& TagsState::storageKey() {
    static const QString key = QStringLiteral("quillMoss.tagRules");
    return key;
}

void TagsState::loadTagRules() {
    SettingsStore& settings = host_.settings();
    // A missing key leaves the rules empty without setting storedListUnread_, so the first write
    // just creates the key.
    if (!settings.contains(storageKey())) return;
    const std::optional<QByteArray> data = settings.data(storageKey());
    std::optional<std::vector<TagRule>> rules = data ? TagRule::decodeList(*data) : std::nullopt;
    // Both cases land here: a key whose data cannot be fetched, and data that fetches but does not
    // decode.
    if (!rules) {
        // Nothing is written now; the list is kept aside before the first change replaces it.
        storedListUnread_ = true;
        return;
    }
    setTagRules(std::move(*rules));
}

void TagsState::addTagRule(const TagRule& rule) {
    // Editing a copy and handing it to setTagRules replaces the list in one step and emits one
    // change signal.
    std::vector<TagRule> rules = tagRules_;
    rules.push_back(rule);
    setTagRules(std::move(rules));
    persistTagRules();
}

void TagsState::updateTagRule(const TagRule& rule) {
    const auto it = std::find_if(tagRules_.begin(), tagRules_.end(), [&](const TagRule& r) { return r.id == rule.id; });
    if (it == tagRules_.end()) return;
    std::vector<TagRule> rules = tagRules_;
    // The index comes from an iterator into tagRules_ and is used on the copy, which has the same
    // order.
    rules[size_t(it - tagRules_.begin())] = rule;
    setTagRules(std::move(rules));
    persistTagRules();
}

void TagsState::deleteTagRule(const TagRule& rule) {
    std::vector<TagRule> rules = tagRules_;
    // Every rule with that id goes, and the list is stored even when nothing matched.
    std::erase_if(rules, [&](const TagRule& r) { return r.id == rule.id; });
    setTagRules(std::move(rules));
    persistTagRules();
}

void TagsState::persistTagRules() {
    // The copy must come before host_.persist, or the unreadable data would already be
    // overwritten.
    if (storedListUnread_) keepUnreadableListAside();
    host_.persist(storageKey(), TagRule::encodeList(tagRules_));
}

void TagsState::keepUnreadableListAside() {
    // The flag is cleared before the search, so this runs at most once per load, even when no copy
    // is made.
    storedListUnread_ = false;
    SettingsStore& settings = host_.settings();
    // The first free name: an earlier copy is never written over.
    for (int n = 1; n <= 1000; ++n) {
        // For example, n = 1 gives the key plus ".unreadable" and n = 2 gives the key plus
        // ".unreadable-2". If all 1000 names are taken, nothing is copied.
        const QString aside = storageKey() + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (settings.contains(aside)) continue;
        settings.copyValue(storageKey(), aside);
        return;
    }
}

void TagsState::runTagScan() {
    FileNode* root = host_.rootNode();
    if (!root || isTagScanRunning_) return;
    // The state is reset before the run starts, so nothing from the previous run shows while this
    // one works.
    setIsTagScanRunning(true);
    setTagScanSummary(std::nullopt);
    setTagResults({});
    setTagScanProgress(0);

    // The run keeps its own copy of the enabled rules: changes during the run show in the next.
    std::vector<TagRule> rules;
    std::copy_if(tagRules_.begin(), tagRules_.end(), std::back_inserter(rules), [](const TagRule& r) { return r.isEnabled; });
    std::function<std::vector<TagMatch>(const ReadingControl&)> work = [this, rules = std::move(rules), root,
                                                                        tree = host_.scanTree()](const ReadingControl& run) {
        // The denominator is at least 1. With no enabled rules the loop does nothing, the result
        // is empty, and the completion still sets progress to 1.
        const double denominator = double(std::max<size_t>(rules.size(), 1));
        std::vector<TagMatch> matches;
        // isStopped is checked only between rules; within a rule, TagEngine::matches is handed
        // run.stop().
        for (size_t i = 0; i < rules.size() && !run.isStopped(); ++i) {
            const TagRule& rule = rules[i];
            // The color string is made once per rule, not once per matched file.
            const std::string color(rule.tagColor.rawValue());
            for (const FileNode* node : TagEngine::matches(rule, root, run.stop()))
                matches.push_back(TagMatch{node->id(), std::string(node->name()), node->path(), node->scannedBytes(),
                                           rule.tagName, color});
            // For example, with 4 rules the value after rule index 1 is 2/4 = 0.5. It goes through
            // run.post rather than calling the setter from the work.
            run.post([this, fraction = double(i + 1) / denominator] { setTagScanProgress(fraction); });
        }
        return matches;
    };
    tagRun_.start<std::vector<TagMatch>>(root->path(), std::move(work), [this](std::vector<TagMatch> matches) {
        // The sort is stable, so equal sizes keep the order they were collected in: first by rule,
        // then by TagEngine's order within a rule.
        std::stable_sort(matches.begin(), matches.end(), [](const TagMatch& a, const TagMatch& b) { return a.bytes > b.bytes; });
        // Tags are counted by distinct name, so two rules with the same tagName count as one tag.
        std::set<std::string> tags;
        for (const TagMatch& m : matches) tags.insert(m.tagName);
        const size_t files = matches.size(), tagCount = tags.size();
        setTagResults(std::move(matches));
        // For example, 1 file and 2 tags give "Tagged 1 file with 2 tags."
        setTagScanSummary(QStringLiteral("Tagged %1 file%2 with %3 tag%4.")
                              .arg(files)
                              .arg(files == 1 ? QString() : QStringLiteral("s"))
                              .arg(tagCount)
                              .arg(tagCount == 1 ? QString() : QStringLiteral("s")));
        setIsTagScanRunning(false);
        setTagScanProgress(1);
    });
}

void TagsState::stopTagScan() {
    if (!isTagScanRunning_) return;
    tagRun_.stop();
    // A stop resets progress to 0, while scanStarted leaves it as it was.
    setTagScanProgress(0);
    setIsTagScanRunning(false);
}

void TagsState::scanStarted() {
    // The running run's progress and result are dropped; its work ends on its own.
    tagRun_.stop();
    // The rules are kept; only the run's results, summary and running flag are reset for the new
    // tree.
    setTagResults({});
    setTagScanSummary(std::nullopt);
    setIsTagScanRunning(false);
}

// Each setter assigns and emits, even when the value is unchanged.
void TagsState::setTagRules(std::vector<TagRule> rules) { tagRules_ = std::move(rules); emit tagRulesChanged(); }
void TagsState::setIsTagScanRunning(bool value) { isTagScanRunning_ = value; emit isTagScanRunningChanged(); }
void TagsState::setTagScanProgress(double value) { tagScanProgress_ = value; emit tagScanProgressChanged(); }
void TagsState::setTagResults(std::vector<TagMatch> results) { tagResults_ = std::move(results); emit tagResultsChanged(); }
void TagsState::setTagScanSummary(std::optional<QString> value) { tagScanSummary_ = std::move(value); emit tagScanSummaryChanged(); }

}  // namespace kestrova
