#pragma once

#include "core/tags/TagRule.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace kestrova {

class ActionButton;
class SegmentedControl;
class TextLabel;

// The sheet in which one tag rule is edited: its name, its tag (name and colour), whether all or
// any conditions must hold, and the conditions. It works on its own copy and hands the finished
// rule, or nothing when cancelled, to its callback; it stores nothing and never closes itself:
// the presenter closes it after the callback. Escape and closing the window cancel.
class TagRuleEditor : public QDialog {
    Q_OBJECT
public:
    // Gets the saved rule, or nothing for Cancel.
    using OnSave = std::function<void(std::optional<TagRule>)>;

    // Starts from the rule's values. The saved rule keeps the rule's id and, when `isEditing`,
    // its enabled flag (otherwise it is enabled).
    TagRuleEditor(const TagRule& rule, bool isEditing, OnSave onSave, QWidget* parent = nullptr);

    // The condition rows as they stand.
    const std::vector<TagCondition>& conditions() const { return conditions_; }
    // Whether Save is enabled: the rule and tag names, trimmed of spaces and tabs, are not empty.
    bool canSave() const;
    // Builds the rule from the fields and hands it to the callback.
    void save();
    // Appends a "Filename contains" condition with an empty value.
    void addCondition();
    // Removes the condition at that row.
    void removeCondition(size_t index);

    // The sample line's text: the first two conditions' summaries joined by " AND " (or " OR "
    // with matchAny); nothing without conditions.
    static std::optional<QString> previewSample(const std::vector<TagCondition>& conditions, bool matchAny);

    // Cancels: the callback gets nothing.
    void reject() override;

private:
    void rebuildConditionRows();
    void refresh();

    QLineEdit* nameField_ = nullptr;
    QLineEdit* tagNameField_ = nullptr;
    QComboBox* colorMenu_ = nullptr;
    SegmentedControl* matching_ = nullptr;
    ActionButton* saveButton_ = nullptr;
    QVBoxLayout* conditionRows_ = nullptr;
    TextLabel* noConditions_ = nullptr;
    TextLabel* sample_ = nullptr;

    std::vector<TagCondition> conditions_;
    TagColor tagColor_;
    bool matchAny_;
    const bool isEditing_;
    const bool originalIsEnabled_;
    const QUuid originalID_;
    OnSave onSave_;
    // Set once the callback has been called, so that closing afterwards does not cancel too.
    bool answered_ = false;
};

}  // namespace kestrova
