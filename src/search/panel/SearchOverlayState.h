#pragma once

#include "search/ParsedSearch.h"
#include "search/SearchFilterKind.h"
#include "search/SearchFilters.h"
#include "search/SearchResult.h"
#include "search/SearchTokenType.h"
#include "search/panel/SearchTaskKey.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class AppState;
class FileNode;

// What the search panel knows and decides, without a widget: the query, the scope, the results
// of the newest search and the selection in them, the filter help, the search that runs 150 ms
// after the query or the scope last changed (a newer one drops the older one's answer), and
// what each of the panel's keys and buttons does to all of that. The panel's widgets draw it and
// hand their clicks to it; what reaches the desktop (opening, the clipboard, closing) is left to
// the panel, told by the answer of handleKey().
class SearchOverlayState : public QObject {
    Q_OBJECT
public:
    // One whole-computer search; `answer` gets the results on the GUI thread.
    using Searcher = std::function<void(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                                        const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> answer)>;

    // What the panel says about the search itself (see SpotlightSearcher::notice()).
    struct Notice {
        QString text;              // empty when all is well
        bool unavailable = false;  // no search can run: no result means nothing
    };
    using NoticeSource = std::function<Notice()>;

    // What the results area shows.
    enum class Page { searching, hint, results, noResults };

    // What a key asks of the panel beyond the change it made to the state.
    struct KeyOutcome {
        enum class Act { none, open, reveal, preview, copy };
        // Whether the key is the panel's (it then never reaches the field).
        bool taken = false;
        // Done to the result at `path`, before closing when `close` is set.
        Act act = Act::none;
        std::string path;
        bool close = false;
        // The query field takes the keyboard focus back.
        bool focusField = false;

        bool operator==(const KeyOutcome&) const = default;
    };

    // The pause after the last change before a search runs.
    static constexpr int kDebounceMs = 150;
    // How often the index is brought up to date while the panel stays on screen.
    static constexpr int kRefreshEveryMs = 30000;
    // How long a search may go without an answer before the panel says it is taking long.
    static constexpr int kSlowAnswerMs = 5000;

    // `query` is the line the panel starts with.
    SearchOverlayState(AppState& app, const QString& query, QObject* parent = nullptr);

    // Replaces the searcher (the process's whole-computer searcher by default); a search stopper
    // for it is set after it.
    void setSearcher(Searcher searcher);
    // Replaces where the notice comes from (the process's searcher by default).
    void setNoticeSource(NoticeSource source);
    // Replaces what brings the searcher's index up to date every `everyMs` while the panel is on
    // screen (the process's searcher by default), so that a file made meanwhile is found.
    void setIndexRefresher(std::function<void()> refresher, int everyMs = kRefreshEveryMs);
    // Replaces what ends the search the searcher runs now, whose answer is no longer wanted (the
    // process's searcher by default, which ends its helper), and how long a search may go
    // without an answer before the panel says so.
    void setSearchStopper(std::function<void()> stopper, int slowAfterMs = kSlowAnswerMs);

    // ---- State ---------------------------------------------------------------------------
    const QString& query() const { return query_; }
    // Sets the query line, as typing it would.
    void setQuery(const QString& query);
    // The folder searched when the query names no place ("/" at first).
    const std::string& scope() const { return scope_; }
    // The home folder; empty until start().
    const std::string& homePath() const { return homePath_; }
    const std::vector<SearchResult>& results() const { return results_; }
    // A search is waiting for its pause or running.
    bool isSearching() const { return isSearching_; }
    int selectedIndex() const { return selectedIndex_; }
    // Selects the row (the pointer's way: no scrolling).
    void setSelectedIndex(int index);
    // Set when a key moved the selection: the list centres the selected row, then clears it.
    bool scrollToSelected() const { return scrollToSelected_; }
    bool takeScrollToSelected();
    // The help chip under the pointer.
    const std::optional<QString>& hoveredChip() const { return hoveredChip_; }
    // The pointer entered (or left) the help chip.
    void setChipHovered(const QString& chip, bool inside);
    bool showFilterHelp() const { return showFilterHelp_; }
    void toggleFilterHelp();

    // The query parsed with the home folder.
    ParsedSearch parsed() const;
    // The place the query names, else the scope.
    std::string effectiveScope() const;
    // The result at the selected index, or null when the index is outside the results.
    const SearchResult* selectedResult() const;
    // The scope's name in the footer and the filter bar: "This Computer", "Home", "Documents",
    // "Downloads" or the folder's own name.
    QString scopeLabel() const;
    // The identity of the search that the state asks for.
    SearchTaskKey taskKey() const;
    // The status text of the filter bar ("3 results").
    QString statusText() const;
    // What the results area shows.
    Page page() const;
    // What the panel says about the search itself.
    Notice notice() const;
    // Whether the filter help shows below the results (with an empty query the start page
    // holds it instead).
    bool helpBelowShown() const { return showFilterHelp_ && !query_.isEmpty(); }
    // Whether the "Open in Kestrova" button shows: a finished search whose results (one, at
    // least) lie in the current scan, with the home folder known. Worked out once per result set.
    bool canOpenInApp() const;
    // The node of the current scan at the path, found by walking the path's names down from the
    // scan's root; null when the scan does not hold it.
    FileNode* findNode(const std::string& path) const;
    // Whether the help chip's filter word is applied by the parsed query.
    static bool chipApplied(const QString& chip, const ParsedSearch& parsed);

    // ---- Life ----------------------------------------------------------------------------
    // The panel came on screen (searches may run, and the one the state asks for starts) or
    // went off it (none may).
    void setShown(bool shown);
    // Drops the running search (the panel was hidden); the next search starts it over.
    void dropSearch();
    // The home folder became known.
    void start(const std::string& homePath);
    // The searcher's index changed: the search on show is asked again, its results kept on
    // show until the new ones come.
    void searchAgain();
    // The result at `path` is no longer on the disk (found when acting on it): it leaves the
    // results and the searcher's cached answers, and the panel says so until the query or the
    // scope changes.
    void resultGone(const std::string& path);
    // Whether anything is at `path` could not be told: its folder (or, for a mount point shown
    // unread, the mount itself) does not answer. The row stays; the panel says so until the
    // query or the scope changes.
    void resultNotAnswering(const std::string& path);

    // ---- Actions -------------------------------------------------------------------------
    // Acts on one key press typed into the panel.
    KeyOutcome handleKey(int key, Qt::KeyboardModifiers modifiers);
    // Moves the scope to the next (or previous) of the computer, home, Documents and Downloads.
    void cycleScope(bool forward);
    // The ✕ of a filter bar chip: drops the query's first word of the category and the results.
    void removeFilter(SearchTokenType category);
    // A click on a help chip: takes its word out of the query when applied, else puts it in.
    void clickHelpChip(const QString& chip);
    // A click on an example: it replaces the whole line.
    void useExample(const QString& example);

signals:
    // Something the panel shows changed.
    void changed();
    // A search finished and its results are stored.
    void searchFinished();

private:
    void restartSearchIfNeeded();
    // Ends the search handed to the searcher when its answer has not come yet.
    void stopAwaitedSearch();
    void startSearch();
    void runDebouncedSearch();
    void clearResults();
    // Moves the selection by `step` rows, held within the list (Up with none selects the first).
    void moveSelection(int step);

    AppState& app_;
    Searcher searcher_;
    NoticeSource noticeSource_;
    std::function<void()> refresher_;
    QTimer refreshTimer_;
    std::function<void()> stopper_;
    // Whether the searcher has a search of this panel whose answer has not come yet, and whether
    // it went without one for long.
    bool awaiting_ = false;
    bool slowAnswer_ = false;
    QTimer slowTimer_;
    // Why the last result acted on could not be: it is gone, or its folder does not answer.
    QString actNotice_;

    QString query_;
    std::string scope_ = "/";
    std::string homePath_;
    std::vector<SearchResult> results_;
    bool isSearching_ = false;
    int selectedIndex_ = -1;
    bool scrollToSelected_ = false;
    std::optional<QString> hoveredChip_;
    bool showFilterHelp_ = false;

    bool shown_ = false;
    std::optional<SearchTaskKey> runningKey_;
    std::optional<ParsedSearch> pendingSearch_;
    quint64 generation_ = 0;
    QTimer debounce_;
    // Whether a result lies in the scan, kept for the result set and tree it was worked out for.
    mutable std::optional<bool> inScan_;
    mutable const void* inScanTree_ = nullptr;
};

}  // namespace kestrova
