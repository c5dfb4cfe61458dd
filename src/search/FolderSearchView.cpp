/*
 * Builds and runs the folder search screen: a query field, filter pickers with removable chips,
 * and a stack that shows a start hint, a no-matches page, or the result list with its footer.
 * Every change to the query or a filter goes through keyChanged, which compares a combined search
 * key with the last one and then either clears the results or restarts a single-shot pause timer
 * whose timeout calls rank. rank needs the scan's folded names from the folder search state; until
 * those match the current scan tree, it requests them and waits for namesChanged. Results are node
 * pointers held in results_ and mirrored into the list model, and selectedIndex_ is shared by the
 * keyboard, hover and the model's highlight.
 */
#include "search/FolderSearchView.h"

#include "search/FolderSearchResultsModel.h"
#include "search/FolderSearchRowDelegate.h"
#include "state/AppState.h"
#include "widgets/Divider.h"
#include "widgets/Icons.h"
#include "widgets/PlatformTexts.h"
#include "widgets/QuickLookPreview.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/ThemedStyleSheet.h"
#include "widgets/Typography.h"
#include "state/DisplayName.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

// The named system colours of the chips.
QColor named(const char* name) {
    // A name that is not in the table gives an invalid QColor, which is QHash::value's default.
    static const QHash<QString, QColor> colours = {
        {"blue", QColor(0, 122, 255)},   {"purple", QColor(175, 82, 222)}, {"cyan", QColor(50, 173, 230)},
        {"orange", QColor(255, 149, 0)}, {"green", QColor(52, 199, 89)},   {"red", QColor(255, 59, 48)},
        {"indigo", QColor(88, 86, 214)}, {"mint", QColor(0, 199, 190)},    {"brown", QColor(162, 132, 94)},
        {"gray", QColor(142, 142, 147)},
    };
    return colours.value(QString::fromLatin1(name));
}

QColor categoryColor(FileTypeCategory category) {
    // Indexed by the category's value, so the entries follow the category order.
    static const char* const names[] = {"purple", "cyan", "orange", "green", "red",
                                        "indigo", "blue", "mint",   "brown", "gray"};
    return named(names[category.value()]);
}

QString categoryTitle(FileTypeCategory c) {
    const std::string_view name = c.displayName();
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString categoryRaw(FileTypeCategory c) {
    const std::string_view raw = c.rawValue();
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// A borderless button that opens a menu of choices, titled by the current one.
QToolButton* menuButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    // InstantPopup opens the menu on any click. The menu is parented to the button, which owns it.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(Typography::font(Typography::Style::callout));
    button->setMenu(new QMenu(button));
    return button;
}

}  // namespace

FolderSearchView::FolderSearchView(AppState& app, QWidget* parent)
    : QWidget(parent),
      app_(app),
      reveal_([&app](const FileNode& node) { app.revealInFinder(node); }),
      preview_([](const FileNode& node) { QuickLookPreview::shared().show(node); }) {
    setObjectName(QStringLiteral("folderSearch"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The build steps append to this layout through layout(), so they must run after it is set,
    // and their order fixes the top-to-bottom order of the screen: input, filters, divider,
    // content.
    buildInput();
    buildFilters();
    layout->addWidget(new Divider(Qt::Horizontal, this));
    buildContent();

    // Each keyChanged restarts the pause, so a burst of typing leads to a single ranking after its
    // last keystroke.
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kPauseMilliseconds);
    connect(pause_, &QTimer::timeout, this, &FolderSearchView::rank);
    // A ranking asked for before the scan's names were folded runs as soon as they are. They are
    // asked for as the search opens, so that they are usually there by the first keystroke: once
    // the screen it replaces is gone, whose views' memory the names can then take over.
    connect(&app_.folderSearch(), &FolderSearchState::namesChanged, this, [this] {
        // Only a ranking that was left waiting runs here; a change of names with none waiting does
        // nothing.
        if (rankWaiting_ && app_.folderSearch().names()) rank();
    });
    // Queued, so the request runs after the constructor has returned, on a later turn of the event
    // loop.
    QMetaObject::invokeMethod(this, [this] { app_.folderSearch().requestNames(); }, Qt::QueuedConnection);
    // A new scan drops the nodes the results point into.
    connect(&app_, &AppState::scanStarted, this, [this] {
        // Drops the results, their tree and the selection, and leaves the query and filters as
        // they are.
        results_.clear();
        resultsTree_.reset();
        model_->setResults({}, QString(), QString(), {});
        setSelectedIndex(-1);
        refreshContent();
    });

    // The footer's Ctrl+Return and Ctrl+Y act on the highlighted row wherever the focus is on
    // the screen; the field takes them itself (see eventFilter).
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* reveal = new QShortcut(keys, this, this, &FolderSearchView::revealSelected);
        reveal->setContext(Qt::WidgetWithChildrenShortcut);
    }
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, this, &FolderSearchView::previewSelected);
    preview->setContext(Qt::WidgetWithChildrenShortcut);

    refreshFilterControls();
    refreshContent();
    // Records the starting key, so only a real change of query or filter begins any work.
    lastKey_ = searchKey();
    field_->setFocus();
    // Focus is asked for again on the next turn of the event loop, after the screen is in place.
    QTimer::singleShot(0, field_, [this] { field_->setFocus(); });
}

void FolderSearchView::buildInput() {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("folderSearchInput"));
    ThemedStyleSheet::set(box, [](const QPalette& palette) {
        return QStringLiteral("#folderSearchInput { background: %1; border-radius: 8px; }")
            .arg(ThemedStyleSheet::rgba(Typography::tertiary(palette), 0.3 * 0.5));
    });
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 16, TextLabel::Tone::secondary, box));
    field_ = new QLineEdit(box);
    field_->setFrame(false);
    field_->setPlaceholderText(tr("Search this folder…"));
    ThemedStyleSheet::set(field_, QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setFont(Typography::font(Typography::Style::body));
    // Routes the field's keys through eventFilter, which takes arrows, Escape and the Ctrl
    // combinations.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    clearQuery_ = new QToolButton(box);
    clearQuery_->setAutoRaise(true);
    clearQuery_->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), Typography::secondary(palette())));
    clearQuery_->setToolTip(tr("Clear query (Esc)"));
    // With no focus of its own, clicking the clear button leaves the focus in the field.
    clearQuery_->setFocusPolicy(Qt::NoFocus);
    clearQuery_->setVisible(false);
    row->addWidget(clearQuery_);
    connect(clearQuery_, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearQuery_->setVisible(!text.isEmpty());
        // Every edit goes through keyChanged, which decides whether a ranking is needed.
        keyChanged();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Plain Return opens the highlighted result. Ctrl+Return never gets here, because
        // eventFilter consumes it.
        if (FileNode* node = selectedNode()) open(node);
    });

    auto* holder = new QWidget(this);
    auto* pad = new QVBoxLayout(holder);
    pad->setContentsMargins(12, 12, 12, 0);
    pad->addWidget(box);
    // layout() is the constructor's QVBoxLayout; the holder supplies 12 px margins at the top and
    // sides.
    static_cast<QVBoxLayout*>(layout())->addWidget(holder);
}

void FolderSearchView::buildFilters() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    QStringList kinds;
    for (KindFilter k : KindFilter::allCases()) kinds << k.title();
    kindPicker_ = new SegmentedControl(kinds, SegmentedControl::ControlSize::small, area);
    kindPicker_->setAccessibleName(tr("Kind"));
    // Segments share the width evenly, so the widest title sets the picker's ideal width.
    int widest = 0;
    for (int i = 0; i < kindPicker_->count(); ++i) widest = std::max(widest, kindPicker_->segment(i)->sizeHint().width());
    // The width is 4 + 2 × (count − 1) + widest × count. For three segments whose widest title is
    // 70 px, that gives 4 + 4 + 210 = 218.
    kindPicker_->setFixedWidth(4 + 2 * (kindPicker_->count() - 1) + widest * kindPicker_->count());
    // Segment i maps to allCases()[i], the order in which the titles were added.
    connect(kindPicker_, &SegmentedControl::activated, this, [this](int i) { setKind(KindFilter::allCases()[size_t(i)]); });
    controls->addWidget(kindPicker_);

    categoryMenu_ = menuButton(area);
    categoryMenu_->setObjectName(QStringLiteral("categoryMenu"));
    categoryMenu_->setAccessibleName(tr("Category"));
    // Any category comes first, followed by one entry per category in allCases order.
    categoryMenu_->menu()->addAction(tr("Any category"), this, [this] { setCategory(std::nullopt); });
    for (FileTypeCategory c : FileTypeCategory::allCases())
        categoryMenu_->menu()->addAction(categoryTitle(c), this, [this, c] { setCategory(c); });
    controls->addWidget(categoryMenu_);

    sizeMenu_ = menuButton(area);
    sizeMenu_->setObjectName(QStringLiteral("sizeMenu"));
    sizeMenu_->setAccessibleName(tr("Size"));
    for (ByteFilter b : ByteFilter::allCases()) sizeMenu_->menu()->addAction(b.title(), this, [this, b] { setMinBytes(b); });
    controls->addWidget(sizeMenu_);

    ageMenu_ = menuButton(area);
    ageMenu_->setObjectName(QStringLiteral("ageMenu"));
    ageMenu_->setAccessibleName(tr("Age"));
    for (AgeFilter a : AgeFilter::allCases()) ageMenu_->menu()->addAction(a.title(), this, [this, a] { setAge(a); });
    controls->addWidget(ageMenu_);
    controls->addStretch(1);

    // Shown only while some filter is active (see refreshFilterControls).
    clearFilters_ = new QPushButton(tr("Clear"), area);
    clearFilters_->setFlat(true);
    clearFilters_->setCursor(Qt::PointingHandCursor);
    clearFilters_->setFont(Typography::font(Typography::Style::caption));
    ThemedStyleSheet::set(clearFilters_, QStringLiteral("QPushButton { border: none; color: palette(highlight); padding: 2px 4px; }"));
    connect(clearFilters_, &QPushButton::clicked, this, &FolderSearchView::clearFilters);
    controls->addWidget(clearFilters_);
    column->addLayout(controls);

    chipRow_ = new QWidget(area);
    chipLayout_ = new QHBoxLayout(chipRow_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(6);
    column->addWidget(chipRow_);
    static_cast<QVBoxLayout*>(layout())->addWidget(area);
}

void FolderSearchView::buildContent() {
    // The pages are added as hint, no matches, results, so their indexes 0, 1 and 2 must match
    // Content's values, which refreshContent uses as the page index.
    stack_ = new QStackedWidget(this);

    // The start hint.
    auto* hint = new QWidget(stack_);
    auto* h = new QVBoxLayout(hint);
    h->setSpacing(14);
    h->addStretch(1);
    h->addWidget(new SymbolView(QStringLiteral("magnifyingglass.circle"), 46, TextLabel::Tone::tertiary, hint), 0, Qt::AlignHCenter);
    hintTitle_ = new TextLabel(QString(), Typography::font(Typography::Style::headline), TextLabel::Tone::primary, hint);
    hintTitle_->setObjectName(QStringLiteral("hintTitle"));
    h->addWidget(hintTitle_, 0, Qt::AlignHCenter);
    auto* hintText = new TextLabel(
        tr("Type a name to find files and folders across the whole scan.") + QLatin1Char('\n') +
            PlatformTexts::adapt(tr("Best matches rise to the top. Want your whole Mac? Use Spotlight Search (⌘⇧Space).")),
        Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, hint);
    hintText->setAlignment(Qt::AlignHCenter);
    h->addWidget(hintText, 0, Qt::AlignHCenter);
    h->addStretch(1);
    stack_->addWidget(hint);

    // No matches.
    auto* none = new QWidget(stack_);
    auto* n = new QVBoxLayout(none);
    n->setSpacing(8);
    n->addStretch(1);
    n->addWidget(new SymbolView(QStringLiteral("questionmark.folder"), 40, TextLabel::Tone::tertiary, none), 0, Qt::AlignHCenter);
    noMatchesText_ = new TextLabel(QString(), Typography::font(Typography::Style::body), TextLabel::Tone::secondary, none);
    noMatchesText_->setObjectName(QStringLiteral("noMatchesText"));
    n->addWidget(noMatchesText_, 0, Qt::AlignHCenter);
    loosenText_ = new TextLabel(tr("Loosen a filter to see more results."), Typography::font(Typography::Style::caption),
                                TextLabel::Tone::tertiary, none);
    n->addWidget(loosenText_, 0, Qt::AlignHCenter);
    n->addStretch(1);
    stack_->addWidget(none);

    // The results and their footer.
    auto* results = new QWidget(stack_);
    auto* r = new QVBoxLayout(results);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(0);
    model_ = new FolderSearchResultsModel(this);
    list_ = new QListView(results);
    list_->setModel(model_);
    list_->setItemDelegate(new FolderSearchRowDelegate(list_));
    list_->setUniformItemSizes(false);
    list_->setFrameShape(QFrame::NoFrame);
    // The list has no selection and no focus of its own: the highlight comes from the model's
    // SelectedRole, and keys stay in the field.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Mouse tracking makes entered fire on hover, so the highlight follows the pointer.
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list and cut their texts to fit; sideways scrolling would only
    // push the size and date columns out of sight.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    ThemedStyleSheet::set(list_, QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
        const int at = model_->resultAt(index.row());
        // The banner row maps to a negative index and is ignored.
        if (at >= 0) setSelectedIndex(at);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const int at = model_->resultAt(index.row());
        // A click opens the result straight away, checked against results_ so that a stale row
        // does nothing.
        if (at >= 0 && size_t(at) < results_.size()) open(results_[size_t(at)]);
    });
    connect(list_, &QListView::customContextMenuRequested, this, &FolderSearchView::showRowMenu);
    r->addWidget(list_, 1);

    auto* footer = new QWidget(results);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(12, 6, 12, 6);
    f->setSpacing(10);
    countText_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, footer);
    countText_->setObjectName(QStringLiteral("resultCount"));
    f->addWidget(countText_);
    f->addStretch(1);
    // A key in a small plate, then what it does.
    auto keyHint = [footer, f](const QString& key, const QString& label) {
        auto* hint = new QWidget(footer);
        auto* k = new QHBoxLayout(hint);
        k->setContentsMargins(0, 0, 0, 0);
        k->setSpacing(4);
        auto* keyText = new TextLabel(key, Typography::font(Typography::Style::caption2, Typography::Weight::regular, true),
                                      TextLabel::Tone::primary, hint);
        keyText->setObjectName(QStringLiteral("keyPlate"));
        ThemedStyleSheet::set(keyText, [](const QPalette& palette) {
            return QStringLiteral("#keyPlate { background: %1; border-radius: 4px; padding: 1px 4px; }")
                .arg(ThemedStyleSheet::rgba(Typography::primary(palette), 0.08));
        });
        k->addWidget(keyText);
        k->addWidget(new TextLabel(label, Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, hint));
        f->addWidget(hint);
    };
    keyHint(tr("Up/Down"), tr("navigate"));
    keyHint(PlatformTexts::adapt(QStringLiteral("↵")), tr("open"));
    keyHint(PlatformTexts::adapt(QStringLiteral("⌘↵")), PlatformTexts::adapt(QStringLiteral("Finder")));
    keyHint(PlatformTexts::adapt(QStringLiteral("⌘Y")), tr("preview"));
    keyHint(tr("Esc"), tr("clear"));
    r->addWidget(footer);
    stack_->addWidget(results);

    static_cast<QVBoxLayout*>(layout())->addWidget(stack_, 1);
}

QString FolderSearchView::query() const {
    return field_->text();
}

void FolderSearchView::setQuery(const QString& text) {
    field_->setText(text);
}

// Each setter stores one filter, then applyFilterChange refreshes the pickers and chips before
// keyChanged decides whether to rank.
void FolderSearchView::setKind(KindFilter kind) {
    kind_ = kind;
    applyFilterChange();
}

void FolderSearchView::setCategory(std::optional<FileTypeCategory> category) {
    category_ = category;
    applyFilterChange();
}

void FolderSearchView::setMinBytes(ByteFilter bytes) {
    minBytes_ = bytes;
    applyFilterChange();
}

void FolderSearchView::setAge(AgeFilter age) {
    age_ = age;
    applyFilterChange();
}

// Resets all four filters before a single applyFilterChange, so clearing them leads to at most one
// ranking.
void FolderSearchView::clearFilters() {
    kind_ = KindFilter::everything;
    category_.reset();
    minBytes_ = ByteFilter::any;
    age_ = AgeFilter::any;
    applyFilterChange();
}

void FolderSearchView::applyFilterChange() {
    refreshFilterControls();
    keyChanged();
}

bool FolderSearchView::hasActiveFilter() const {
    return kind_ != KindFilter::everything || category_ || minBytes_ != ByteFilter::any || age_ != AgeFilter::any;
}

// Joins the query and each filter's id with "|". Example: query "cat" with files and mb10 gives
// "cat|files|any|mb10|any".
QString FolderSearchView::searchKey() const {
    const QString bar = QStringLiteral("|");
    return query() + bar + kind_.id() + bar + (category_ ? categoryRaw(*category_) : QStringLiteral("any")) + bar +
           minBytes_.id() + bar + age_.id();
}

void FolderSearchView::keyChanged() {
    const QString key = searchKey();
    // An unchanged key means nothing to do, for example when the filter value already set is
    // picked again.
    if (key == lastKey_) return;
    lastKey_ = key;
    // Any wait for names is dropped; if a ranking is still wanted, the pause's timeout runs it
    // with the new key.
    rankWaiting_ = false;
    if (query().isEmpty() && !hasActiveFilter()) {
        // Nothing asked for: no pause, no ranking, and the focus stays where it is.
        pause_->stop();
        results_.clear();
        resultsTree_.reset();
        model_->setResults({}, QString(), QString(), {});
        setSelectedIndex(-1);
    } else {
        // Restarting a running timer begins its interval again, so only the last change in a burst
        // ranks.
        pause_->start();
    }
    // Runs on both branches so the page switches at once; until the pause ends, the results page
    // keeps its old rows.
    refreshContent();
}

void FolderSearchView::rank() {
    const auto& names = app_.folderSearch().names();
    // Names folded for an earlier scan tree count as missing.
    if (!names || app_.folderSearch().namesTree() != app_.scanTree()) {
        // The scan's names are still being folded: rank once they are, showing what is there.
        rankWaiting_ = app_.hasScan();
        app_.folderSearch().requestNames();
        return;
    }
    rankWaiting_ = false;
    FolderSearchRanking::Request request{query(), kind_, category_, minBytes_, age_};
    // now is in whole seconds since the epoch, the unit that the age filters compare in.
    results_ = FolderSearchRanking::ranked(app_.nodesByID(), *names, request, clock_.now().toSecsSinceEpoch());
    // resultsTree_ records which scan tree the stored node pointers belong to.
    resultsTree_ = app_.scanTree();
    const FileNode* root = app_.rootNode();
    // Relative paths are cut from the root's display path, or from the home path when no root node
    // exists.
    const QString base = AppState::displayPath(root ? root->path() : AppState::homePath());
    // The clock is copied into the date function, so the model keeps no reference back to this
    // view.
    const Clock clock = clock_;
    model_->setResults(results_, query(), base, [clock](std::optional<int64_t> s) { return shortDate(s, clock); });
    // setResults set the model's selection to -1. Since -2 matches no index, the next call always
    // reaches the model, even when it picks 0 or -1 again.
    selectedIndex_ = -2;
    setSelectedIndex(results_.empty() ? -1 : 0);
    refreshContent();
    // Focus returns to the field after every ranking, so the arrows and Escape keep acting on the
    // results.
    field_->setFocus();
    emit rankingFinished();
}

void FolderSearchView::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    model_->setSelectedIndex(index);
}

void FolderSearchView::moveSelection(int delta) {
    if (results_.empty()) return;
    const int count = int(results_.size());
    // Wraps in both directions: with 5 results, Up from 0 gives ((0 − 1) % 5 + 5) % 5 = 4, and
    // Down from 4 gives 0.
    setSelectedIndex(((selectedIndex_ + delta) % count + count) % count);
    // rowOf adds the banner row, if there is one, before scrolling.
    list_->scrollTo(model_->index(model_->rowOf(selectedIndex_)));
}

FileNode* FolderSearchView::selectedNode() const {
    if (selectedIndex_ < 0 || size_t(selectedIndex_) >= results_.size()) return nullptr;
    return results_[size_t(selectedIndex_)];
}

// Selects the node, makes a folder the focus as well, and then switches to the analysis section.
void FolderSearchView::open(FileNode* node) {
    if (!node) return;
    app_.select(node);
    if (node->isDirectory()) app_.focus(node);
    app_.setSection(AppSection::analysis);
}

void FolderSearchView::revealSelected() {
    if (FileNode* node = selectedNode()) reveal_(*node);
}

void FolderSearchView::previewSelected() {
    if (FileNode* node = selectedNode()) preview_(*node);
}

// Each action captures node, so it acts on that pointer whenever it is chosen. The caller sets the
// menu's lifetime.
QMenu* FolderSearchView::rowMenu(FileNode* node, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(tr("Open"), this, [this, node] { open(node); });
    menu->addAction(PlatformTexts::adapt(QStringLiteral("Reveal in Finder")), this, [this, node] { reveal_(*node); });
    menu->addAction(tr("Quick Look"), this, [this, node] { preview_(*node); });
    menu->addAction(tr("Copy Path"), this, [node] {
        // The raw path bytes are decoded with QFile::decodeName before they are put on the
        // clipboard.
        QApplication::clipboard()->setText(QFile::decodeName(QByteArray::fromStdString(node->path())));
    });
    return menu;
}

void FolderSearchView::showRowMenu(const QPoint& pos) {
    const QModelIndex index = list_->indexAt(pos);
    const int at = model_->resultAt(index.row());
    // Below the last row, indexAt returns an invalid index; that case and the banner row get no
    // menu.
    if (!index.isValid() || at < 0 || size_t(at) >= results_.size()) return;
    QMenu* menu = rowMenu(results_[size_t(at)], this);
    // Deleted when it closes, so each right click creates one menu and frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

QString FolderSearchView::shortDate(std::optional<int64_t> seconds, const Clock& clock) {
    if (!seconds) return QString();
    // The clock's zone sets both the date's day and today's day, so the two are compared in one
    // zone.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*seconds, clock.zone);
    const QDate today = clock.now().toTimeZone(clock.zone).date();
    // A time from today shows as hours and minutes only. Other days show month and day, with the
    // year added when it differs.
    if (date.date() == today) return clock.locale.toString(date, QStringLiteral("HH:mm"));
    // The year only where it is not this one: "Mar 3" of an earlier year would read as this March.
    if (date.date().year() != today.year()) return clock.locale.toString(date, QStringLiteral("MMM d, yyyy"));
    return clock.locale.toString(date, QStringLiteral("MMM d"));
}

FolderSearchView::Content FolderSearchView::content() const {
    // The hint shows only while nothing is asked for; otherwise the page depends on whether
    // results_ is empty.
    if (query().isEmpty() && !hasActiveFilter()) return Content::hint;
    return results_.empty() ? Content::noMatches : Content::results;
}

void FolderSearchView::refreshContent() {
    const FileNode* root = app_.rootNode();
    QString rootName = tr("the current scan");
    if (root) {
        rootName = DisplayName::of(root->name());
    }
    hintTitle_->setText(tr("Folder Search — inside ") + rootName);
    // The query is shown exactly as typed, inside curly quotes.
    noMatchesText_->setText(tr("No matches for “") + query() + tr("”"));
    // The advice to loosen a filter appears only while a filter is active.
    loosenText_->setVisible(hasActiveFilter());
    const size_t count = results_.size();
    countText_->setText(QString::number(count) + QStringLiteral(" result") + (count == 1 ? QString() : QStringLiteral("s")));
    // The Content value is the page index, in the order that buildContent added the pages.
    stack_->setCurrentIndex(int(content()));
}

QWidget* FolderSearchView::chip(const QString& title, const QColor& color, std::function<void()> onRemove) {
    auto* button = new QPushButton(title, chipRow_);
    button->setToolTip(tr("Remove filter"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(Typography::font(Typography::Style::caption, Typography::Weight::medium));
    button->setIcon(Icons::symbol(QStringLiteral("xmark.circle.fill"), color));
    button->setIconSize(QSize(10, 10));
    // The right-to-left layout puts the icon after the title.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px; "
                                         "padding: 3px 8px; }")
                              .arg(color.name(), ThemedStyleSheet::rgba(color, 0.14)));
    // The callback is moved into the lambda, so the chip's connection owns it.
    connect(button, &QPushButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    return button;
}

void FolderSearchView::refreshFilterControls() {
    kindPicker_->setCurrentIndex(int(KindFilter::Value(kind_)));
    categoryMenu_->setText(category_ ? categoryTitle(*category_) : tr("Any category"));
    sizeMenu_->setText(minBytes_.title());
    ageMenu_->setText(age_.title());
    clearFilters_->setVisible(hasActiveFilter());

    // Old chips are taken out of the layout and deleted later instead of at once: a chip's own
    // click leads here through its setter, and the chip must still exist while its clicked signal
    // is being emitted. takeAt also removes the trailing stretch, which is added back after the
    // chips.
    while (QLayoutItem* item = chipLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // One chip per active filter, in the order kind, category, size, age. Each chip's callback
    // resets only its own filter.
    if (kind_ != KindFilter::everything) chipLayout_->addWidget(chip(kind_.title(), named("blue"), [this] { setKind(KindFilter::everything); }));
    if (category_) chipLayout_->addWidget(chip(categoryTitle(*category_), categoryColor(*category_), [this] { setCategory(std::nullopt); }));
    if (minBytes_ != ByteFilter::any) chipLayout_->addWidget(chip(minBytes_.title(), named("orange"), [this] { setMinBytes(ByteFilter::any); }));
    if (age_ != AgeFilter::any) chipLayout_->addWidget(chip(age_.title(), named("cyan"), [this] { setAge(AgeFilter::any); }));
    chipLayout_->addStretch(1);
    chipRow_->setVisible(hasActiveFilter());
}

bool FolderSearchView::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses and shortcut overrides that reach the field are handled here; every other
    // event goes to the default.
    if (watched != field_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The handled keys are Ctrl+Return or Ctrl+Enter, Ctrl+Y, and plain Up, Down and Escape. On
    // macOS, Qt reports Command as ControlModifier, which matches the footer's ⌘ hints.
    const bool handled = (ctrl && (enter || key->key() == Qt::Key_Y)) ||
                         (!ctrl && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Escape));
    if (!handled) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep these keys for the field, ahead of any shortcut of the window.
        event->accept();
        return true;
    }
    // Ctrl+Return reveals and Ctrl+Y previews the highlighted result, the same actions the
    // screen's shortcuts run when the focus is elsewhere.
    if (ctrl && enter) {
        revealSelected();
    } else if (ctrl) {
        previewSelected();
    } else if (key->key() == Qt::Key_Up) {
        moveSelection(-1);
    } else if (key->key() == Qt::Key_Down) {
        moveSelection(1);
    } else if (!query().isEmpty()) {
        setQuery(QString());
    } else {
        field_->clearFocus();
    }
    return true;
}

}  // namespace kestrova
