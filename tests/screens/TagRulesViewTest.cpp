// The Tag rules screen and its rule editor: rows, switches, deleting, the run's states, the
// matched files, and the editor's fields, sample line and Save.
#include "screens/organise/TagColors.h"
#include "screens/organise/TagRuleEditor.h"
#include "screens/organise/TagRulesView.h"
#include "screens/organise/TintedSwitch.h"
#include "state/AppState.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"
#include "widgets/ActionButton.h"
#include "widgets/ColorDot.h"
#include "widgets/IconTitle.h"
#include "widgets/SegmentedControl.h"
#include "widgets/Spinner.h"
#include "widgets/TextLabel.h"
#include "widgets/WidgetTestSupport.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::waitForTagRun;

namespace {

// Fills only the name, tag, colour and switch; every other TagRule member keeps its default value,
// so tests that need conditions or matchAny set them on the returned copy afterwards.
TagRule rule(std::string name, std::string tag, TagColor color = TagColor::blue, bool enabled = true) {
    TagRule r;
    r.name = std::move(name);
    r.tagName = std::move(tag);
    r.tagColor = color;
    r.isEnabled = enabled;
    return r;
}

QString labelText(const QWidget* root, const char* name) {
    const auto* label = test::shownChild<TextLabel>(root, QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Members are built in declaration order, so home and data exist before AppState is constructed.
// They are destroyed in reverse order, so window (and the view it parents) goes before app.
class TagRulesViewTest : public ::testing::Test {
protected:
    // Blocks until the scan of the temporary folder ends, so a tag run started later has the
    // written files to match against.
    void scan() {
        app.startScan(data.path());
        test::waitForScan(app);
    }

    // The layout and the view are parented to window, so they are destroyed with it. The reveal
    // hook only records paths, which lets a test check what Reveal would open.
    void build() {
        window.resize(760, 560);
        auto* layout = new QVBoxLayout(&window);
        view = new TagRulesView(app);
        layout->addWidget(view);
        view->setReveal([this](const std::string& path) { revealed.push_back(path); });
        window.show();
    }

    // Needs both a shown child with that name and visibility relative to the view, so a widget
    // whose ancestor is hidden counts as not shown.
    bool shows(const char* name) const {
        const auto* w = test::shownChild(view, QString::fromLatin1(name));
        return w && w->isVisibleTo(view);
    }
    // Returns null when no ActionButton has that name; callers dereference it directly, so a wrong
    // name crashes the test instead of failing it.
    ActionButton* button(const char* name) const { return view->findChild<ActionButton*>(name); }

    test::ScopedHome home;
    test::TempDir data;
    AppState app;
    QWidget window;
    TagRulesView* view = nullptr;
    std::vector<std::string> revealed;
};

}  // namespace

// With no rules, the run button still starts a run, and the run ends with zero files tagged.
TEST_F(TagRulesViewTest, NoRulesShowTheEmptyStateAndARunFindsNothing) {
    data.writeFile("a.txt", "x");
    scan();
    build();
    EXPECT_TRUE(shows("emptyState"));
    EXPECT_EQ(labelText(view, "emptyText"), QStringLiteral("Create rules to flag files inside the current scan.\nExample: "
                                                           "\u201CInvoices\u201D \u2192 extension is pdf, filename contains invoice."));
    EXPECT_TRUE(view->ruleRows().empty());
    EXPECT_FALSE(shows("summaryLine"));
    EXPECT_FALSE(shows("resultsSection"));
    EXPECT_FALSE(shows("progressBox"));

    ASSERT_TRUE(button("runButton")->isEnabled());
    button("runButton")->click();
    // While a run is in progress the button is disabled and its text is cleared, leaving only the
    // spinner visible.
    EXPECT_FALSE(button("runButton")->isEnabled());  // running: a spinner alone
    EXPECT_TRUE(button("runButton")->text().isEmpty());
    EXPECT_TRUE(view->findChild<Spinner*>("runSpinner")->isVisibleTo(view));
    EXPECT_TRUE(shows("progressBox"));
    waitForTagRun(app.tags());
    EXPECT_TRUE(button("runButton")->isEnabled());
    EXPECT_EQ(button("runButton")->text(), QStringLiteral("Scan & Tag Folder"));
    EXPECT_FALSE(shows("progressBox"));
    // The progress box is hidden after the run, but the bar keeps its final value of 1000.
    EXPECT_EQ(view->findChild<QProgressBar*>("progressBar")->value(), 1000);
    EXPECT_TRUE(shows("summaryLine"));
    EXPECT_EQ(view->findChild<IconTitle*>("summaryLine")->label()->text(), QStringLiteral("Tagged 0 files with 0 tags."));
    EXPECT_FALSE(shows("resultsSection"));
}

// Adds three rules; only the second is switched off and has conditions, so its row can be told
// apart from the others.
TEST_F(TagRulesViewTest, RowsSwitchEditAndDelete) {
    app.tags().addTagRule(rule("First", "One", TagColor::red));
    TagRule second = rule("Second", "Two", TagColor::gray, false);
    second.conditions = {TagCondition::make(TagConditionType::extensionIs, "pdf"),
                         TagCondition::make(TagConditionType::sizeGT, "1 MB")};
    app.tags().addTagRule(second);
    app.tags().addTagRule(rule("Third", "Three", TagColor::green));
    build();
    ASSERT_EQ(view->ruleRows().size(), 3u);
    EXPECT_FALSE(shows("emptyState"));
    // Index 1 is the second rule added, so rows follow the stored order of the rules.
    QWidget* row = view->ruleRows()[1];
    EXPECT_EQ(labelText(row, "ruleName"), QStringLiteral("Second"));
    // matchAny is left at its default, which gives the "All of" prefix; the conditions are joined
    // with "; ", and each value is quoted.
    EXPECT_EQ(labelText(row, "ruleSummary"),
              QStringLiteral("All of Extension is \u201Cpdf\u201D; Size greater than \u201C1 MB\u201D"));
    EXPECT_EQ(labelText(row, "ruleTag"), QStringLiteral("\u2192 Two"));
    EXPECT_EQ(row->findChild<TextLabel*>("ruleTag")->textColor(), TagColors::color(TagColor::gray));
    EXPECT_EQ(row->findChild<TintedSwitch*>("enableSwitch")->tint(), TagColors::color(TagColor::gray));
    EXPECT_FALSE(row->findChild<TintedSwitch*>("enableSwitch")->isChecked());

    // Switching the first rule off: stored at once, order unchanged.
    view->ruleRows()[0]->findChild<TintedSwitch*>("enableSwitch")->click();
    // Processes pending events so the switch's change reaches the store before it is read.
    test::settle();
    EXPECT_FALSE(app.tags().tagRules()[0].isEnabled);
    EXPECT_EQ(app.tags().tagRules()[0].name, "First");
    // In the file once the store's own thread has written it.
    test::waitForSettings(app);
    // A second AppState built here loads its rules afresh, so this checks the stored copy and not
    // the list in memory.
    EXPECT_FALSE(AppState().tags().tagRules()[0].isEnabled);
    EXPECT_FALSE(view->ruleRows()[0]->findChild<TintedSwitch*>("enableSwitch")->isChecked());

    // Editing the second rule and saving keeps its place, its id and its switched-off state.
    view->ruleRows()[1]->findChild<ActionButton*>("editButton")->click();
    TagRuleEditor* editor = view->editor();
    ASSERT_TRUE(editor);
    // The view keeps the rule being edited, equal to the stored one, until the editor closes.
    EXPECT_EQ(view->editingRule(), app.tags().tagRules()[1]);
    editor->findChild<QLineEdit*>("nameField")->setText(QStringLiteral("Renamed"));
    editor->findChild<ActionButton*>("saveButton")->click();
    test::settle();
    EXPECT_FALSE(view->editor());
    EXPECT_FALSE(view->editingRule());
    ASSERT_EQ(app.tags().tagRules().size(), 3u);
    EXPECT_EQ(app.tags().tagRules()[1].name, "Renamed");
    // second.id is read from the local copy made before adding, so the store and the editor both
    // kept the id the rule already had.
    EXPECT_EQ(app.tags().tagRules()[1].id, second.id);
    EXPECT_FALSE(app.tags().tagRules()[1].isEnabled);
    EXPECT_EQ(labelText(view->ruleRows()[1], "ruleName"), QStringLiteral("Renamed"));

    // Deleting asks nothing; the last one gone shows the empty state again.
    for (int i = 0; i < 3; ++i) {
        view->ruleRows()[0]->findChild<ActionButton*>("deleteButton")->click();
        test::settle();
    }
    EXPECT_TRUE(app.tags().tagRules().empty());
    EXPECT_TRUE(view->ruleRows().empty());
    EXPECT_TRUE(shows("emptyState"));
}

// Opens the editor for a new rule while one rule already exists, so the test can see that Save
// appends after it.
TEST_F(TagRulesViewTest, NewRuleOpensTheEditorOnDefaultsThatCancelDropsAndSaveAppends) {
    app.tags().addTagRule(rule("Existing", "Old"));
    build();
    button("newRuleButton")->click();
    TagRuleEditor* editor = view->editor();
    ASSERT_TRUE(editor);
    // The editor opens at a fixed 560 by 480 and is window-modal.
    EXPECT_EQ(editor->size(), QSize(560, 480));
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("New rule"));
    EXPECT_EQ(editor->findChild<QLineEdit*>("tagNameField")->text(), QStringLiteral("Important"));
    EXPECT_EQ(editor->findChild<QComboBox*>("colorMenu")->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(editor->findChild<SegmentedControl*>("matching")->currentIndex(), 0);
    ASSERT_EQ(editor->conditions().size(), 1u);
    EXPECT_EQ(editor->conditions()[0].type, TagConditionType::filenameContains);
    EXPECT_EQ(editor->conditions()[0].value, "");
    // The single default condition has an empty value, so the sample shows a pair of empty quotes.
    EXPECT_EQ(labelText(editor, "sampleRow"), QStringLiteral("Sample row: Filename contains \u201C\u201D"));

    // Escape cancels.
    QTest::keyClick(editor, Qt::Key_Escape);
    test::settle();
    EXPECT_FALSE(view->editor());
    // After a cancel the store still holds only the one existing rule.
    EXPECT_EQ(app.tags().tagRules().size(), 1u);

    button("newRuleButton")->click();
    editor = view->editor();
    ASSERT_TRUE(editor);
    // Saving the untouched defaults appends the new rule at the end, switched on.
    editor->findChild<ActionButton*>("saveButton")->click();
    test::settle();
    ASSERT_EQ(app.tags().tagRules().size(), 2u);
    const TagRule& added = app.tags().tagRules()[1];
    EXPECT_EQ(added.name, "New rule");
    EXPECT_EQ(added.tagName, "Important");
    EXPECT_TRUE(added.isEnabled);
    EXPECT_EQ(view->ruleRows().size(), 2u);
}

// 249 log files of 512 bytes and one pdf of 1536 bytes give 250 matches: more than the 200 rows
// the list shows, while the header counts every match.
TEST_F(TagRulesViewTest, MatchedFilesListTwoHundredRowsAndCountThemAll) {
    for (int i = 0; i < 249; ++i) data.writeFile("many/f" + std::to_string(i) + ".log", std::string(512, 'x'));
    data.writeFile("big.pdf", std::string(1536, 'x'));
    scan();
    TagRule logs = rule("Logs", "log", TagColor::purple);
    logs.conditions = {TagCondition::make(TagConditionType::extensionIs, "log")};
    app.tags().addTagRule(logs);
    TagRule pdfs = rule("PDFs", "pdf", TagColor::gray);
    pdfs.conditions = {TagCondition::make(TagConditionType::extensionIs, "pdf")};
    app.tags().addTagRule(pdfs);
    build();
    button("runButton")->click();
    waitForTagRun(app.tags());
    // Lets the view apply the finished run before its results section is read.
    test::settle();

    EXPECT_TRUE(shows("resultsSection"));
    EXPECT_EQ(labelText(view, "resultsHeader"), QStringLiteral("Matched files (250)"));
    ASSERT_EQ(view->matchRows().size(), 200u);
    QWidget* top = view->matchRows()[0];
    // The 1536-byte pdf is listed before the 512-byte logs. 1536 / 1024 = 1.5 gives "1.5 KB",
    // while 512 stays in bytes.
    EXPECT_EQ(labelText(top, "matchName"), QStringLiteral("big.pdf"));
    EXPECT_EQ(labelText(top, "matchTag"), QStringLiteral("pdf"));
    EXPECT_EQ(labelText(top, "matchSize"), QStringLiteral("1.5 KB"));
    EXPECT_EQ(labelText(view->matchRows()[1], "matchSize"), QStringLiteral("512 B"));
    top->findChild<ActionButton*>("revealButton")->click();
    // Reveal receives the full path under the data folder, not just the name shown in the row.
    EXPECT_EQ(revealed, std::vector<std::string>{data / "big.pdf"});

    // A changed rule leaves the listed matches as the run made them.
    pdfs.tagName = "changed";
    // updateTagRule finds the rule by the id that pdfs kept from when it was added.
    app.tags().updateTagRule(pdfs);
    EXPECT_EQ(labelText(view->matchRows()[0], "matchTag"), QStringLiteral("pdf"));
}

// Raw colour names match only in exact lower case: "Red" and the unknown "teal" both fall back to
// gray.
TEST(TagColorsTest, MatchDotsFallBackToGray) {
    EXPECT_EQ(TagColors::colorOfRaw("purple"), TagColors::color(TagColor::purple));
    EXPECT_EQ(TagColors::colorOfRaw("gray"), TagColors::color(TagColor::gray));
    EXPECT_EQ(TagColors::colorOfRaw("Red"), TagColors::color(TagColor::gray));
    EXPECT_EQ(TagColors::colorOfRaw("teal"), TagColors::color(TagColor::gray));
    EXPECT_EQ(TagColors::title(TagColor::orange), QStringLiteral("Orange"));
}

// No conditions give nullopt. Only the first two conditions appear, joined by AND, or by OR when
// the flag is true; the third is left out.
TEST(TagRuleEditorTest, PreviewSample) {
    const TagCondition pdf = TagCondition::make(TagConditionType::extensionIs, "pdf");
    const TagCondition size = TagCondition::make(TagConditionType::sizeGT, "100 MB");
    const TagCondition name = TagCondition::make(TagConditionType::filenameContains, "x");
    EXPECT_EQ(TagRuleEditor::previewSample({}, false), std::nullopt);
    EXPECT_EQ(TagRuleEditor::previewSample({pdf}, true), QStringLiteral("Extension is \u201Cpdf\u201D"));
    EXPECT_EQ(TagRuleEditor::previewSample({pdf, size, name}, false),
              QStringLiteral("Extension is \u201Cpdf\u201D AND Size greater than \u201C100 MB\u201D"));
    EXPECT_EQ(TagRuleEditor::previewSample({pdf, size, name}, true),
              QStringLiteral("Extension is \u201Cpdf\u201D OR Size greater than \u201C100 MB\u201D"));
}

// Save is enabled only while both fields are non-empty after spaces and tabs are trimmed. "   "
// and "\t \t" count as empty, and a one-letter name is enough.
TEST(TagRuleEditorTest, SaveEnablingTrimsSpacesAndTabsOnly) {
    std::vector<std::optional<TagRule>> answers;
    TagRule original = rule("Rule", "Tag");
    // The second argument marks the rule as being edited; each answer is recorded, so the test can
    // count how many times the callback fires.
    TagRuleEditor editor(original, true, [&](std::optional<TagRule> r) { answers.push_back(std::move(r)); });
    auto* name = editor.findChild<QLineEdit*>("nameField");
    auto* tag = editor.findChild<QLineEdit*>("tagNameField");
    auto* save = editor.findChild<ActionButton*>("saveButton");
    struct Case {
        const char* name;
        const char* tag;
        bool enabled;
    };
    const Case cases[] = {
        {"Rule", "Tag", true}, {"   ", "Tag", false}, {"a", "Tag", true}, {"\t \t", "Tag", false}, {"Rule", "", false}, {"Rule", " \t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.name + "\" / \"" + c.tag + "\"");
        name->setText(QString::fromUtf8(c.name));
        tag->setText(QString::fromUtf8(c.tag));
        EXPECT_EQ(save->isEnabled(), c.enabled);
        EXPECT_EQ(editor.canSave(), c.enabled);
    }
    name->setText(QStringLiteral("  Invoices  "));
    tag->setText(QStringLiteral("\tFinance "));
    save->click();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->name, "Invoices");
    // The saved rule carries the trimmed name and tag, not the raw field text.
    EXPECT_EQ(answers[0]->tagName, "Finance");
    EXPECT_EQ(answers[0]->id, original.id);
    // reject() after a Save adds no second answer, so the callback fires once per editor.
    editor.reject();  // the presenter closing it afterwards cancels nothing
    EXPECT_EQ(answers.size(), 1u);
}

TEST(TagRuleEditorTest, ConditionRowsKeepTheirValueAndOrder) {
    std::optional<TagRule> saved;
    TagRule original = rule("Off", "Tag", TagColor::yellow, false);
    original.matchAny = true;
    original.conditions = {TagCondition::make(TagConditionType::filenameContains, "10 MB"),
                           TagCondition::make(TagConditionType::extensionIs, " pdf ")};
    TagRuleEditor editor(original, true, [&](std::optional<TagRule> r) { saved = std::move(r); });
    // matchAny true selects the second segment.
    EXPECT_EQ(editor.findChild<SegmentedControl*>("matching")->currentIndex(), 1);
    EXPECT_EQ(editor.findChild<QComboBox*>("colorMenu")->currentText(), QStringLiteral("Yellow"));
    // Values are shown as stored, untrimmed: " pdf " keeps its spaces inside the quotes.
    EXPECT_EQ(labelText(&editor, "sampleRow"),
              QStringLiteral("Sample row: Filename contains \u201C10 MB\u201D OR Extension is \u201C pdf \u201D"));

    // A new type keeps the typed value.
    auto types = editor.findChildren<QComboBox*>("conditionType");
    ASSERT_EQ(types.size(), 2);
    // Setting the combo index by casting the enum relies on the combo listing the types in enum
    // order.
    types[0]->setCurrentIndex(int(TagConditionType::sizeGT));
    EXPECT_EQ(editor.conditions()[0].type, TagConditionType::sizeGT);
    EXPECT_EQ(editor.conditions()[0].value, "10 MB");

    editor.findChild<ActionButton*>("addConditionButton")->click();
    test::settle();
    ASSERT_EQ(editor.conditions().size(), 3u);
    EXPECT_EQ(editor.conditions()[2].type, TagConditionType::filenameContains);
    EXPECT_EQ(editor.conditions()[2].value, "");
    // shownChild finds the first shown value field, row 0 here, so the new text lands in condition
    // 0.
    test::shownChild<QLineEdit>(&editor, QStringLiteral("conditionValue"))->setText(QStringLiteral("5 GB"));
    EXPECT_EQ(editor.conditions()[0].value, "5 GB");

    // Removing every row: the note shows, the sample goes, and Save gives a rule without conditions.
    for (int i = 0; i < 3; ++i) {
        // Each pass removes the first shown row; settle lets the editor rebuild its rows before
        // the next lookup.
        auto* remove = test::shownChild<QAbstractButton>(&editor, QStringLiteral("removeConditionButton"));
        ASSERT_TRUE(remove);
        remove->click();
        test::settle();
    }
    EXPECT_TRUE(editor.conditions().empty());
    EXPECT_FALSE(editor.findChild<TextLabel*>("noConditions")->isHidden());
    EXPECT_TRUE(editor.findChild<TextLabel*>("sampleRow")->isHidden());
    // As with the types, the colour menu index is taken to equal the TagColor value.
    editor.findChild<QComboBox*>("colorMenu")->setCurrentIndex(int(TagColor::green));
    editor.save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, original.id);
    EXPECT_FALSE(saved->isEnabled);  // an edited rule keeps its switch
    EXPECT_TRUE(saved->matchAny);
    EXPECT_EQ(saved->tagColor, TagColor::green);
    EXPECT_TRUE(saved->conditions.empty());

    // Opened without editing, a saved rule is switched on.
    std::optional<TagRule> fresh;
    // false opens the editor for a new rule: Save switches it on even though original is off, and
    // copies the conditions unchanged.
    TagRuleEditor create(original, false, [&](std::optional<TagRule> r) { fresh = std::move(r); });
    create.save();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isEnabled);
    EXPECT_EQ(fresh->conditions, original.conditions);
}
