#include "search/panel/SearchOverlayRoot.h"

#include "core/scan/FileNode.h"
#include "platform/Workspace.h"
#include "search/SearchQueryParser.h"
#include "search/SpotlightSearcher.h"
#include "search/panel/FlowLayout.h"
#include "search/panel/SearchChip.h"
#include "search/panel/ScanPathLookup.h"
#include "search/panel/SearchColors.h"
#include "search/panel/SearchResultList.h"
#include "search/panel/SearchResultsModel.h"
#include "state/AppState.h"
#include "widgets/BrandMark.h"
#include "widgets/Divider.h"
#include "widgets/Icons.h"
#include "widgets/PlatformTexts.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/Spinner.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

QString decoded(const std::string& bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QToolButton* symbolButton(const QString& symbol, const QColor& tint, int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Icons::symbol(symbol, tint));
    button->setIconSize(QSize(size, size));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

// A plate painted behind its children: a rounded rectangle filled and outlined in shades of the
// text colour.
class Plate : public QWidget {
public:
    Plate(double radius, double fill, double stroke, QWidget* parent) : QWidget(parent), radius_(radius), fill_(fill), stroke_(stroke) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Typography::primary(palette());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.fillPath(path, withAlpha(ink, fill_));
        if (stroke_ > 0) {
            painter.setPen(QPen(withAlpha(ink, stroke_), 1));
            painter.drawPath(path);
        }
    }

private:
    double radius_, fill_, stroke_;
};

}  // namespace

SearchOverlayRoot::SearchOverlayRoot(AppState& app, std::function<void()> close, const QString& query, const QColor& accent,
                                     QWidget* parent)
    : QWidget(parent), app_(app), close_(std::move(close)), accent_(accent), query_(query) {
    searcher_ = [](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind, const SearchFilters& filters,
                   std::function<void(std::vector<SearchResult>)> answer) {
        SpotlightSearcher::shared().search(q, scope, kind, filters, std::move(answer));
    };
    setServices({});
    setObjectName(QStringLiteral("SearchOverlayRoot"));
    setFixedSize(kCardWidth + 2 * kMargin, kCardHeight + 2 * kMargin);
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, accent_);
    pal.setColor(QPalette::Link, accent_);
    setPalette(pal);

    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &SearchOverlayRoot::runDebouncedSearch);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(inputRow());
    column->addWidget(filterBar());
    column->addWidget(new Divider(Qt::Horizontal, this));

    pages_ = new QStackedWidget(this);
    searchingPage_ = searchingView();
    auto* hintScroll = new QScrollArea(pages_);
    hintScroll->setFrameShape(QFrame::NoFrame);
    hintScroll->setWidgetResizable(true);
    hintScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hintScroll->viewport()->setAutoFillBackground(false);
    hintScroll->setWidget(hint());
    hintScroll->widget()->setAutoFillBackground(false);
    hintPage_ = hintScroll;
    model_ = new SearchResultsModel(this);
    list_ = new SearchResultList(model_, pages_);
    list_->setObjectName(QStringLiteral("resultList"));
    resultsPage_ = list_;
    noResultsPage_ = noResults();
    for (QWidget* page : {searchingPage_, hintPage_, resultsPage_, noResultsPage_}) pages_->addWidget(page);
    column->addWidget(pages_, 1);

    helpBelow_ = new QWidget(this);
    auto* below = new QVBoxLayout(helpBelow_);
    below->setContentsMargins(16, 8, 16, 8);
    below->addWidget(filterHelp(belowChips_));
    column->addWidget(helpBelow_);
    column->addWidget(footer());

    connect(list_, &SearchResultList::rowHovered, this, [this](int row) {
        if (row >= 0 && size_t(row) < results_.size()) setSelectedIndex(row);
    });
    connect(list_, &SearchResultList::rowClicked, this, [this](int row) {
        if (row < 0 || size_t(row) >= results_.size()) return;
        const SearchResult result = results_[size_t(row)];
        openResult(result);
        close_();
    });
    connect(list_, &SearchResultList::rowMenuRequested, this, &SearchOverlayRoot::showRowMenu);

    field_->setText(query_);
    refresh();
}

SearchOverlayRoot::~SearchOverlayRoot() {
    removeKeyMonitor();
}

void SearchOverlayRoot::setSearcher(Searcher searcher) {
    searcher_ = std::move(searcher);
}

void SearchOverlayRoot::setServices(Services services) {
    services_ = std::move(services);
    if (!services_.open) services_.open = [](const std::string& path) { Workspace::openWithDefaultApplication(path); };
    if (!services_.reveal) services_.reveal = [](const std::string& path) { Workspace::revealInFileManager(path); };
    if (!services_.preview) services_.preview = [](const std::string& path) { QuickLookPreview::shared().show(path); };
    if (!services_.activateApp) services_.activateApp = [] {};
    if (!services_.home) services_.home = [] { return AppState::homePath(); };
}

// ---- State -----------------------------------------------------------------------------------

void SearchOverlayRoot::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    if (field_ && field_->text() != query_) field_->setText(query_);
    restartSearchIfNeeded();
    refresh();
}

void SearchOverlayRoot::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    refresh();
}

std::string SearchOverlayRoot::effectiveScope() const {
    const ParsedSearch parsed = SearchQueryParser::parse(query_, homePath_);
    return parsed.locationPath.value_or(scope_);
}

const SearchResult* SearchOverlayRoot::selectedResult() const {
    if (selectedIndex_ < 0 || size_t(selectedIndex_) >= results_.size()) return nullptr;
    return &results_[size_t(selectedIndex_)];
}

QString SearchOverlayRoot::scopeLabel() const {
    const auto endsWith = [this](std::string_view tail) {
        return scope_.size() >= tail.size() && std::string_view(scope_).substr(scope_.size() - tail.size()) == tail;
    };
    if (scope_ == "/") return PlatformTexts::adapt(tr("This Mac"));
    if (scope_ == homePath_) return tr("Home");
    if (endsWith("/Documents")) return tr("Documents");
    if (endsWith("/Downloads")) return tr("Downloads");
    const size_t slash = scope_.find_last_of('/');
    return decoded(slash == std::string::npos ? scope_ : scope_.substr(slash + 1));
}

SearchTaskKey SearchOverlayRoot::taskKey() const {
    return {query_, effectiveScope()};
}

// ---- The search ------------------------------------------------------------------------------

void SearchOverlayRoot::restartSearchIfNeeded() {
    if (!started_ || !isVisible()) return;
    if (runningKey_ && *runningKey_ == taskKey()) return;
    startSearch();
}

void SearchOverlayRoot::startSearch() {
    runningKey_ = taskKey();
    ++generation_;
    debounce_.stop();
    pendingSearch_.reset();
    ParsedSearch parsed = SearchQueryParser::parse(query_, homePath_);
    if (!parsed.searchable() && effectiveScope() == "/") {
        results_.clear();
        inScan_.reset();
        isSearching_ = false;
        selectedIndex_ = -1;
        refresh();
        return;
    }
    isSearching_ = true;
    pendingSearch_ = std::move(parsed);
    debounce_.start();
    refresh();
}

void SearchOverlayRoot::runDebouncedSearch() {
    if (!pendingSearch_) return;
    const ParsedSearch parsed = std::move(*pendingSearch_);
    pendingSearch_.reset();
    SearchFilters filters;
    if (parsed.size) {
        filters.minBytes = parsed.size->minBytes;
        filters.maxBytes = parsed.size->maxBytes;
    }
    if (parsed.date) filters.fromMs = parsed.date->fromMs;
    const quint64 generation = generation_;
    QPointer<SearchOverlayRoot> guard(this);
    searcher_(parsed.termQuery(), parsed.locationPath.value_or(scope_), parsed.kind, filters,
              [guard, generation](std::vector<SearchResult> found) {
                  // A newer search (or the panel's closing) owns the state now.
                  if (!guard || guard->generation_ != generation) return;
                  guard->results_ = std::move(found);
                  guard->inScan_.reset();
                  guard->selectedIndex_ = guard->results_.empty() ? -1 : 0;
                  guard->isSearching_ = false;
                  guard->refresh();
                  emit guard->searchFinished();
              });
}

void SearchOverlayRoot::clearResults() {
    results_.clear();
    inScan_.reset();
    selectedIndex_ = -1;
}

void SearchOverlayRoot::runStartup() {
    homePath_ = services_.home();
    model_->setHomePath(homePath_);
    focusField();
    restartSearchIfNeeded();
    refresh();
}

void SearchOverlayRoot::focusField() {
    if (field_) field_->setFocus(Qt::OtherFocusReason);
}

// ---- Keys ------------------------------------------------------------------------------------

void SearchOverlayRoot::installKeyMonitor() {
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
    if (event->type() == QEvent::KeyPress && handleKey(watched, static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

bool SearchOverlayRoot::handleKey(QObject* receiver, QKeyEvent* event) {
    // Only keys typed into the panel: the main window keeps its own arrows, Tab, Return and Esc.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget || widget->window() != window()) return false;
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int key = event->key();

    if (command && shift && key == Qt::Key_C) {
        if (const SearchResult* result = selectedResult()) {
            copyResult(*result);
            close_();
        }
        return true;
    }
    if (command && !shift && key == Qt::Key_Y) {
        if (const SearchResult* result = selectedResult()) previewResult(*result);
        return true;
    }
    if (command && !shift && key == Qt::Key_I) {
        filterButton_->click();
        return true;
    }

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const SearchResult* result = selectedResult()) {
            const SearchResult chosen = *result;
            if (command) revealResult(chosen);
            else openResult(chosen);
            close_();
        }
        return true;
    case Qt::Key_Tab:
        if (shift) {
            cycleScope(false);
        } else if (const ParsedSearch parsed = SearchQueryParser::parse(query_, homePath_); parsed.pending) {
            QString completed = query_;
            completed.replace(parsed.pending->range.start, parsed.pending->range.length, parsed.pending->completion + QLatin1Char(' '));
            clearResults();
            setQuery(completed);
            refresh();
        } else {
            cycleScope(true);
        }
        return true;
    case Qt::Key_Backtab:
        cycleScope(false);
        return true;
    case Qt::Key_Escape:
        if (query_.isEmpty()) {
            close_();
        } else {
            clearResults();
            setQuery(QString());
            refresh();
        }
        return true;
    case Qt::Key_Down:
        if (!results_.empty()) moveSelection(1);
        return true;
    case Qt::Key_Up: moveSelection(-1); return true;
    default: return false;
    }
}

void SearchOverlayRoot::moveSelection(int step) {
    const int next = std::clamp(selectedIndex_ + step, 0, std::max(0, int(results_.size()) - 1));
    // Only a selection that moved is scrolled to; otherwise the pointer must not scroll later.
    scrollToSelected_ = next != selectedIndex_;
    if (!scrollToSelected_) return;
    selectedIndex_ = next;
    refresh();
}

void SearchOverlayRoot::cycleScope(bool forward) {
    std::vector<std::string> scopes;
    for (const std::string& entry : {std::string("/"), homePath_, homePath_ + "/Documents", homePath_ + "/Downloads"})
        if (!entry.empty()) scopes.push_back(entry);
    const auto found = std::find(scopes.begin(), scopes.end(), scope_);
    const int position = found == scopes.end() ? 0 : int(found - scopes.begin());
    const int n = int(scopes.size());
    scope_ = scopes[size_t((((position + (forward ? 1 : -1)) % n) + n) % n)];
    restartSearchIfNeeded();
    refresh();
}

// ---- Results in the application ------------------------------------------------------------

void SearchOverlayRoot::openSelectedInApp() {
    const SearchResult* selected = selectedResult();
    if (!selected) return;
    const std::string path = selected->path;
    close_();
    services_.activateApp();
    if (FileNode* node = findNode(path)) {
        app_.select(node);
        if (node->isDirectory()) app_.focus(node);
        app_.setSection(AppSection::analysis);
    } else {
        services_.open(path);
    }
}

FileNode* SearchOverlayRoot::findNode(const std::string& path) const {
    return ScanPathLookup::find(app_.rootNode(), path);
}

bool SearchOverlayRoot::canOpenInApp() const {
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

bool SearchOverlayRoot::chipApplied(const QString& chip, const ParsedSearch& parsed) {
    const QString k = chip.toLower();
    for (const auto& [word, kind] : SearchQueryParser::kindAliases())
        if (word == k) return parsed.kind && *parsed.kind == kind;
    for (const auto& [word, alias] : SearchQueryParser::locationAliases())
        if (word == k) return parsed.locationLabel && *parsed.locationLabel == alias.label;
    for (const auto& [word, alias] : SearchQueryParser::dateAliases())
        if (word == k) return parsed.date && parsed.date->label == alias.label;
    if (SearchQueryParser::sizeRegex().match(k).hasMatch()) return parsed.size && parsed.size->label.toLower() == k;
    return false;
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
    clipboard->setText(decoded(result.path));
}

QMenu* SearchOverlayRoot::rowMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (row < 0 || size_t(row) >= results_.size()) return menu;
    const SearchResult result = results_[size_t(row)];
    QPointer<SearchOverlayRoot> guard(this);
    auto add = [&](const QString& text, std::function<void(const SearchResult&)> act) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, menu, [guard, result, act] {
            if (!guard) return;
            act(result);
            guard->close_();
        });
    };
    add(tr("Open"), [this](const SearchResult& r) { openResult(r); });
    add(PlatformTexts::adapt(tr("Reveal in Finder")), [this](const SearchResult& r) { revealResult(r); });
    add(PlatformTexts::adapt(tr("Preview (⌘Y)")), [this](const SearchResult& r) { previewResult(r); });
    add(tr("Copy Path"), [this](const SearchResult& r) { copyResult(r); });
    return menu;
}

void SearchOverlayRoot::showRowMenu(int row, const QPoint& globalPos) {
    QMenu* menu = rowMenu(row, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// ---- Showing ---------------------------------------------------------------------------------

void SearchOverlayRoot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installKeyMonitor();
    if (!started_) {
        started_ = true;
        QMetaObject::invokeMethod(this, &SearchOverlayRoot::runStartup, Qt::QueuedConnection);
    }
    restartSearchIfNeeded();
}

void SearchOverlayRoot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    removeKeyMonitor();
    // The running search is dropped; showing again starts it over.
    ++generation_;
    debounce_.stop();
    pendingSearch_.reset();
    runningKey_.reset();
}

void SearchOverlayRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const qreal ratio = devicePixelRatioF();
    if (shadow_.size() != size() * ratio) {
        // A soft shadow 12 below the card, as rings of falling strength; drawn once.
        QPixmap shadow(size() * ratio);
        shadow.setDevicePixelRatio(ratio);
        shadow.fill(Qt::transparent);
        QPainter rings(&shadow);
        rings.setRenderHint(QPainter::Antialiasing);
        const int count = 13;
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
    painter.fillPath(plate, withAlpha(palette().color(QPalette::Window), 0.97));
    painter.setPen(QPen(withAlpha(Typography::primary(palette()), 0.12), 1));
    painter.drawPath(plate);
}

// ---- Refreshing the parts --------------------------------------------------------------------

QString SearchOverlayRoot::statusText() const {
    if (isSearching_) return tr("Searching…");
    if (!results_.empty()) {
        const size_t n = results_.size();
        return QString::number(n) + (n == 1 ? tr(" result") : tr(" results"));
    }
    return tr("No results");
}

QString SearchOverlayRoot::visiblePage() const {
    QWidget* page = pages_->currentWidget();
    if (page == searchingPage_) return QStringLiteral("searching");
    if (page == hintPage_) return QStringLiteral("hint");
    if (page == resultsPage_) return QStringLiteral("results");
    return QStringLiteral("noResults");
}

QList<SearchChip*> SearchOverlayRoot::filterBarChips() const {
    return barChips_;
}

QList<SearchChip*> SearchOverlayRoot::helpChips() const {
    if (!helpBelow_->isHidden()) return belowChips_;
    if (pages_->currentWidget() == hintPage_) return hintChips_;
    return {};
}

QString SearchOverlayRoot::footerScopeText() const {
    return scopeHint_ ? scopeHint_->text() : QString();
}

void SearchOverlayRoot::refresh() {
    if (refreshing_ || !pages_) return;
    refreshing_ = true;
    const ParsedSearch parsed = SearchQueryParser::parse(query_, homePath_);

    clearButton_->setVisible(!query_.isEmpty());
    if (filterIconActive_ != showFilterHelp_) {
        filterIconActive_ = showFilterHelp_;
        filterButton_->setIcon(Icons::symbol(QStringLiteral("slider.horizontal.3"),
                                             showFilterHelp_ ? accent_ : Typography::secondary(palette())));
    }
    filterBar_->setVisible(!query_.isEmpty());
    if (!query_.isEmpty()) refreshFilterBar(parsed);

    QWidget* page = nullptr;
    if (isSearching_) page = searchingPage_;
    else if (query_.isEmpty())
        page = (parsed.locationPath.value_or(scope_) == "/" || results_.empty()) ? hintPage_ : resultsPage_;
    else page = results_.empty() ? noResultsPage_ : resultsPage_;
    pages_->setCurrentWidget(page);
    noResultsText_->setText(tr("No matches for “") + query_ + tr("”"));

    model_->setResults(results_);
    model_->setSelectedIndex(selectedIndex_);
    if (scrollToSelected_) {
        scrollToSelected_ = false;
        if (selectedIndex_ >= 0 && size_t(selectedIndex_) < results_.size()) list_->centreOn(selectedIndex_);
    }

    helpBelow_->setVisible(showFilterHelp_ && !query_.isEmpty());
    refreshHelpChips(parsed);
    if (scopeHint_) scopeHint_->setText(tr("Scope: ") + scopeLabel());
    refreshing_ = false;
    emit stateChanged();
}

void SearchOverlayRoot::refreshFilterBar(const ParsedSearch& parsed) {
    const QPalette& pal = palette();
    struct Want {
        QString text;
        SearchColors::Name color;
        std::optional<SearchTokenType> category;  // none: the plain scope chip
    };
    std::vector<Want> wants;
    if (parsed.kind) wants.push_back({SearchColors::kindChipText(*parsed.kind), SearchColors::Name::purple, SearchTokenType::kind});
    if (parsed.locationLabel) wants.push_back({tr("in ") + *parsed.locationLabel, SearchColors::Name::green, SearchTokenType::location});
    else wants.push_back({tr("in ") + scopeLabel(), SearchColors::Name::gray, std::nullopt});
    if (parsed.size) wants.push_back({parsed.size->label, SearchColors::Name::orange, SearchTokenType::size});
    if (parsed.date) wants.push_back({parsed.date->label, SearchColors::Name::cyan, SearchTokenType::date});

    bool same = int(wants.size()) == barChips_.size();
    for (size_t i = 0; same && i < wants.size(); ++i)
        same = barChips_[int(i)]->text() == wants[i].text &&
               (barChips_[int(i)]->style() == SearchChip::Style::plain) == !wants[i].category;
    if (!same) {
        auto* row = static_cast<QHBoxLayout*>(chipRow_->layout());
        for (SearchChip* chip : barChips_) chip->deleteLater();
        for (SearchChip* chip : barChips_) row->removeWidget(chip);
        barChips_.clear();
        for (const Want& want : wants) {
            SearchChip* made = want.category ? removableChip(want.text, SearchColors::named(want.color, pal), *want.category)
                                             : chip(want.text, Typography::secondary(pal));
            row->addWidget(made);
            barChips_.append(made);
        }
    }
    status_->setText(statusText());
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::WindowText, isSearching_ ? SearchColors::named(SearchColors::Name::blue, pal) : Typography::secondary(pal));
    status_->setPalette(statusPalette);
    jumpButton_->setVisible(canOpenInApp());
}

void SearchOverlayRoot::refreshHelpChips(const ParsedSearch& parsed) {
    for (const QList<SearchChip*>* chips : {&hintChips_, &belowChips_})
        for (SearchChip* chip : *chips) {
            chip->setApplied(chipApplied(chip->text(), parsed));
            chip->setHovered(hoveredChip_ && *hoveredChip_ == chip->text());
        }
}

// ---- The parts -------------------------------------------------------------------------------

QWidget* SearchOverlayRoot::inputRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 20);
    layout->setSpacing(10);
    const QColor secondary = Typography::secondary(palette());
    layout->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 18, TextLabel::Tone::secondary, row));

    field_ = new QLineEdit(row);
    field_->setObjectName(QStringLiteral("queryField"));
    field_->setFrame(false);
    field_->setFont(Typography::font(Typography::Style::title3));
    field_->setPlaceholderText(PlatformTexts::adapt(tr("Search your Mac…")));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { setQuery(text); });
    layout->addWidget(field_, 1);

    clearButton_ = symbolButton(QStringLiteral("xmark.circle.fill"), secondary, 14, row);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    connect(clearButton_, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    layout->addWidget(clearButton_);

    filterButton_ = symbolButton(QStringLiteral("slider.horizontal.3"), secondary, 16, row);
    filterButton_->setObjectName(QStringLiteral("filterButton"));
    filterButton_->setToolTip(PlatformTexts::adapt(tr("Smart filters (⌘I)")));
    connect(filterButton_, &QToolButton::clicked, this, [this] {
        showFilterHelp_ = !showFilterHelp_;
        refresh();
        focusField();
    });
    layout->addWidget(filterButton_);

    auto* closeButton = symbolButton(QStringLiteral("xmark.circle.fill"), secondary, 18, row);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setToolTip(tr("Close (Esc)"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close_(); });
    layout->addWidget(closeButton);
    return row;
}

QWidget* SearchOverlayRoot::filterBar() {
    filterBar_ = new QWidget(this);
    filterBar_->setObjectName(QStringLiteral("filterBar"));
    auto* layout = new QHBoxLayout(filterBar_);
    layout->setContentsMargins(16, 0, 16, 8);
    layout->setSpacing(6);
    chipRow_ = new QWidget(filterBar_);
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    layout->addWidget(chipRow_);
    layout->addStretch(1);
    status_ = new QLabel(filterBar_);
    status_->setObjectName(QStringLiteral("statusText"));
    status_->setFont(Typography::font(Typography::Style::caption));
    layout->addWidget(status_);
    jumpButton_ = new QToolButton(filterBar_);
    jumpButton_->setObjectName(QStringLiteral("openInApp"));
    jumpButton_->setText(tr("Open in Kestrova →"));
    jumpButton_->setFont(Typography::font(Typography::Style::caption));
    jumpButton_->setCursor(Qt::PointingHandCursor);
    jumpButton_->setFocusPolicy(Qt::NoFocus);
    jumpButton_->setAutoRaise(true);
    jumpButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                                   .arg(accent_.name()));
    connect(jumpButton_, &QToolButton::clicked, this, &SearchOverlayRoot::openSelectedInApp);
    layout->addWidget(jumpButton_);
    return filterBar_;
}

SearchChip* SearchOverlayRoot::removableChip(const QString& text, const QColor& color, SearchTokenType category) {
    auto* made = new SearchChip(text, color, SearchChip::Style::removable, chipRow_);
    connect(made, &SearchChip::clicked, this, [this, category] {
        const QString removed = SearchQueryParser::removing(category, query_, homePath_);
        setQuery(removed);
        clearResults();
        refresh();
        focusField();
    });
    return made;
}

SearchChip* SearchOverlayRoot::chip(const QString& text, const QColor& color) {
    return new SearchChip(text, color, SearchChip::Style::plain, chipRow_);
}

QWidget* SearchOverlayRoot::filterHelp(QList<SearchChip*>& chips) {
    auto* help = new Plate(14, 0.035, 0.07, this);
    help->setObjectName(QStringLiteral("filterHelp"));
    auto* column = new QVBoxLayout(help);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* badge = new QLabel(help);
    {
        QImage image(QSize(22, 22) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(devicePixelRatioF());
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 22, 22);
        gradient.setColorAt(0, QColor::fromRgbF(0.545098f, 0.360784f, 0.964706f));
        gradient.setColorAt(1, QColor::fromRgbF(0.133333f, 0.827451f, 0.933333f));
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 22, 22), 5, 5);
        painter.fillPath(path, gradient);
        Icons::symbol(QStringLiteral("slider.horizontal.3"), Qt::white).paint(&painter, QRect(4, 4, 14, 14));
        painter.end();
        badge->setPixmap(QPixmap::fromImage(image));
    }
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QFont heavy = Typography::font(Typography::Style::caption2, Typography::Weight::heavy);
    heavy.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    titles->addWidget(new TextLabel(tr("SMART FILTERS"), heavy, TextLabel::Tone::secondary, help));
    titles->addWidget(new TextLabel(tr("Tap to add — combine freely, in any order"), Typography::font(Typography::Style::caption),
                                    TextLabel::Tone::tertiary, help));
    header->addLayout(titles);
    header->addStretch(1);
    column->addLayout(header);

    const QPalette& pal = palette();
    using N = SearchColors::Name;
    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    cards->addWidget(filterHelpCard(tr("Type"), QStringLiteral("doc.on.doc"),
                                    {"folder", "image", "video", "pdf", "app", "code", "archive", "music"},
                                    SearchColors::named(N::purple, pal), chips));
    cards->addWidget(filterHelpCard(tr("Where"), QStringLiteral("folder"), {"desktop", "downloads", "documents", "home", "pictures"},
                                    SearchColors::named(N::green, pal), chips));
    cards->addWidget(filterHelpCard(tr("Size"), QStringLiteral("arrow.up.to.line.compact"), {">100mb", "<1gb", ">500mb", ">5gb"},
                                    SearchColors::named(N::orange, pal), chips));
    cards->addWidget(filterHelpCard(tr("When"), QStringLiteral("calendar"), {"today", "yesterday", "week", "month"},
                                    SearchColors::named(N::cyan, pal), chips));
    column->addLayout(cards);

    auto* examples = new QHBoxLayout;
    examples->setSpacing(8);
    auto* sparkles = new SymbolView(QStringLiteral("sparkles"), 11, TextLabel::Tone::tertiary, help);
    examples->addWidget(sparkles);
    examples->addWidget(new TextLabel(tr("Try:"), Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, help));
    for (const char* example : {"video downloads >100mb", "pdf desktop", "screenshots this month"}) {
        SearchChip* button = filterExample(QString::fromUtf8(example));
        button->setParent(help);
        examples->addWidget(button);
    }
    examples->addStretch(1);
    column->addLayout(examples);
    return help;
}

QWidget* SearchOverlayRoot::filterHelpCard(const QString& title, const QString& icon, const QStringList& chips, const QColor& color,
                                           QList<SearchChip*>& out) {
    auto* card = new Plate(10, 0.03, 0.06, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    auto* symbol = new SymbolView(icon, 11, TextLabel::Tone::primary, card);
    symbol->setColor(color);
    titleRow->addWidget(symbol);
    auto* label = new TextLabel(title, Typography::font(Typography::Style::caption, Typography::Weight::semibold),
                                TextLabel::Tone::primary, card);
    label->setColor(color);
    titleRow->addWidget(label);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    auto* flowHost = new QWidget(card);
    auto* flow = new FlowLayout(5, flowHost);
    for (const QString& text : chips) {
        SearchChip* button = filterChipButton(text, color);
        button->setParent(flowHost);
        flow->addWidget(button);
        out.append(button);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    flowHost->setSizePolicy(policy);
    column->addWidget(flowHost);
    return card;
}

SearchChip* SearchOverlayRoot::filterChipButton(const QString& text, const QColor& color) {
    auto* button = new SearchChip(text, color, SearchChip::Style::filter, this);
    connect(button, &SearchChip::hoverChanged, this, [this, text](bool inside) {
        if (inside) hoveredChip_ = text;
        else if (hoveredChip_ == text) hoveredChip_.reset();
        refresh();
    });
    connect(button, &SearchChip::clicked, this, [this, button, text] {
        if (button->isApplied()) {
            const SearchTokenType category = SearchQueryParser::aliasCategory(text).value_or(SearchTokenType::term);
            setQuery(SearchQueryParser::removing(category, query_, homePath_));
            clearResults();
            refresh();
        } else {
            setQuery(SearchQueryParser::replacingFilter(text, query_, homePath_));
        }
        focusField();
    });
    return button;
}

SearchChip* SearchOverlayRoot::filterExample(const QString& example) {
    auto* button = new SearchChip(example, QColor(), SearchChip::Style::example, this);
    connect(button, &SearchChip::clicked, this, [this, example] {
        setQuery(example + QLatin1Char(' '));
        focusField();
    });
    return button;
}

QWidget* SearchOverlayRoot::footer() {
    auto* strip = new Plate(0, 0.02, 0, this);
    strip->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 8, 14, 8);
    // Tighter than the rest of the panel: the desktop's key names are longer than glyphs.
    row->setSpacing(7);
    auto* mark = new BrandMark(strip);
    mark->setFixedSize(14, 14);
    row->addWidget(mark);
    row->addWidget(new TextLabel(QStringLiteral("Kestrova"), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, strip));
    row->addStretch(1);
    row->addWidget(footerKey(QStringLiteral("↵"), tr("Open")));
    row->addWidget(footerKey(QStringLiteral("⌘↵"), tr("Finder")));
    row->addWidget(footerKey(QStringLiteral("⌘Y"), tr("Preview")));
    row->addWidget(footerKey(QStringLiteral("⌘⇧C"), tr("Copy")));
    row->addWidget(footerKey(QStringLiteral("⇥"), tr("Scope: ") + scopeLabel(), &scopeHint_));
    return strip;
}

QWidget* SearchOverlayRoot::footerKey(const QString& key, const QString& label, QLabel** labelOut) {
    auto* hintWidget = new QWidget(this);
    auto* row = new QHBoxLayout(hintWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* keyPlate = new Plate(4, 0.08, 0, hintWidget);
    auto* keyRow = new QHBoxLayout(keyPlate);
    keyRow->setContentsMargins(4, 1, 4, 1);
    // The desktop's key names are words ("Ctrl+Return"), set in the proportional face so that all
    // five hints fit the card's width.
    keyRow->addWidget(new TextLabel(PlatformTexts::adapt(key), Typography::font(Typography::Style::caption2), TextLabel::Tone::primary, keyPlate));
    row->addWidget(keyPlate);
    auto* text = new TextLabel(PlatformTexts::adapt(label), Typography::font(Typography::Style::caption2), TextLabel::Tone::secondary, hintWidget);
    row->addWidget(text);
    if (labelOut) *labelOut = text;
    return hintWidget;
}

QWidget* SearchOverlayRoot::searchingView() {
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new Spinner(16, view), 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(tr("Searching…"), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, view), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget* SearchOverlayRoot::hint() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("hint"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(12);
    auto* mark = new BrandMark(view);
    mark->setFixedSize(44, 44);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(PlatformTexts::adapt(tr("Spotlight Search")), Typography::font(Typography::Style::headline),
                                    TextLabel::Tone::primary, view),
                      0, Qt::AlignHCenter);
    auto* text = new TextLabel(PlatformTexts::adapt(tr("Search your whole Mac — start typing, then narrow it down with smart filters.") +
                                                    QLatin1Char('\n') +
                                                    tr("Press ⇥ to scope the search to Home, Downloads, Documents, or any sub-folder.")),
                               Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, view);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setWrapWidth(380);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(filterHelp(hintChips_));
    column->addStretch(1);
    return view;
}

QWidget* SearchOverlayRoot::noResults() {
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("questionmark.folder"), 34, TextLabel::Tone::tertiary, view), 0, Qt::AlignHCenter);
    noResultsText_ = new TextLabel(QString(), Typography::font(Typography::Style::body), TextLabel::Tone::secondary, view);
    noResultsText_->setObjectName(QStringLiteral("noResultsText"));
    column->addWidget(noResultsText_, 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(PlatformTexts::adapt(tr("Try a different keyword or search scope (⇥)")),
                                    Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, view),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

}  // namespace kestrova
