#pragma once

#include "core/tags/TagRule.h"
#include "screens/organise/TagRuleEditor.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class AppState;
class IconTitle;
class Spinner;
class TextLabel;

// The Tag rules screen: the user's rules with their switches, edit and delete buttons, the run
// that applies the enabled rules to the current scan, and the matched files with a reveal
// button each. The rules and the run belong to the state; the screen keeps only the rule open
// in the editor.
class TagRulesView : public QWidget {
    Q_OBJECT
public:
    // Shows a file in the file manager.
    using Reveal = std::function<void(const std::string& path)>;

    explicit TagRulesView(AppState& app, QWidget* parent = nullptr);

    // Replaces how a file is shown in the file manager (tests record it instead).
    void setReveal(Reveal reveal) { reveal_ = std::move(reveal); }
    // The "New Rule" action: opens the editor on a new rule that is not stored until saved.
    void addRule();
    // Opens the editor on a copy of the rule.
    void editRule(const TagRule& rule);
    // The open editor; null while none is open.
    TagRuleEditor* editor() const { return editor_; }
    // The rule the editor was opened on.
    const std::optional<TagRule>& editingRule() const { return editingRule_; }
    // The rule rows and match rows shown now, in order.
    const std::vector<QWidget*>& ruleRows() const { return ruleRows_; }
    const std::vector<QWidget*>& matchRows() const { return matchRows_; }

    // The most matches listed; the header counts them all.
    static constexpr size_t kMatchRowLimit = 200;

private:
    void openEditor(TagRule rule);
    void editorAnswered(std::optional<TagRule> rule);
    QWidget* ruleRow(const TagRule& rule);
    QWidget* matchRow(size_t index);
    void rebuildRules();
    void rebuildResults();
    void refreshRun();
    void refreshSummary();

    AppState& app_;
    Reveal reveal_;
    std::optional<TagRule> editingRule_;
    QPointer<TagRuleEditor> editor_;

    ActionButton* runButton_ = nullptr;
    ActionButton* cancelButton_ = nullptr;
    Spinner* runSpinner_ = nullptr;
    QWidget* progressBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QVBoxLayout* rulesColumn_ = nullptr;
    QWidget* summaryBox_ = nullptr;
    IconTitle* summary_ = nullptr;
    QWidget* resultsSection_ = nullptr;
    TextLabel* resultsHeader_ = nullptr;
    QVBoxLayout* resultsColumn_ = nullptr;
    std::vector<QWidget*> ruleRows_;
    std::vector<QWidget*> matchRows_;
};

}  // namespace kestrova
