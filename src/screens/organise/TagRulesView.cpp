/*
 * Builds the Tag Rules screen from the app state's tags: a header with run, cancel and new-rule
 * buttons, a progress strip, the rule rows or an empty state, a summary line, and a capped list of
 * matched files. The constructor lays out the fixed widgets once, connects the tag-state signals
 * to rebuildRules, rebuildResults, refreshSummary and refreshRun, and then calls each of them so
 * the screen starts in step with the state. Rule rows and match rows are thrown away and rebuilt
 * on every change rather than updated in place. Editing goes through one TagRuleEditor at a time:
 * openEditor creates it, and its callback lands in editorAnswered, which stores the rule in the
 * state and disposes of the editor.
 */
#include "screens/organise/TagRulesView.h"

#include "core/scan/ByteFormatter.h"
#include "platform/Workspace.h"
#include "screens/organise/TagColors.h"
#include "screens/organise/TagRuleEditor.h"
#include "screens/organise/TintedSwitch.h"
#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/ColorDot.h"
#include "widgets/Divider.h"
#include "widgets/IconTitle.h"
#include "widgets/PlatformTexts.h"
#include "widgets/RoundedPanel.h"
#include "widgets/Spinner.h"
#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// Passes the explicit length, so the view need not end in a null byte.
QString fromUtf8View(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
// Match names are raw bytes; QFile::decodeName turns them into text with the local file-name
// encoding, which need not be UTF-8.
QString fromBytes(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// A fixed-width system font given the pixel size of the requested interface style, used for tag
// names.
QFont monospaced(Typography::Style style) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Typography::font(style).pixelSize());  // interface sizes are pixels
    return mono;
}

// Takes the rows out of a column; they go once the event that may have come from them is over.
void clearColumn(QVBoxLayout* column, std::vector<QWidget*>& rows) {
    // The pointers are about to be freed, so the list is emptied first; ruleRows() and matchRows()
    // never hand out rows that are already gone.
    rows.clear();
    // takeAt(0) returns null once the layout is empty, which ends the loop; stretches and spacers
    // come out too and have no widget.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding takes the row off screen at once, because deleteLater leaves it alive until
            // control returns to the event loop.
            w->hide();
            w->deleteLater();
        }
        // After takeAt the layout item belongs to the caller; deleting it does not delete the
        // widget it held.
        delete item;
    }
}

}  // namespace

TagRulesView::TagRulesView(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("tagRules"));
    // Default reveal, replaceable through setReveal; a failure is reported as a flash message that
    // uses the path's display form.
    reveal_ = [this](const std::string& path) {
        if (!Workspace::revealInFileManager(path))
            app_.flashFailure(tr("No file manager could show ") + AppState::displayPath(path) + QLatin1Char('.'));
    };

    // The outer column has no margins or spacing; the dividers separate its sections.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(10);
    header->addWidget(new TextLabel(tr("Tag Rules"), Typography::font(Typography::Style::title3, Typography::Weight::bold),
                                    TextLabel::Tone::primary, this));
    header->addStretch(1);
    // Shown while a run is under way: reading files' content may take long, or never end.
    cancelButton_ =
        new ActionButton(tr("Cancel"), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    // Cancel only asks the state to stop; refreshRun hides the button once isTagScanRunning turns
    // false.
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { app_.tags().stopTagScan(); });
    header->addWidget(cancelButton_);
    runButton_ = new ActionButton(tr("Scan & Tag Folder"), QStringLiteral("sparkles"), ActionButton::Kind::bordered,
                                  ActionButton::ControlSize::regular, this);
    runButton_->setObjectName(QStringLiteral("runButton"));
    {
        // While a run is under way the button shows this spinner alone.
        auto* inside = new QHBoxLayout(runButton_);
        inside->setContentsMargins(0, 0, 0, 0);
        runSpinner_ = new Spinner(14, runButton_);
        runSpinner_->setObjectName(QStringLiteral("runSpinner"));
        inside->addWidget(runSpinner_, 0, Qt::AlignCenter);
    }
    connect(runButton_, &QAbstractButton::clicked, this, [this] {
        // hasScan is checked again at click time, on top of refreshRun disabling the button when
        // there is no scan.
        if (app_.hasScan()) app_.tags().runTagScan();
    });
    header->addWidget(runButton_);
    auto* newRule = new ActionButton(tr("New Rule"), QStringLiteral("plus"), ActionButton::Kind::bordered,
                                     ActionButton::ControlSize::regular, this);
    newRule->setObjectName(QStringLiteral("newRuleButton"));
    connect(newRule, &QAbstractButton::clicked, this, &TagRulesView::addRule);
    header->addWidget(newRule);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    progressBox_ = new QWidget(this);
    progressBox_->setObjectName(QStringLiteral("progressBox"));
    {
        auto* box = new QVBoxLayout(progressBox_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* bar = new QHBoxLayout();
        bar->setContentsMargins(12, 6, 12, 6);
        progress_ = new QProgressBar(progressBox_);
        progress_->setObjectName(QStringLiteral("progressBar"));
        // A range of 0 to 1000 lets refreshRun show a fractional progress in thousandths.
        progress_->setRange(0, 1000);
        progress_->setTextVisible(false);
        progress_->setFixedHeight(6);
        bar->addWidget(progress_);
        box->addLayout(bar);
        box->addWidget(new Divider(Qt::Horizontal, progressBox_));
    }
    column->addWidget(progressBox_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tagRulesScroll"));
    // The content follows the viewport's width, and with no horizontal scroll bar, long rows elide
    // or wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(12, 12, 12, 12);
    contentColumn->setSpacing(10);

    // The empty state is a sibling of rulesColumn_, not part of it, so clearing the rule rows
    // leaves it in place; rebuildRules toggles its visibility.
    emptyState_ = new QWidget(content);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    {
        auto* c = new QVBoxLayout(emptyState_);
        c->setContentsMargins(0, 40, 0, 40);
        c->setSpacing(12);
        c->addWidget(new SymbolView(QStringLiteral("tag"), 44, TextLabel::Tone::tertiary, emptyState_), 0, Qt::AlignHCenter);
        c->addWidget(new TextLabel(tr("No tag rules yet"), Typography::font(Typography::Style::headline), TextLabel::Tone::primary,
                                   emptyState_),
                     0, Qt::AlignHCenter);
        auto* example = new TextLabel(tr("Create rules to flag files inside the current scan.\nExample: \u201CInvoices\u201D \u2192 "
                                         "extension is pdf, filename contains invoice."),
                                      Typography::font(Typography::Style::callout), TextLabel::Tone::secondary, emptyState_);
        example->setObjectName(QStringLiteral("emptyText"));
        example->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        c->addWidget(example, 0, Qt::AlignHCenter);
    }
    contentColumn->addWidget(emptyState_);
    // Holds only rule rows, which rebuildRules clears and refills.
    rulesColumn_ = new QVBoxLayout();
    rulesColumn_->setSpacing(10);
    contentColumn->addLayout(rulesColumn_);

    summaryBox_ = new QWidget(content);
    {
        auto* box = new QHBoxLayout(summaryBox_);
        box->setContentsMargins(12, 4, 12, 0);
        summary_ = new IconTitle(QStringLiteral("checkmark.circle"), QString(), Typography::font(Typography::Style::callout),
                                 TextLabel::Tone::secondary, summaryBox_);
        summary_->setObjectName(QStringLiteral("summaryLine"));
        box->addWidget(summary_);
        box->addStretch(1);
    }
    contentColumn->addWidget(summaryBox_);

    auto* results = new RoundedPanel(8, 0.045, 0.0, content);
    resultsSection_ = results;
    resultsSection_->setObjectName(QStringLiteral("resultsSection"));
    {
        auto* c = new QVBoxLayout(resultsSection_);
        c->setContentsMargins(10, 10, 10, 10);
        c->setSpacing(6);
        resultsHeader_ = new TextLabel(QString(), Typography::font(Typography::Style::headline), TextLabel::Tone::primary, resultsSection_);
        resultsHeader_->setObjectName(QStringLiteral("resultsHeader"));
        c->addWidget(resultsHeader_);
        // Holds only match rows; resultsHeader_ sits above it and is kept across rebuilds.
        resultsColumn_ = new QVBoxLayout();
        resultsColumn_->setSpacing(6);
        c->addLayout(resultsColumn_);
    }
    contentColumn->addWidget(resultsSection_);
    // The stretch keeps the sections at the top when they are shorter than the viewport.
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    // With auto-fill off on the scroll area, its viewport and the content, none of them paints its
    // own palette background.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    TagsState& tags = app_.tags();
    connect(&tags, &TagsState::tagRulesChanged, this, &TagRulesView::rebuildRules);
    connect(&tags, &TagsState::tagResultsChanged, this, &TagRulesView::rebuildResults);
    connect(&tags, &TagsState::tagScanSummaryChanged, this, &TagRulesView::refreshSummary);
    // Running state and progress both feed refreshRun, which sets the buttons, spinner and
    // progress strip together.
    connect(&tags, &TagsState::isTagScanRunningChanged, this, &TagRulesView::refreshRun);
    connect(&tags, &TagsState::tagScanProgressChanged, this, &TagRulesView::refreshRun);
    // refreshRun also reads app_.hasScan() to enable the run button, so it reruns when the root
    // node changes.
    connect(&app_, &AppState::rootNodeChanged, this, &TagRulesView::refreshRun);
    // Nothing is drawn until these first calls; the signals only cover later changes.
    rebuildRules();
    rebuildResults();
    refreshSummary();
    refreshRun();
}

void TagRulesView::addRule() {
    // A new rule is never passed to the state here; editorAnswered adds it only if it is saved,
    // because its id is not yet among the stored rules.
    TagRule rule;
    rule.name = "New rule";
    rule.tagName = "Important";
    rule.tagColor = TagColor::blue;
    rule.isEnabled = true;
    rule.matchAny = false;
    rule.conditions = {TagCondition::make(TagConditionType::filenameContains)};
    openEditor(std::move(rule));
}

void TagRulesView::editRule(const TagRule& rule) { openEditor(rule); }

void TagRulesView::openEditor(TagRule rule) {
    // editor_ is a QPointer, so it also reads null once the editor has been deleted; otherwise a
    // second request is ignored.
    if (editor_) return;  // one sheet at a time
    editingRule_ = rule;
    // isEditing is true for new rules too, so the editor keeps the rule's own enabled flag, which
    // addRule sets to true.
    editor_ = new TagRuleEditor(rule, true, [this](std::optional<TagRule> saved) { editorAnswered(std::move(saved)); }, this);
    // Closing the window deletes the editor; the QPointer then turns null without editorAnswered
    // running.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns at once; the result arrives only through
    // the callback.
    editor_->open();
}

// No rule means Cancel and leaves the state untouched. A rule whose id is already stored is
// updated; any other id is added, which is how a saved new rule from addRule gets stored.
void TagRulesView::editorAnswered(std::optional<TagRule> rule) {
    if (rule) {
        TagsState& tags = app_.tags();
        const auto& rules = tags.tagRules();
        const bool listed = std::any_of(rules.begin(), rules.end(), [&](const TagRule& r) { return r.id == rule->id; });
        if (listed) tags.updateTagRule(*rule);
        else tags.addTagRule(*rule);
    }
    editingRule_.reset();
    // The editor calls back from inside its own save or reject, so it is hidden and deleted later
    // rather than deleted here. editor_ is cleared first so another editor can open at once.
    if (TagRuleEditor* editor = editor_) {
        editor_ = nullptr;
        editor->hide();
        editor->deleteLater();
    }
}

// The rule is captured by value in each handler, a snapshot taken at build time; tagRulesChanged
// rebuilds every row, so the snapshots are renewed after each change.
QWidget* TagRulesView::ruleRow(const TagRule& rule) {
    const QColor color = TagColors::color(rule.tagColor);
    auto* row = new RoundedPanel(8, 0.045, 0.0);
    row->setObjectName(QStringLiteral("ruleRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(10);

    auto* enabled = new TintedSwitch(color, row);
    enabled->setObjectName(QStringLiteral("enableSwitch"));
    enabled->setAccessibleName(tr("Enabled"));
    // The initial state is set before toggled is connected, so building the row does not send an
    // update.
    enabled->setChecked(rule.isEnabled);
    connect(enabled, &QAbstractButton::toggled, this, [this, rule](bool on) {
        // Only the enabled flag changes; every other field comes from the snapshot.
        TagRule changed = rule;
        changed.isEnabled = on;
        app_.tags().updateTagRule(changed);
    });
    line->addWidget(enabled, 0, Qt::AlignVCenter);
    line->addWidget(new ColorDot(color, 10, row), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new TextLabel(fromUtf8View(rule.name), Typography::font(Typography::Style::body, Typography::Weight::medium),
                               TextLabel::Tone::primary, row);
    name->setObjectName(QStringLiteral("ruleName"));
    name->setElideMode(Qt::ElideRight);
    texts->addWidget(name);
    auto* summary = new TextLabel(fromUtf8View(rule.conditionSummary()), Typography::font(Typography::Style::caption),
                                  TextLabel::Tone::secondary, row);
    summary->setObjectName(QStringLiteral("ruleSummary"));
    summary->setWordWrap(true);
    summary->setMaximumLines(2);
    texts->addWidget(summary);
    line->addLayout(texts, 1);

    // The tag name follows an arrow, in monospace and in the tag's colour.
    auto* tag = new TextLabel(tr("\u2192 %1").arg(fromUtf8View(rule.tagName)), monospaced(Typography::Style::callout),
                              TextLabel::Tone::primary, row);
    tag->setObjectName(QStringLiteral("ruleTag"));
    tag->setColor(color);
    line->addWidget(tag, 0, Qt::AlignVCenter);

    auto* edit = new ActionButton(QString(), QStringLiteral("pencil"), ActionButton::Kind::plain, ActionButton::ControlSize::regular, row);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setAccessibleName(tr("Edit"));
    connect(edit, &QAbstractButton::clicked, this, [this, rule] { editRule(rule); });
    line->addWidget(edit, 0, Qt::AlignVCenter);
    auto* remove = new ActionButton(QString(), QStringLiteral("trash"), ActionButton::Kind::plain, ActionButton::ControlSize::regular, row);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setAccessibleName(tr("Delete"));
    remove->setTint(SystemColors::red(palette()));
    // Deleting the rule changes the rule list, which rebuilds the rows; clearColumn defers
    // deleting this row until after its own click.
    connect(remove, &QAbstractButton::clicked, this, [this, rule] { app_.tags().deleteTagRule(rule); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

// The caller passes only indexes below tagResults().size().
QWidget* TagRulesView::matchRow(size_t index) {
    const TagMatch& match = app_.tags().tagResults()[index];
    auto* row = new QWidget();
    // Keyed by position: one file matched by two rules is two rows.
    row->setObjectName(QStringLiteral("match-%1").arg(index));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new ColorDot(TagColors::colorOfRaw(match.tagColorRaw), 8, row), 0, Qt::AlignVCenter);
    auto* tag = new TextLabel(fromUtf8View(match.tagName), monospaced(Typography::Style::caption), TextLabel::Tone::primary, row);
    tag->setObjectName(QStringLiteral("matchTag"));
    tag->setElideMode(Qt::ElideRight);
    // A fixed width puts every file name in the same column whatever the tag's length.
    tag->setFixedWidth(90);
    line->addWidget(tag, 0, Qt::AlignVCenter);
    auto* name = new TextLabel(fromBytes(match.name), Typography::font(Typography::Style::callout), TextLabel::Tone::primary, row);
    name->setObjectName(QStringLiteral("matchName"));
    name->setElideMode(Qt::ElideRight);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* size = new TextLabel(QString::fromStdString(ByteFormatter::string(match.bytes)),
                               Typography::font(Typography::Style::callout, Typography::Weight::regular, true),
                               TextLabel::Tone::secondary, row);
    size->setObjectName(QStringLiteral("matchSize"));
    line->addWidget(size, 0, Qt::AlignVCenter);
    auto* reveal = new ActionButton(QString(), QStringLiteral("magnifyingglass"), ActionButton::Kind::plain,
                                    ActionButton::ControlSize::regular, row);
    reveal->setObjectName(QStringLiteral("revealButton"));
    reveal->setToolTip(PlatformTexts::adapt(tr("Reveal in Finder")));
    reveal->setAccessibleName(reveal->toolTip());
    // The path is copied into the handler, so a click still works after the results vector has
    // changed.
    connect(reveal, &QAbstractButton::clicked, this, [this, path = match.path] {
        // setReveal may have installed an empty function; the check skips the call then.
        if (reveal_) reveal_(path);
    });
    line->addWidget(reveal, 0, Qt::AlignVCenter);
    return row;
}

void TagRulesView::rebuildRules() {
    clearColumn(rulesColumn_, ruleRows_);
    for (const TagRule& rule : app_.tags().tagRules()) {
        QWidget* row = ruleRow(rule);
        rulesColumn_->addWidget(row);
        ruleRows_.push_back(row);
    }
    // The empty state shows only when there are no rules at all, enabled or not.
    emptyState_->setVisible(ruleRows_.empty());
}

void TagRulesView::rebuildResults() {
    clearColumn(resultsColumn_, matchRows_);
    const auto& results = app_.tags().tagResults();
    // The header counts every result while at most kMatchRowLimit rows are built: 350 results give
    // "Matched files (350)" over 200 rows.
    resultsHeader_->setText(tr("Matched files (%1)").arg(qulonglong(results.size())));
    for (size_t i = 0; i < std::min(results.size(), kMatchRowLimit); ++i) {
        QWidget* row = matchRow(i);
        resultsColumn_->addWidget(row);
        matchRows_.push_back(row);
    }
    // The whole section, header included, is hidden when nothing matched.
    resultsSection_->setVisible(!results.empty());
}

void TagRulesView::refreshRun() {
    const TagsState& tags = app_.tags();
    const bool running = tags.isTagScanRunning();
    // While running the button loses its text and symbol, so only the spinner shows in it.
    runButton_->setText(running ? QString() : tr("Scan & Tag Folder"));
    runButton_->setSymbol(running ? QString() : QStringLiteral("sparkles"));
    runSpinner_->setVisible(running);
    // Running needs a scan and no run already under way.
    runButton_->setEnabled(app_.hasScan() && !running);
    cancelButton_->setVisible(running);
    progressBox_->setVisible(running);
    // The fraction is scaled to the 0..1000 range and rounded by adding 0.5 before truncating:
    // 0.4567 gives int(457.2) = 457.
    progress_->setValue(int(tags.tagScanProgress() * 1000 + 0.5));
}

void TagRulesView::refreshSummary() {
    const std::optional<QString>& text = app_.tags().tagScanSummary();
    summary_->label()->setText(text.value_or(QString()));
    // No summary hides the whole line rather than showing it blank.
    summaryBox_->setVisible(text.has_value());
}

}  // namespace kestrova
