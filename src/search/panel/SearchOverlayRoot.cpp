/*
 * Puts the search panel's state on screen and carries out the actions that leave the panel.
 * SearchOverlayState holds the query, results, selection and notices. Its changed signal drives
 * refresh, which pushes all of it into the input row, filter bar, results area, the two
 * filter-help copies and the footer; the pieces' signals go back into the state or into local
 * actions. Keys arrive through an application-wide event filter that is on only while the panel
 * shows; the state decides each key's outcome and this class performs it. Actions that need the
 * file first pass through whenThere, and desktop effects go through replaceable Services.
 */
#include "search/panel/SearchOverlayRoot.h"

#include "core/scan/FileNode.h"
#include "platform/Workspace.h"
#include "search/panel/SearchChip.h"
#include "search/panel/SearchFilterBar.h"
#include "search/panel/SearchFilterHelp.h"
#include "search/panel/SearchFooter.h"
#include "search/panel/SearchInputRow.h"
#include "search/panel/SearchNoResultsView.h"
#include "search/panel/SearchResultList.h"
#include "search/panel/SearchResultsArea.h"
#include "search/panel/SearchResultsModel.h"
#include "state/AppState.h"
#include "state/RunSlot.h"
#include "widgets/Divider.h"
#include "widgets/PlatformTexts.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/SystemColors.h"
#include "widgets/Typography.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace kestrova {

namespace {

}  // namespace

SearchOverlayRoot::SearchOverlayRoot(AppState& app, std::function<void()> close, const QString& query, const QColor& accent,
                                     QWidget* parent)
    : QWidget(parent), app_(app), close_(std::move(close)), accent_(accent), state_(new SearchOverlayState(app, query, this)) {
    // Fills every service with its default before anything can call one; a later setServices call
    // keeps only the members it is given and refills the empty ones.
    setServices({});
    setObjectName(QStringLiteral("SearchOverlayRoot"));
    // The card plus a margin on each side: 620 + 48 by 660 + 48, that is 668 by 708; paintEvent
    // draws the shadow into that margin.
    setFixedSize(kCardWidth + 2 * kMargin, kCardHeight + 2 * kMargin);
    // Set before the pieces are made, so that they are built in the accent.
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, accent_);
    pal.setColor(QPalette::Link, accent_);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    inputRow_ = new SearchInputRow(accent_, this);
    column->addWidget(inputRow_);
    filterBar_ = new SearchFilterBar(accent_, this);
    column->addWidget(filterBar_);
    column->addWidget(new Divider(Qt::Horizontal, this));
    area_ = new SearchResultsArea(this);
    column->addWidget(area_, 1);
    helpBelow_ = new QWidget(this);
    auto* below = new QVBoxLayout(helpBelow_);
    below->setContentsMargins(16, 8, 16, 8);
    belowHelp_ = new SearchFilterHelp(helpBelow_);
    below->addWidget(belowHelp_);
    column->addWidget(helpBelow_);
    // The footer is made last, and refresh returns at once while footer_ is null, so changes the
    // state reports before every piece exists are ignored.
    footer_ = new SearchFooter(state_->scopeLabel(), this);
    column->addWidget(footer_);

    connect(state_, &SearchOverlayState::changed, this, &SearchOverlayRoot::refresh);
    connect(state_, &SearchOverlayState::searchFinished, this, &SearchOverlayRoot::searchFinished);

    connect(inputRow_, &SearchInputRow::queryEdited, state_, &SearchOverlayState::setQuery);
    connect(inputRow_, &SearchInputRow::clearClicked, state_, [this] { state_->setQuery(QString()); });
    connect(inputRow_, &SearchInputRow::filterClicked, this, [this] {
        state_->toggleFilterHelp();
        // Hands keyboard focus back to the field, so typing goes on after a click.
        focusField();
    });
    connect(inputRow_, &SearchInputRow::closeClicked, this, [this] { close_(); });

    connect(filterBar_, &SearchFilterBar::filterRemoved, this, [this](SearchTokenType category) {
        state_->removeFilter(category);
        focusField();
    });
    connect(filterBar_, &SearchFilterBar::jumpClicked, this, &SearchOverlayRoot::openSelectedInApp);

    // Both help copies are wired the same way, so a chip or example acts the same on the start
    // page and below the results.
    connectHelp(area_->hintHelp());
    connectHelp(belowHelp_);

    SearchResultList* list = area_->list();
    connect(list, &SearchResultList::rowHovered, state_, [this](int row) {
        // Rows outside the current results are ignored, so a hover can never select past the end.
        if (row >= 0 && size_t(row) < state_->results().size()) state_->setSelectedIndex(row);
    });
    connect(list, &SearchResultList::rowClicked, this, [this](int row) {
        if (row < 0 || size_t(row) >= state_->results().size()) return;
        // A copy, because the results can be replaced before the existence check answers.
        const SearchResult result = state_->results()[size_t(row)];
        whenThere(result.path, [this, result] {
            openResult(result);
            close_();
        });
    });
    connect(list, &SearchResultList::rowMenuRequested, this, &SearchOverlayRoot::showRowMenu);

    // The first refresh runs after every connection is made, so the pieces show the starting query
    // at once.
    refresh();
}

SearchOverlayRoot::~SearchOverlayRoot() {
    // Takes the application-wide filter off if the panel is destroyed while it is still installed.
    removeKeyMonitor();
}

void SearchOverlayRoot::connectHelp(SearchFilterHelp* help) {
    connect(help, &SearchFilterHelp::chipHovered, state_, &SearchOverlayState::setChipHovered);
    connect(help, &SearchFilterHelp::chipClicked, this, [this](const QString& chip) {
        state_->clickHelpChip(chip);
        focusField();
    });
    connect(help, &SearchFilterHelp::exampleClicked, this, [this](const QString& example) {
        state_->useExample(example);
        focusField();
    });
}

void SearchOverlayRoot::setSearcher(Searcher searcher) {
    state_->setSearcher(std::move(searcher));
}

void SearchOverlayRoot::setServices(Services services) {
    services_ = std::move(services);
    if (!services_.open) services_.open = [](const std::string& path) { Workspace::openWithDefaultApplication(path); };
    if (!services_.reveal) services_.reveal = [](const std::string& path) { Workspace::revealInFileManager(path); };
    if (!services_.preview) services_.preview = [](const std::string& path) { QuickLookPreview::shared().show(path); };
    if (!services_.activateApp) services_.activateApp = [] {};
    if (!services_.home) services_.home = [] { return AppState::homePath(); };
    // The default check runs lstat on a pool thread. Because lstat does not follow links, a
    // dangling link counts as there. Any failure other than ENOENT or ENOTDIR also counts as
    // there: a folder without read permission (EACCES) keeps its results, and only a missing entry
    // or a file used as a folder means gone.
    if (!services_.exists) {
        // One RunSlot is made per panel and reused by later setServices calls.
        if (!checks_) checks_ = std::make_unique<RunSlot>(this, QThreadPool::globalInstance());
        services_.exists = [checks = checks_.get()](const std::string& path, std::function<void(bool)> answer) {
            checks->startDetached<bool>(
                [path](const RunControl&) {
                    struct stat st {};
                    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
                },
                std::move(answer));
        };
    }
}

// The timer and the answer share `answered`. If the answer comes at 300 ms, the timer does nothing
// at 1000 ms. If it comes at 2500 ms, the panel reports at 1000 ms that the folder is not
// answering, and `then` still runs at 2500 ms if the file is there. The timer is tied to `this`,
// so it is dropped along with the panel.
void SearchOverlayRoot::whenThere(const std::string& path, std::function<void()> then) {
    QPointer<SearchOverlayRoot> guard(this);
    auto answered = std::make_shared<bool>(false);
    // A folder on a mount whose server went away never answers: the user is told, not left
    // pressing Return again.
    QTimer::singleShot(kNoAnswerMs, this, [this, answered, path] {
        if (!*answered) state_->resultNotAnswering(path);
    });
    services_.exists(path, [guard, path, answered, then = std::move(then)](bool there) {
        // The answer can come after the panel is gone; the QPointer is then null and nothing runs.
        if (!guard) return;
        *answered = true;
        // An answer can be up to a refresh old: the panel stays, and says what became of the file.
        if (!there) guard->state_->resultGone(path);
        else then();
    });
}

void SearchOverlayRoot::runStartup() {
    const std::string home = services_.home();
    // The model gets the home path before the state starts, so the first results reach a model
    // that already has it.
    area_->model()->setHomePath(home);
    focusField();
    state_->start(home);
}

void SearchOverlayRoot::focusField() {
    inputRow_->field()->setFocus(Qt::OtherFocusReason);
}

// ---- Keys ------------------------------------------------------------------------------------

void SearchOverlayRoot::installKeyMonitor() {
    // The flag turns repeated calls, one from each showEvent, into no-ops.
    if (keyMonitor_) return;
    qApp->installEventFilter(this);
    keyMonitor_ = true;
}

void SearchOverlayRoot::removeKeyMonitor() {
    if (!keyMonitor_) return;
    qApp->removeEventFilter(this);
    keyMonitor_ = false;
}

bool SearchOverlayRoot::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the key from reaching the field or the list; every other event passes
    // on.
    if (event->type() == QEvent::KeyPress && handleKey(watched, static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

bool SearchOverlayRoot::handleKey(QObject* receiver, QKeyEvent* event) {
    // Only keys typed into the panel: the main window keeps its own arrows, Tab, Return and Esc.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    // Only widgets whose top-level window is the panel's own count; keys for the main window pass
    // untouched.
    if (!widget || widget->window() != window()) return false;
    const SearchOverlayState::KeyOutcome out = state_->handleKey(event->key(), event->modifiers());
    using Act = SearchOverlayState::KeyOutcome::Act;
    // Built as a closure so it can run at once or after the existence check. `target` carries only
    // the path, and the other result fields stay default.
    auto act = [this, out] {
        SearchResult target;
        target.path = out.path;
        switch (out.act) {
        case Act::none: break;
        case Act::open: openResult(target); break;
        case Act::reveal: revealResult(target); break;
        case Act::preview: previewResult(target); break;
        case Act::copy: copyResult(target); break;
        }
        if (out.focusField) focusField();
        if (out.close) close_();
    };
    // Copying the path of a file that is gone still gives its path; the rest needs the file.
    if (out.act != Act::none && out.act != Act::copy) whenThere(out.path, std::move(act));
    else act();
    // Returned at once, even while the action still waits for the check, so the key counts as
    // taken now.
    return out.taken;
}

// ---- Results in the application ------------------------------------------------------------

void SearchOverlayRoot::openSelectedInApp() {
    const SearchResult* selected = state_->selectedResult();
    if (!selected) return;
    const std::string path = selected->path;
    // An item still in the scan tree is shown at once; anything else is checked first. The path is
    // copied because the selection can change before the answer.
    if (!state_->findNode(path)) {
        whenThere(path, [this, path] { showInApp(path); });
        return;
    }
    showInApp(path);
}

void SearchOverlayRoot::showInApp(const std::string& path) {
    // The panel closes before the main window is brought forward.
    close_();
    services_.activateApp();
    if (FileNode* node = state_->findNode(path)) {
        app_.select(node);
        // A folder is also focused; a file is only selected. The analysis section is shown either
        // way.
        if (node->isDirectory()) app_.focus(node);
        app_.setSection(AppSection::analysis);
    } else {
        // The path has no node in the scan, so it opens in its default application instead.
        services_.open(path);
    }
}

// ---- Actions on one result -------------------------------------------------------------------

void SearchOverlayRoot::openResult(const SearchResult& result) {
    services_.open(result.path);
}

void SearchOverlayRoot::revealResult(const SearchResult& result) {
    services_.reveal(result.path);
}

void SearchOverlayRoot::previewResult(const SearchResult& result) {
    services_.preview(result.path);
}

void SearchOverlayRoot::copyResult(const SearchResult& result) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // decodeName turns the path's bytes into text using the local file-name encoding.
    clipboard->setText(QFile::decodeName(QByteArray(result.path.data(), qsizetype(result.path.size()))));
}

QMenu* SearchOverlayRoot::rowMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // A row out of range gives an empty menu rather than null, so the caller can always show it.
    if (row < 0 || size_t(row) >= state_->results().size()) return menu;
    const SearchResult result = state_->results()[size_t(row)];
    QPointer<SearchOverlayRoot> guard(this);
    // Each action keeps its own copy of the result and a guard. Copy Path passes needsFile false,
    // so a vanished file's path can still be copied. Every action closes the panel after it acts.
    auto add = [&](const QString& text, std::function<void(const SearchResult&)> act, bool needsFile = true) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, menu, [guard, result, act, needsFile] {
            if (!guard) return;
            auto go = [guard, result, act] {
                act(result);
                guard->close_();
            };
            if (needsFile) guard->whenThere(result.path, std::move(go));
            else go();
        });
    };
    add(tr("Open"), [this](const SearchResult& r) { openResult(r); });
    add(PlatformTexts::adapt(tr("Reveal in Finder")), [this](const SearchResult& r) { revealResult(r); });
    add(PlatformTexts::adapt(tr("Preview (⌘Y)")), [this](const SearchResult& r) { previewResult(r); });
    add(tr("Copy Path"), [this](const SearchResult& r) { copyResult(r); }, false);
    return menu;
}

void SearchOverlayRoot::showRowMenu(int row, const QPoint& globalPos) {
    QMenu* menu = rowMenu(row, this);
    // A menu is built for each request and freed when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// ---- Showing ---------------------------------------------------------------------------------

void SearchOverlayRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installKeyMonitor();
    if (!started_) {
        started_ = true;
        // Queued so that startup runs after the show event returns and the panel is on screen;
        // started_ makes it run once per panel.
        QMetaObject::invokeMethod(this, &SearchOverlayRoot::runStartup, Qt::QueuedConnection);
    }
    state_->setShown(true);
}

void SearchOverlayRoot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    removeKeyMonitor();
    // The running search is dropped; showing again starts it over.
    state_->dropSearch();
    if (!isVisible()) state_->setShown(false);
}

void SearchOverlayRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const qreal ratio = devicePixelRatioF();
    // Rebuilt only when the pixmap's pixel size stops matching the widget's size times the pixel
    // ratio, for example after moving to a screen with another scale; the size is fixed, so
    // otherwise this happens once.
    if (shadow_.size() != size() * ratio) {
        // A soft shadow 12 below the card, as rings of falling strength; drawn once.
        QPixmap shadow(size() * ratio);
        shadow.setDevicePixelRatio(ratio);
        shadow.fill(Qt::transparent);
        QPainter rings(&shadow);
        rings.setRenderHint(QPainter::Antialiasing);
        const int count = 13;
        // With i from 13 down to 1, grow runs from 18 to -6, so the widest ring is drawn first.
        // Each fill has alpha int(0.3 × 255 × 0.6 / 13) = 3. The fills overlap, so the centre,
        // covered by all 13 rings, is darkest and the edges fade out. The corner radius 14 + grow
        // shrinks to 8 on the smallest ring.
        for (int i = count; i >= 1; --i) {
            QPainterPath ring;
            const double grow = i * 2.0 - 8;
            ring.addRoundedRect(card.translated(0, 12).adjusted(-grow, -grow, grow, grow), 14 + grow, 14 + grow);
            rings.fillPath(ring, QColor(0, 0, 0, int(0.3 * 255 * 0.6 / count)));
        }
        rings.end();
        shadow_ = shadow;
    }
    painter.drawPixmap(0, 0, shadow_);
    QPainterPath plate;
    plate.addRoundedRect(card, 14, 14);
    // The card is the window colour at 97% opacity, edged by a 1-pixel line in the primary text
    // colour at 12%.
    painter.fillPath(plate, withAlpha(palette().color(QPalette::Window), 0.97));
    painter.setPen(QPen(withAlpha(Typography::primary(palette()), 0.12), 1));
    painter.drawPath(plate);
}

// ---- Refreshing the parts --------------------------------------------------------------------

QLineEdit* SearchOverlayRoot::field() const {
    return inputRow_->field();
}

QToolButton* SearchOverlayRoot::filterButton() const {
    return inputRow_->filterButton();
}

SearchResultList* SearchOverlayRoot::resultList() const {
    return area_->list();
}

QToolButton* SearchOverlayRoot::jumpButton() const {
    return filterBar_->jumpButton();
}

QString SearchOverlayRoot::visiblePage() const {
    switch (area_->page()) {
    case SearchOverlayState::Page::searching: return QStringLiteral("searching");
    case SearchOverlayState::Page::hint: return QStringLiteral("hint");
    case SearchOverlayState::Page::results: return QStringLiteral("results");
    // noResults falls out of the switch, so any value not listed also reads as "noResults".
    case SearchOverlayState::Page::noResults: break;
    }
    return QStringLiteral("noResults");
}

QList<SearchChip*> SearchOverlayRoot::filterBarChips() const {
    return filterBar_->chips();
}

QList<SearchChip*> SearchOverlayRoot::helpChips() const {
    // The help below the results wins while it shows; otherwise the start page's copy counts, and
    // only on the hint page.
    if (!helpBelow_->isHidden()) return belowHelp_->chips();
    if (area_->page() == SearchOverlayState::Page::hint) return area_->hintHelp()->chips();
    return {};
}

QString SearchOverlayRoot::footerScopeText() const {
    return footer_->scopeText();
}

QString SearchOverlayRoot::footerNoticeText() const {
    return footer_->noticeText();
}

QString SearchOverlayRoot::noResultsText() const {
    return area_->noResults()->text();
}

void SearchOverlayRoot::refresh() {
    // refreshing_ stops a nested refresh when a piece's setter makes the state report a change
    // mid-refresh; a null footer_ means construction is not finished.
    if (refreshing_ || !footer_) return;
    refreshing_ = true;
    const SearchOverlayState& s = *state_;
    // Parsed once, by value, and shared by the filter bar and both help copies.
    const ParsedSearch parsed = s.parsed();
    const QString& query = s.query();

    inputRow_->showState(query, s.showFilterHelp());
    filterBar_->setVisible(!query.isEmpty());
    // The filter bar is updated only while it is visible, that is while the query holds text.
    if (!query.isEmpty()) filterBar_->showState(parsed, s.scopeLabel(), s.statusText(), s.isSearching(), s.canOpenInApp());

    area_->showPage(s.page());
    const SearchOverlayState::Notice notice = s.notice();
    // The no-results page gets the notice only when no search can run; otherwise it shows the
    // plain "No matches" line.
    area_->noResults()->setQuery(query, notice.unavailable ? notice.text : QString());
    area_->model()->setResults(s.results());
    area_->model()->setSelectedIndex(s.selectedIndex());
    // takeScrollToSelected consumes a one-time request, so a later refresh does not scroll again.
    // A pointer-made selection sets no request, and the list centres only when something is
    // selected.
    if (state_->takeScrollToSelected() && s.selectedResult()) area_->list()->centreOn(s.selectedIndex());

    helpBelow_->setVisible(s.helpBelowShown());
    // Both help copies are updated even while hidden, so they are current whenever one appears.
    area_->hintHelp()->showState(parsed, s.hoveredChip());
    belowHelp_->showState(parsed, s.hoveredChip());
    footer_->setScopeLabel(s.scopeLabel());
    // Said once, in the footer; the no-results page says it too when no search can run.
    footer_->setNotice(notice.unavailable ? QString() : notice.text);
    refreshing_ = false;
    // Emitted after the guard is cleared, so a listener's change can trigger a fresh refresh.
    emit stateChanged();
}

}  // namespace kestrova
