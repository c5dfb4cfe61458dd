#pragma once

#include "search/ParsedSearch.h"
#include "search/SearchFilterKind.h"
#include "search/SearchFilters.h"
#include "search/SearchResult.h"
#include "search/panel/SearchTaskKey.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kestrova {

class AppState;
class FileNode;
class SearchChip;
class SearchResultList;
class SearchResultsModel;
class TextLabel;

// The content of the floating search panel: the query field, the chips of the recognised
// filters, the results (or the start page, the searching note, the no-results note), the filter
// help and the footer, on a rounded card whose shadow falls into a transparent margin. It keeps
// the panel's state, searches 150 ms after the query or the scope last changed (a newer search
// drops the older one's answer), and handles the panel's keys. Built afresh for every panel.
class SearchOverlayRoot : public QWidget {
    Q_OBJECT
public:
    // One whole-computer search; `answer` gets the results on the GUI thread.
    using Searcher = std::function<void(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                                        const SearchFilters& filters, std::function<void(std::vector<SearchResult>)> answer)>;
    // What the panel asks of the desktop; each has a working default.
    struct Services {
        std::function<void(const std::string&)> open;     // with the default application
        std::function<void(const std::string&)> reveal;   // in the file manager
        std::function<void(const std::string&)> preview;  // in the preview window
        std::function<void()> activateApp;                // brings the main window forward
        std::function<std::string()> home;                // the user's home folder
    };

    // The card's size and the margin around it that carries the shadow.
    static constexpr int kCardWidth = 620;
    static constexpr int kCardHeight = 660;
    static constexpr int kMargin = 24;
    // The pause after the last change before a search runs.
    static constexpr int kDebounceMs = 150;

    // `close` closes the panel; `query` is the line the field starts with; `accent` tints the
    // selection and the active filter button.
    SearchOverlayRoot(AppState& app, std::function<void()> close, const QString& query, const QColor& accent,
                      QWidget* parent = nullptr);
    ~SearchOverlayRoot() override;

    // Replaces the searcher (the process's whole-computer searcher by default).
    void setSearcher(Searcher searcher);
    // Replaces the desktop services; empty members keep their defaults.
    void setServices(Services services);

    // ---- State ---------------------------------------------------------------------------
    QString query() const { return query_; }
    // Sets the query line, as typing it would.
    void setQuery(const QString& query);
    // The folder searched when the query names no place ("/" at first).
    const std::string& scope() const { return scope_; }
    // The home folder; empty until the panel has started.
    const std::string& homePath() const { return homePath_; }
    const std::vector<SearchResult>& results() const { return results_; }
    bool isSearching() const { return isSearching_; }
    int selectedIndex() const { return selectedIndex_; }
    // Selects the row (the pointer's way: no scrolling).
    void setSelectedIndex(int index);
    bool scrollToSelected() const { return scrollToSelected_; }
    const std::optional<QString>& hoveredChip() const { return hoveredChip_; }
    bool showFilterHelp() const { return showFilterHelp_; }

    // The place the query names, else the scope.
    std::string effectiveScope() const;
    // The result at the selected index, or null when the index is outside the results.
    const SearchResult* selectedResult() const;
    // The scope's name in the footer: "This Computer", "Home", "Documents", "Downloads" or the
    // folder's own name.
    QString scopeLabel() const;
    // The identity of the search that the state asks for.
    SearchTaskKey taskKey() const;

    // ---- Actions -------------------------------------------------------------------------
    // Acts on one key press sent to `receiver`; true when the panel took it. Keys sent to any
    // other window pass untouched.
    bool handleKey(QObject* receiver, QKeyEvent* event);
    // Moves the scope to the next (or previous) of the computer, home, Documents and Downloads.
    void cycleScope(bool forward);
    // Shows the selected result in the scan (a folder focused) or, outside it, opens it.
    void openSelectedInApp();
    // The node of the current scan at the path, found by walking the path's names down from the
    // scan's root; null when the scan does not hold it.
    FileNode* findNode(const std::string& path) const;
    // Starts taking the panel's keys (done when the panel shows).
    void installKeyMonitor();
    // Stops taking them (done when the panel hides).
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitor_; }

    // Whether the help chip's filter word is applied by the parsed query.
    static bool chipApplied(const QString& chip, const ParsedSearch& parsed);
    // Whether the "Open in Kestrova" button shows: a finished search whose results (one, at
    // least) lie in the current scan, with the home folder known. Worked out once per result set.
    bool canOpenInApp() const;

    // ---- Parts, for tests and screenshots ----------------------------------------------------
    QLineEdit* field() const { return field_; }
    QToolButton* filterButton() const { return filterButton_; }
    SearchResultList* resultList() const { return list_; }
    // The status text of the filter bar ("3 results").
    QString statusText() const;
    // The page the results area shows: "searching", "hint", "results" or "noResults".
    QString visiblePage() const;
    // The chips of the filter bar, left to right.
    QList<SearchChip*> filterBarChips() const;
    // The chips of the filter help shown now (below the results or on the start page).
    QList<SearchChip*> helpChips() const;
    // The context menu of a result row (Open, Reveal, Preview, Copy Path), not yet shown.
    QMenu* rowMenu(int row, QWidget* parent);
    // The footer's scope hint ("Scope: Home").
    QString footerScopeText() const;
    // The "Open in Kestrova" button of the filter bar.
    QToolButton* jumpButton() const { return jumpButton_; }

signals:
    // A search finished and its results are stored.
    void searchFinished();
    // Something the panel shows changed.
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* inputRow();
    QWidget* filterBar();
    QWidget* filterHelp(QList<SearchChip*>& chips);
    QWidget* filterHelpCard(const QString& title, const QString& icon, const QStringList& chips, const QColor& color,
                            QList<SearchChip*>& out);
    SearchChip* filterChipButton(const QString& text, const QColor& color);
    SearchChip* filterExample(const QString& example);
    QWidget* footer();
    QWidget* footerKey(const QString& key, const QString& label, QLabel** labelOut = nullptr);
    SearchChip* removableChip(const QString& text, const QColor& color, SearchTokenType category);
    SearchChip* chip(const QString& text, const QColor& color);
    QWidget* searchingView();
    QWidget* hint();
    QWidget* noResults();

    void runStartup();
    void restartSearchIfNeeded();
    void startSearch();
    void runDebouncedSearch();
    void clearResults();
    void focusField();
    void refresh();
    // Moves the selection by `step` rows, held within the list (Up with none selects the first).
    void moveSelection(int step);
    void refreshFilterBar(const ParsedSearch& parsed);
    void refreshHelpChips(const ParsedSearch& parsed);
    void openResult(const SearchResult& result);
    void revealResult(const SearchResult& result);
    void previewResult(const SearchResult& result);
    void copyResult(const SearchResult& result);
    void showRowMenu(int row, const QPoint& globalPos);

    AppState& app_;
    std::function<void()> close_;
    QColor accent_;
    Searcher searcher_;
    Services services_;

    QString query_;
    std::string scope_ = "/";
    std::string homePath_;
    std::vector<SearchResult> results_;
    bool isSearching_ = false;
    int selectedIndex_ = -1;
    bool scrollToSelected_ = false;
    std::optional<QString> hoveredChip_;
    bool showFilterHelp_ = false;
    bool keyMonitor_ = false;

    bool started_ = false;
    std::optional<SearchTaskKey> runningKey_;
    std::optional<ParsedSearch> pendingSearch_;
    quint64 generation_ = 0;
    QTimer debounce_;
    bool refreshing_ = false;
    // Whether a result lies in the scan, kept for the result set and tree it was worked out for.
    mutable std::optional<bool> inScan_;
    mutable const void* inScanTree_ = nullptr;
    QPixmap shadow_;
    bool filterIconActive_ = false;

    QLineEdit* field_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QWidget* filterBar_ = nullptr;
    QWidget* chipRow_ = nullptr;
    QList<SearchChip*> barChips_;
    QLabel* status_ = nullptr;
    QToolButton* jumpButton_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* searchingPage_ = nullptr;
    QWidget* hintPage_ = nullptr;
    QWidget* resultsPage_ = nullptr;
    QWidget* noResultsPage_ = nullptr;
    TextLabel* noResultsText_ = nullptr;
    SearchResultsModel* model_ = nullptr;
    SearchResultList* list_ = nullptr;
    QWidget* helpBelow_ = nullptr;
    QList<SearchChip*> hintChips_;
    QList<SearchChip*> belowChips_;
    QLabel* scopeHint_ = nullptr;
};

}  // namespace kestrova
