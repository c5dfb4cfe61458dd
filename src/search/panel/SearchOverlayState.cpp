/*
 * Holds the search panel's state and runs its searches. A change to the query, the scope, the home
 * folder or visibility goes through restartSearchIfNeeded, which compares taskKey() with
 * runningKey_; on a difference startSearch bumps generation_ and arms the debounce timer.
 * runDebouncedSearch then hands the parsed query to searcher_, whose callback stores results only
 * while its generation is still current. The searcher, notice source, index refresher and stopper
 * are replaceable hooks that default to the shared SpotlightSearcher. Every visible change ends in
 * changed().
 */
#include "search/panel/SearchOverlayState.h"

#include "search/SearchQueryParser.h"
#include "search/SpotlightSearcher.h"
#include "search/panel/ScanPathLookup.h"
#include "state/AppState.h"
#include "widgets/PlatformTexts.h"
#include "state/DisplayName.h"

#include <QPointer>
#include <algorithm>
#include <string_view>
#include <utility>
#include <utility>

namespace kestrova {

SearchOverlayState::SearchOverlayState(AppState& app, const QString& query, QObject* parent)
    : QObject(parent), app_(app), query_(query) {
    // The default searcher forwards to the process-wide SpotlightSearcher; setSearcher replaces
    // it.
    searcher_ = [](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind, const SearchFilters& filters,
                   std::function<void(std::vector<SearchResult>)> answer) {
        SpotlightSearcher::shared().search(q, scope, kind, filters, std::move(answer));
    };
    // Read afresh on each notice() call, so the text always reflects the searcher's current state.
    noticeSource_ = [] {
        const SpotlightSearcher& shared = SpotlightSearcher::shared();
        return Notice{shared.notice(), shared.isUnavailable()};
    };
    // An index change re-asks the running search through searchAgain, which keeps the old results
    // on show.
    connect(&SpotlightSearcher::shared(), &SpotlightSearcher::indexChanged, this, &SearchOverlayState::searchAgain);
    // The reading of the index's folder comes after the panel opened: what it says shows at once.
    connect(&SpotlightSearcher::shared(), &SpotlightSearcher::noticeChanged, this, &SearchOverlayState::changed);
    refresher_ = [] { SpotlightSearcher::shared().refreshIndex(); };
    stopper_ = [] { SpotlightSearcher::shared().stopSearch(); };
    // Single-shot: started by runDebouncedSearch and stopped when the answer arrives or the search
    // is stopped.
    slowTimer_.setSingleShot(true);
    slowTimer_.setInterval(kSlowAnswerMs);
    connect(&slowTimer_, &QTimer::timeout, this, [this] {
        // A timeout already queued when the answer came must not flag a slow answer.
        if (!awaiting_) return;
        // Still listening: the answer shows whenever it comes.
        slowAnswer_ = true;
        emit changed();
    });
    // Repeating, unlike the other two timers; only setShown starts and stops it.
    refreshTimer_.setInterval(kRefreshEveryMs);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (refresher_) refresher_();
    });
    // Each startSearch restarts this timer, so several changes within 150 ms run only the last
    // one.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &SearchOverlayState::runDebouncedSearch);
}

// Clears stopper_, so setSearchStopper must come after setSearcher or its stopper is lost.
void SearchOverlayState::setSearcher(Searcher searcher) {
    searcher_ = std::move(searcher);
    // The process's searcher is no longer asked, so it has nothing of this panel's to end.
    stopper_ = nullptr;
}

void SearchOverlayState::setNoticeSource(NoticeSource source) {
    noticeSource_ = std::move(source);
}

void SearchOverlayState::setIndexRefresher(std::function<void()> refresher, int everyMs) {
    refresher_ = std::move(refresher);
    refreshTimer_.setInterval(everyMs);
}

void SearchOverlayState::setSearchStopper(std::function<void()> stopper, int slowAfterMs) {
    stopper_ = std::move(stopper);
    slowTimer_.setInterval(slowAfterMs);
}

SearchOverlayState::Notice SearchOverlayState::notice() const {
    // Precedence: the source's text, then the slow-answer text, then actNotice_. When unavailable
    // is set, the source's text stands untouched.
    Notice notice = noticeSource_ ? noticeSource_() : Notice{};
    if (slowAnswer_ && !notice.unavailable) notice.text = tr("The search is taking long; still waiting for its answer");
    // What the user just tried comes first, unless no search can run at all.
    if (!actNotice_.isEmpty() && !notice.unavailable) notice.text = actNotice_;
    return notice;
}

// ---- State -----------------------------------------------------------------------------------

void SearchOverlayState::setQuery(const QString& query) {
    // An unchanged query keeps actNotice_ and the running search as they are.
    if (query == query_) return;
    query_ = query;
    actNotice_.clear();
    restartSearchIfNeeded();
    emit changed();
}

void SearchOverlayState::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    emit changed();
}

bool SearchOverlayState::takeScrollToSelected() {
    // Returns the flag and clears it in one step, so each keyboard move is scrolled to once.
    return std::exchange(scrollToSelected_, false);
}

void SearchOverlayState::setChipHovered(const QString& chip, bool inside) {
    // Leaving a chip other than the hovered one keeps the current hover.
    if (inside) hoveredChip_ = chip;
    else if (hoveredChip_ == chip) hoveredChip_.reset();
    emit changed();
}

void SearchOverlayState::toggleFilterHelp() {
    showFilterHelp_ = !showFilterHelp_;
    emit changed();
}

ParsedSearch SearchOverlayState::parsed() const {
    // Parsed anew on every call; the home folder feeds the parser, so results differ before and
    // after start().
    return SearchQueryParser::parse(query_, homePath_);
}

std::string SearchOverlayState::effectiveScope() const {
    // A place named in the query wins over the cycled scope_.
    return parsed().locationPath.value_or(scope_);
}

const SearchResult* SearchOverlayState::selectedResult() const {
    if (selectedIndex_ < 0 || size_t(selectedIndex_) >= results_.size()) return nullptr;
    return &results_[size_t(selectedIndex_)];
}

QString SearchOverlayState::scopeLabel() const {
    // Checks run in order, on scope_ rather than effectiveScope(). For example, "/" gives "This
    // Mac", the home folder gives "Home", any path ending in "/Documents" gives "Documents", and
    // "/Volumes/Data" gives "Data".
    const auto endsWith = [this](std::string_view tail) {
        return scope_.size() >= tail.size() && std::string_view(scope_).substr(scope_.size() - tail.size()) == tail;
    };
    if (scope_ == "/") return PlatformTexts::adapt(tr("This Mac"));
    if (scope_ == homePath_) return tr("Home");
    if (endsWith("/Documents")) return tr("Documents");
    if (endsWith("/Downloads")) return tr("Downloads");
    const size_t slash = scope_.find_last_of('/');
    const std::string name = slash == std::string::npos ? scope_ : scope_.substr(slash + 1);
    return DisplayName::of(name);
}

SearchTaskKey SearchOverlayState::taskKey() const {
    // Because the scope part is effectiveScope(), cycling scope_ while the query names a place
    // leaves the key equal, and no search restarts.
    return {query_, effectiveScope()};
}

QString SearchOverlayState::statusText() const {
    // Shows "Searching…" even while older results are still on show.
    if (isSearching_) return tr("Searching…");
    if (!results_.empty()) {
        const size_t n = results_.size();
        return QString::number(n) + (n == 1 ? tr(" result") : tr(" results"));
    }
    return tr("No results");
}

SearchOverlayState::Page SearchOverlayState::page() const {
    // While a search runs, the last results stay on show until the new ones arrive: typing a
    // word a key at a time must not blank the list at every key.
    if (isSearching_ && results_.empty()) return Page::searching;
    // An empty query lists the scope's folder, except the whole computer's: that shows the start
    // page, as does an empty folder.
    if (query_.isEmpty()) return effectiveScope() == "/" || results_.empty() ? Page::hint : Page::results;
    return results_.empty() ? Page::noResults : Page::results;
}

bool SearchOverlayState::canOpenInApp() const {
    // An unknown home folder always hides the button.
    if (isSearching_ || results_.empty() || homePath_.empty()) return false;
    // The tree is read-only while it is held, so the answer stands until the results or the
    // scan change.
    if (!inScan_ || inScanTree_ != app_.scanTree().get()) {
        std::vector<std::string_view> paths;
        paths.reserve(results_.size());
        for (const SearchResult& r : results_) paths.emplace_back(r.path);
        inScan_ = ScanPathLookup::containsAny(app_.rootNode(), paths);
    }
    inScanTree_ = app_.scanTree().get();
    return *inScan_;
}

FileNode* SearchOverlayState::findNode(const std::string& path) const {
    return ScanPathLookup::find(app_.rootNode(), path);
}

bool SearchOverlayState::chipApplied(const QString& chip, const ParsedSearch& parsed) {
    const QString k = chip.toLower();
    // The first alias table that holds the lower-cased chip decides. A size chip is matched by the
    // parser's regex and compared by lower-cased label.
    for (const auto& [word, kind] : SearchQueryParser::kindAliases())
        if (word == k) return parsed.kind && *parsed.kind == kind;
    for (const auto& [word, alias] : SearchQueryParser::locationAliases())
        if (word == k) return parsed.locationLabel && *parsed.locationLabel == alias.label;
    for (const auto& [word, alias] : SearchQueryParser::dateAliases())
        if (word == k) return parsed.date && parsed.date->label == alias.label;
    if (SearchQueryParser::sizeRegex().match(k).hasMatch()) return parsed.size && parsed.size->label.toLower() == k;
    return false;
}

// ---- Life ------------------------------------------------------------------------------------

void SearchOverlayState::setShown(bool shown) {
    shown_ = shown;
    // The refresh the panel starts as it opens finds what was made before; one now and then
    // while it stays open finds what is made meanwhile.
    if (shown) refreshTimer_.start();
    else refreshTimer_.stop();
    restartSearchIfNeeded();
}

void SearchOverlayState::dropSearch() {
    // Bumping generation_ discards an answer still on its way. Resetting runningKey_ makes the
    // next restartSearchIfNeeded start over even for an equal key.
    stopAwaitedSearch();
    ++generation_;
    debounce_.stop();
    pendingSearch_.reset();
    runningKey_.reset();
}

void SearchOverlayState::start(const std::string& homePath) {
    // The home folder changes how the query parses and which key it yields, hence the restart
    // check.
    homePath_ = homePath;
    restartSearchIfNeeded();
    emit changed();
}

void SearchOverlayState::searchAgain() {
    // A new notice shows even with no search to ask again.
    emit changed();
    // Nothing is re-asked while hidden, or before any search was asked for.
    if (!shown_ || !runningKey_) return;
    startSearch();
}

void SearchOverlayState::resultGone(const std::string& path) {
    const auto gone = std::find_if(results_.begin(), results_.end(), [&path](const SearchResult& r) { return r.path == path; });
    // Falls back to the path's last component; with no slash, npos + 1 wraps to 0 and the whole
    // path is used.
    QString name = DisplayName::of(std::string_view(path).substr(path.find_last_of('/') + 1));
    if (gone != results_.end()) {
        name = DisplayName::of(gone->name);
        const int row = int(gone - results_.begin());
        results_.erase(gone);
        inScan_.reset();
        // Keeps the same row selected, or the last one. For example, with 5 results, selected 3
        // and row 1 erased, the selection becomes 2. With 1 result, selected 0 and row 0 erased,
        // it becomes -1.
        if (selectedIndex_ > row || selectedIndex_ >= int(results_.size())) --selectedIndex_;
    }
    // Always goes to the shared searcher, even when the row was not in the list.
    SpotlightSearcher::shared().forget(path);
    actNotice_ = tr("“%1” was moved or deleted").arg(name);
    emit changed();
}

void SearchOverlayState::resultNotAnswering(const std::string& path) {
    const auto shown = std::find_if(results_.begin(), results_.end(), [&path](const SearchResult& r) { return r.path == path; });
    const QString name = DisplayName::of(std::string_view(path).substr(path.find_last_of('/') + 1));
    // A row marked unread is itself said not to answer; any other row's folder is.
    actNotice_ = shown != results_.end() && shown->unread ? tr("“%1” does not answer").arg(name)
                                                           : tr("The folder of “%1” does not answer").arg(name);
    emit changed();
}

// ---- The search ------------------------------------------------------------------------------

void SearchOverlayState::restartSearchIfNeeded() {
    if (!shown_) return;
    // An equal key means the search on show already answers this state.
    if (runningKey_ && *runningKey_ == taskKey()) return;
    startSearch();
}

void SearchOverlayState::stopAwaitedSearch() {
    slowTimer_.stop();
    slowAnswer_ = false;
    // The stopper runs only when a search is still awaited, and at most once per search, since the
    // flag is cleared here.
    if (!std::exchange(awaiting_, false)) return;
    if (stopper_) stopper_();
}

void SearchOverlayState::startSearch() {
    // The answer of the search on show is no longer wanted: a helper still printing it is ended.
    stopAwaitedSearch();
    runningKey_ = taskKey();
    ++generation_;
    debounce_.stop();
    pendingSearch_.reset();
    ParsedSearch parsed = this->parsed();
    // With nothing searchable over the whole computer, no search runs and the hint page shows.
    // Under a folder scope, an empty query still runs and lists that folder.
    if (!parsed.searchable() && effectiveScope() == "/") {
        clearResults();
        isSearching_ = false;
        emit changed();
        return;
    }
    // Set at once, though the search itself waits for the debounce pause.
    isSearching_ = true;
    pendingSearch_ = std::move(parsed);
    debounce_.start();
    emit changed();
}

void SearchOverlayState::runDebouncedSearch() {
    // A search dropped by dropSearch or startSearch meanwhile leaves nothing pending.
    if (!pendingSearch_) return;
    const ParsedSearch parsed = std::move(*pendingSearch_);
    pendingSearch_.reset();
    SearchFilters filters;
    // A size filter gives both byte bounds; a date filter gives only a lower time bound.
    if (parsed.size) {
        filters.minBytes = parsed.size->minBytes;
        filters.maxBytes = parsed.size->maxBytes;
    }
    if (parsed.date) filters.fromMs = parsed.date->fromMs;
    const quint64 generation = generation_;
    // The guard becomes null if this object is destroyed before the answer arrives.
    QPointer<SearchOverlayState> guard(this);
    awaiting_ = true;
    slowTimer_.start();
    searcher_(parsed.termQuery(), parsed.locationPath.value_or(scope_), parsed.kind, filters,
              [guard, generation](std::vector<SearchResult> found) {
                  // A newer search (or the panel's closing) owns the state now.
                  if (!guard || guard->generation_ != generation) return;
                  guard->awaiting_ = false;
                  guard->slowAnswer_ = false;
                  guard->slowTimer_.stop();
                  guard->results_ = std::move(found);
                  guard->inScan_.reset();
                  // Each new answer selects its first row, or none when it is empty.
                  guard->selectedIndex_ = guard->results_.empty() ? -1 : 0;
                  guard->isSearching_ = false;
                  emit guard->changed();
                  // Emitted after changed(), so listeners see the stored results.
                  emit guard->searchFinished();
              });
}

// Leaves isSearching_ and runningKey_ untouched.
void SearchOverlayState::clearResults() {
    results_.clear();
    inScan_.reset();
    selectedIndex_ = -1;
}

// ---- Keys and clicks -------------------------------------------------------------------------

SearchOverlayState::KeyOutcome SearchOverlayState::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Qt reports the macOS Command key as ControlModifier.
    const bool command = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    KeyOutcome out;
    // Taken by default; only the default case returns an untaken outcome, letting the key reach
    // the field.
    out.taken = true;
    // Acts on the selected result; with none selected the key does nothing, and is still taken.
    const auto onSelected = [&](KeyOutcome::Act act, bool close) {
        if (const SearchResult* result = selectedResult()) {
            out.act = act;
            out.path = result->path;
            out.close = close;
        }
        return out;
    };

    if (command && shift && key == Qt::Key_C) return onSelected(KeyOutcome::Act::copy, true);
    if (command && !shift && key == Qt::Key_Y) return onSelected(KeyOutcome::Act::preview, false);
    if (command && !shift && key == Qt::Key_I) {
        toggleFilterHelp();
        out.focusField = true;
        return out;
    }

    switch (key) {
    case Qt::Key_Return:
    // Ctrl+Enter reveals the selected result and plain Enter opens it; both close the panel.
    case Qt::Key_Enter: return onSelected(command ? KeyOutcome::Act::reveal : KeyOutcome::Act::open, true);
    case Qt::Key_Tab:
        if (shift) {
            cycleScope(false);
        } else if (const ParsedSearch parsed = this->parsed(); parsed.pending) {
            QString completed = query_;
            // The pending word's range is replaced by its completion plus a space, so the next
            // word starts fresh.
            completed.replace(parsed.pending->range.start, parsed.pending->range.length, parsed.pending->completion + QLatin1Char(' '));
            // Clearing first makes the page show searching rather than the results of the old
            // query.
            clearResults();
            setQuery(completed);
            emit changed();
        } else {
            cycleScope(true);
        }
        return out;
    // Shift+Tab can arrive as Key_Backtab.
    case Qt::Key_Backtab: cycleScope(false); return out;
    case Qt::Key_Escape:
        // Escape on an empty query closes the panel; otherwise it only empties the query.
        if (query_.isEmpty()) {
            out.close = true;
        } else {
            clearResults();
            setQuery(QString());
            emit changed();
        }
        return out;
    case Qt::Key_Down:
        // The guard keeps the selection at -1 on an empty list, where the clamp would yield 0.
        if (!results_.empty()) moveSelection(1);
        return out;
    case Qt::Key_Up: moveSelection(-1); return out;
    default: return {};
    }
}

void SearchOverlayState::moveSelection(int step) {
    // For example, with 3 results, selected 2 and step +1, clamp(3, 0, 2) gives 2 and nothing
    // moves. With selected -1 and step -1, the result is 0, the first row.
    const int next = std::clamp(selectedIndex_ + step, 0, std::max(0, int(results_.size()) - 1));
    // Only a selection that moved is scrolled to; otherwise the pointer must not scroll later.
    scrollToSelected_ = next != selectedIndex_;
    if (!scrollToSelected_) return;
    selectedIndex_ = next;
    emit changed();
}

void SearchOverlayState::cycleScope(bool forward) {
    std::vector<std::string> scopes;
    // Empty entries are dropped, so the list holds at most four scopes.
    for (const std::string& entry : {std::string("/"), homePath_, homePath_ + "/Documents", homePath_ + "/Downloads"})
        if (!entry.empty()) scopes.push_back(entry);
    const auto found = std::find(scopes.begin(), scopes.end(), scope_);
    // A scope not in the list counts as position 0.
    const int position = found == scopes.end() ? 0 : int(found - scopes.begin());
    const int n = int(scopes.size());
    // C++ keeps a negative remainder's sign, hence the added n. For example, going back from
    // position 0 with n = 4 gives (-1 + 4) % 4 = 3.
    scope_ = scopes[size_t((((position + (forward ? 1 : -1)) % n) + n) % n)];
    actNotice_.clear();
    restartSearchIfNeeded();
    emit changed();
}

void SearchOverlayState::removeFilter(SearchTokenType category) {
    setQuery(SearchQueryParser::removing(category, query_, homePath_));
    // Runs after setQuery has started the new search, so the old results leave the page until it
    // answers.
    clearResults();
    emit changed();
}

void SearchOverlayState::clickHelpChip(const QString& chip) {
    if (chipApplied(chip, parsed())) {
        // A chip without a known category removes a term filter.
        removeFilter(SearchQueryParser::aliasCategory(chip).value_or(SearchTokenType::term));
    } else {
        // The search the changed query starts decides the results.
        setQuery(SearchQueryParser::replacingFilter(chip, query_, homePath_));
    }
}

void SearchOverlayState::useExample(const QString& example) {
    // The trailing space ends the example's last word, so it is not a pending completion.
    setQuery(example + QLatin1Char(' '));
}

}  // namespace kestrova
