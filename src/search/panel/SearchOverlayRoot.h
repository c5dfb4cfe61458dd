#pragma once

#include "search/ParsedSearch.h"
#include "search/SearchResult.h"
#include "search/panel/SearchOverlayState.h"
#include "search/panel/SearchTaskKey.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kestrova {

class AppState;
class FileNode;
class RunSlot;
class SearchChip;
class SearchFilterBar;
class SearchFilterHelp;
class SearchFooter;
class SearchInputRow;
class SearchResultList;
class SearchResultsArea;

// The content of the floating search panel, on a rounded card whose shadow falls into a
// transparent margin: the input row, the filter bar while the query holds text, the results area,
// the filter help when opened, and the footer. The panel's state and decisions live in its
// SearchOverlayState; this puts them on screen, hands the pieces' clicks to it, takes the panel's
// keys and carries out what reaches the desktop. Built afresh for every panel.
class SearchOverlayRoot : public QWidget {
    Q_OBJECT
public:
    using Searcher = SearchOverlayState::Searcher;
    // What the panel asks of the desktop; each has a working default.
    struct Services {
        std::function<void(const std::string&)> open;     // with the default application
        std::function<void(const std::string&)> reveal;   // in the file manager
        std::function<void(const std::string&)> preview;  // in the preview window
        std::function<void()> activateApp;                // brings the main window forward
        std::function<std::string()> home;                // the user's home folder
        // Answers whether anything is at the path now, later and on the GUI thread: the default
        // asks on a thread of its own, as a mount that stopped answering never answers.
        std::function<void(const std::string&, std::function<void(bool)>)> exists;
    };

    // The card's size and the margin around it that carries the shadow.
    static constexpr int kCardWidth = 620;
    static constexpr int kCardHeight = 660;
    static constexpr int kMargin = 24;
    // The pause after the last change before a search runs.
    static constexpr int kDebounceMs = SearchOverlayState::kDebounceMs;
    // How long the check that a result is still there may go unanswered before the panel says
    // that its folder does not answer.
    static constexpr int kNoAnswerMs = 1000;

    // `close` closes the panel; `query` is the line the field starts with; `accent` tints the
    // selection and the active filter button.
    SearchOverlayRoot(AppState& app, std::function<void()> close, const QString& query, const QColor& accent,
                      QWidget* parent = nullptr);
    ~SearchOverlayRoot() override;

    // Replaces the searcher (the process's whole-computer searcher by default).
    void setSearcher(Searcher searcher);
    // Replaces the desktop services; empty members keep their defaults.
    void setServices(Services services);

    // The panel's state, which the pieces show.
    SearchOverlayState& state() const { return *state_; }

    // ---- State (the state's, for the panel's users) ----------------------------------------
    QString query() const { return state_->query(); }
    // Sets the query line, as typing it would.
    void setQuery(const QString& query) { state_->setQuery(query); }
    const std::string& scope() const { return state_->scope(); }
    const std::string& homePath() const { return state_->homePath(); }
    const std::vector<SearchResult>& results() const { return state_->results(); }
    bool isSearching() const { return state_->isSearching(); }
    int selectedIndex() const { return state_->selectedIndex(); }
    // Selects the row (the pointer's way: no scrolling).
    void setSelectedIndex(int index) { state_->setSelectedIndex(index); }
    bool scrollToSelected() const { return state_->scrollToSelected(); }
    const std::optional<QString>& hoveredChip() const { return state_->hoveredChip(); }
    bool showFilterHelp() const { return state_->showFilterHelp(); }
    std::string effectiveScope() const { return state_->effectiveScope(); }
    const SearchResult* selectedResult() const { return state_->selectedResult(); }
    QString scopeLabel() const { return state_->scopeLabel(); }
    SearchTaskKey taskKey() const { return state_->taskKey(); }
    void cycleScope(bool forward) { state_->cycleScope(forward); }
    FileNode* findNode(const std::string& path) const { return state_->findNode(path); }
    bool canOpenInApp() const { return state_->canOpenInApp(); }
    static bool chipApplied(const QString& chip, const ParsedSearch& parsed) { return SearchOverlayState::chipApplied(chip, parsed); }

    // ---- Actions -------------------------------------------------------------------------
    // Acts on one key press sent to `receiver`; true when the panel took it. Keys sent to any
    // other window pass untouched.
    bool handleKey(QObject* receiver, QKeyEvent* event);
    // Shows the selected result in the scan (a folder focused) or, outside it, opens it.
    void openSelectedInApp();
    // Starts taking the panel's keys (done when the panel shows).
    void installKeyMonitor();
    // Stops taking them (done when the panel hides).
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitor_; }

    // ---- Parts, for tests and screenshots ----------------------------------------------------
    QLineEdit* field() const;
    QToolButton* filterButton() const;
    SearchResultList* resultList() const;
    // The status text of the filter bar ("3 results").
    QString statusText() const { return state_->statusText(); }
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
    // The footer's notice about the search itself; empty when none shows.
    QString footerNoticeText() const;
    // The main line of the no-results page.
    QString noResultsText() const;
    // The "Open in Kestrova" button of the filter bar.
    QToolButton* jumpButton() const;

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
    void runStartup();
    void focusField();
    void refresh();
    void connectHelp(SearchFilterHelp* help);
    // Runs `then` once the file at the path is found to be still there; otherwise the panel says
    // what became of it, and when no answer came within kNoAnswerMs, that its folder does not
    // answer (`then` still runs if the answer comes later, while this is the newest check). Never
    // waits for the answer.
    void whenThere(const std::string& path, std::function<void()> then);
    // Closes the panel and shows the item in the main window (its node) or its application.
    void showInApp(const std::string& path);
    void openResult(const SearchResult& result);
    void revealResult(const SearchResult& result);
    void previewResult(const SearchResult& result);
    void copyResult(const SearchResult& result);
    void showRowMenu(int row, const QPoint& globalPos);

    AppState& app_;
    std::function<void()> close_;
    QColor accent_;
    Services services_;
    // The default existence checks, on threads of their own; their answers go with the panel.
    std::unique_ptr<RunSlot> checks_;
    SearchOverlayState* state_;

    bool keyMonitor_ = false;
    bool started_ = false;
    bool refreshing_ = false;
    QPixmap shadow_;

    SearchInputRow* inputRow_ = nullptr;
    SearchFilterBar* filterBar_ = nullptr;
    SearchResultsArea* area_ = nullptr;
    QWidget* helpBelow_ = nullptr;
    SearchFilterHelp* belowHelp_ = nullptr;
    SearchFooter* footer_ = nullptr;
};

}  // namespace kestrova
