/*
 * Implements a modal dialog that edits a copy of a tag rule and hands the result to the onSave
 * callback. conditions_, tagColor_ and matchAny_ are updated by the controls' signals, and each
 * change calls refresh. refresh updates the Save button, the empty-list notice and the sample
 * line. Adding or removing a condition rebuilds all the condition rows. save and reject both check
 * and set answered_, so onSave_ receives either a rule or nullopt, and at most once.
 */
#include "screens/organise/TagRuleEditor.h"

#include "core/tags/TagText.h"
#include "screens/organise/TagColors.h"
#include "widgets/ActionButton.h"
#include "widgets/Divider.h"
#include "widgets/Icons.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova {

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string trimmed(const QLineEdit* field) {
    // Trims the field's text with TagText::trimBlanks. The result is what canSave tests and what
    // save stores.
    return std::string(TagText::trimBlanks(field->text().toStdString()));
}

// A label and its control on one line, the label in a column of its own.
QHBoxLayout* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* text = new TextLabel(label, Typography::font(Typography::Style::body), TextLabel::Tone::primary, parent);
    // A fixed label width lines up the controls of every row in one column.
    text->setFixedWidth(90);
    row->addWidget(text);
    row->addWidget(control);
    row->addStretch(1);
    return row;
}

}  // namespace

// The id and the enabled flag are kept only to be written back. The other fields of rule are
// copied in to be edited.
TagRuleEditor::TagRuleEditor(const TagRule& rule, bool isEditing, OnSave onSave, QWidget* parent)
    : QDialog(parent),
      conditions_(rule.conditions),
      tagColor_(rule.tagColor),
      matchAny_(rule.matchAny),
      isEditing_(isEditing),
      originalIsEnabled_(rule.isEnabled),
      originalID_(rule.id),
      onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("tagRuleEditor"));
    setWindowTitle(tr("Edit Tag Rule"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 480);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(new TextLabel(tr("Edit Tag Rule"), Typography::font(Typography::Style::title3, Typography::Weight::bold),
                                    TextLabel::Tone::primary, this));
    header->addStretch(1);
    auto* cancel = new ActionButton(tr("Cancel"), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &TagRuleEditor::reject);
    header->addWidget(cancel);
    saveButton_ = new ActionButton(tr("Save"), QString(), ActionButton::Kind::prominent, ActionButton::ControlSize::regular, this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton_, &QAbstractButton::clicked, this, &TagRuleEditor::save);
    header->addWidget(saveButton_);
    column->addLayout(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    nameField_ = new QLineEdit(fromUtf8(rule.name), this);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(tr("Invoices"));
    nameField_->setFixedWidth(220);
    // Both name fields call refresh on each keystroke, so the Save button follows whether they are
    // blank.
    connect(nameField_, &QLineEdit::textChanged, this, &TagRuleEditor::refresh);
    column->addLayout(labelledRow(tr("Rule name"), nameField_, this));

    tagNameField_ = new QLineEdit(fromUtf8(rule.tagName), this);
    tagNameField_->setObjectName(QStringLiteral("tagNameField"));
    tagNameField_->setPlaceholderText(tr("Important"));
    tagNameField_->setFixedWidth(220);
    connect(tagNameField_, &QLineEdit::textChanged, this, &TagRuleEditor::refresh);
    column->addLayout(labelledRow(tr("Tag name"), tagNameField_, this));

    colorMenu_ = new QComboBox(this);
    colorMenu_->setObjectName(QStringLiteral("colorMenu"));
    colorMenu_->setAccessibleName(tr("Tag color"));
    colorMenu_->setFixedWidth(220);
    // Items are added in TagColor::allCases order, so a menu index is a position in that list,
    // which the handler below converts back.
    for (TagColor c : TagColor::allCases()) {
        colorMenu_->addItem(Icons::symbol(QStringLiteral("circle.fill"), TagColors::color(c)), TagColors::title(c));
        colorMenu_->setItemData(colorMenu_->count() - 1, TagColors::color(c), Qt::ForegroundRole);
    }
    // The chosen colour's name is tinted in the closed menu too, as in its list.
    auto tintMenu = [this] {
        QPalette tinted = colorMenu_->palette();
        tinted.setColor(QPalette::ButtonText, TagColors::color(tagColor_));
        tinted.setColor(QPalette::Text, TagColors::color(tagColor_));
        colorMenu_->setPalette(tinted);
    };
    // The index set here is the colour's value(), which relies on value() equalling its position
    // in allCases. This runs before the connect, so it does not fire the handler.
    colorMenu_->setCurrentIndex(int(tagColor_.value()));
    tintMenu();
    // The handler holds its own copy of tintMenu, because the local lambda ends with the
    // constructor.
    connect(colorMenu_, &QComboBox::currentIndexChanged, this, [this, tintMenu](int index) {
        tagColor_ = TagColor::allCases()[size_t(index)];
        tintMenu();
    });
    column->addLayout(labelledRow(tr("Tag color"), colorMenu_, this));

    matching_ = new SegmentedControl({tr("Match all conditions (AND)"), tr("Match any condition (OR)")},
                                     SegmentedControl::ControlSize::regular, this);
    matching_->setObjectName(QStringLiteral("matching"));
    matching_->setAccessibleName(tr("Matching"));
    // 300 wide, or wider where the desktop's font needs it to show both titles whole.
    matching_->setFixedWidth(std::max(300, matching_->sizeHint().width()));
    // Index 1 is the OR segment, matching the order of the titles above.
    matching_->setCurrentIndex(matchAny_ ? 1 : 0);
    connect(matching_, &SegmentedControl::activated, this, [this](int index) {
        matchAny_ = index == 1;
        refresh();
    });
    column->addLayout(labelledRow(tr("Matching"), matching_, this));
    column->addWidget(new Divider(Qt::Horizontal, this));

    column->addWidget(new TextLabel(tr("Conditions"), Typography::font(Typography::Style::headline), TextLabel::Tone::primary, this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("conditionList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(120);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 4, 0, 4);
    listColumn->setSpacing(8);
    // refresh shows this only while conditions_ is empty.
    noConditions_ = new TextLabel(tr("No conditions — this rule matches every file."), Typography::font(Typography::Style::callout),
                                  TextLabel::Tone::secondary, list);
    noConditions_->setObjectName(QStringLiteral("noConditions"));
    listColumn->addWidget(noConditions_, 0, Qt::AlignHCenter);
    conditionRows_ = new QVBoxLayout();
    conditionRows_->setSpacing(8);
    listColumn->addLayout(conditionRows_);
    auto* add = new ActionButton(tr("Add condition"), QStringLiteral("plus"), ActionButton::Kind::bordered,
                                 ActionButton::ControlSize::small, list);
    add->setObjectName(QStringLiteral("addConditionButton"));
    connect(add, &QAbstractButton::clicked, this, &TagRuleEditor::addCondition);
    listColumn->addWidget(add, 0, Qt::AlignHCenter);
    listColumn->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));

    sample_ = new TextLabel(QString(), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this);
    sample_->setObjectName(QStringLiteral("sampleRow"));
    sample_->setElideMode(Qt::ElideRight);
    column->addWidget(sample_);

    // Builds the rows from the rule's conditions and runs the first refresh, which sets whether
    // Save is enabled.
    rebuildConditionRows();
}

bool TagRuleEditor::canSave() const { return !trimmed(nameField_).empty() && !trimmed(tagNameField_).empty(); }

void TagRuleEditor::save() {
    // Ignored while a name is blank or once the dialog has answered, so a second click sends
    // nothing.
    if (!canSave() || answered_) return;
    TagRule rule;
    rule.id = originalID_;
    rule.name = trimmed(nameField_);
    rule.tagName = trimmed(tagNameField_);
    rule.tagColor = tagColor_;
    // A new rule starts enabled, and an edited rule keeps the state it had.
    rule.isEnabled = isEditing_ ? originalIsEnabled_ : true;
    rule.conditions = conditions_;
    rule.matchAny = matchAny_;
    // Marked as answered before the callback runs, so a reject caused by the callback does not
    // send nullopt after the rule.
    answered_ = true;
    onSave_(std::move(rule));
}

void TagRuleEditor::reject() {
    if (!answered_) {
        answered_ = true;
        onSave_(std::nullopt);
    }
    // The dialog closes whether or not a rule was already sent.
    QDialog::reject();
}

void TagRuleEditor::addCondition() {
    // A new condition is of the filename-contains type, made by TagCondition::make.
    conditions_.push_back(TagCondition::make(TagConditionType::filenameContains));
    rebuildConditionRows();
}

void TagRuleEditor::removeCondition(size_t index) {
    // An index past the end is ignored.
    if (index >= conditions_.size()) return;
    conditions_.erase(conditions_.begin() + std::ptrdiff_t(index));
    rebuildConditionRows();
}

std::optional<QString> TagRuleEditor::previewSample(const std::vector<TagCondition>& conditions, bool matchAny) {
    // For example, three conditions in OR mode give "first OR second". The third and later
    // conditions are left out, and with no conditions there is no sample.
    if (conditions.empty()) return std::nullopt;
    QString text = QString::fromStdString(conditions[0].summary());
    if (conditions.size() > 1)
        text += (matchAny ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) + QString::fromStdString(conditions[1].summary());
    return text;
}

void TagRuleEditor::rebuildConditionRows() {
    // Deletes every row widget. The layout items themselves are deleted at once.
    while (QLayoutItem* item = conditionRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The remove button that asked for this may still be on the stack.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < conditions_.size(); ++i) {
        // Made without a parent. Adding it to conditionRows_ gives it the list widget as its
        // parent.
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("conditionRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* type = new QComboBox(row);
        type->setObjectName(QStringLiteral("conditionType"));
        type->setAccessibleName(tr("Condition"));
        type->setFixedWidth(180);
        type->setFont(Typography::font(Typography::Style::callout));
        for (TagConditionType t : TagConditionType::allCases()) type->addItem(fromUtf8(t.title()));
        // This is set before the connect, as is the value field's text, so building a row neither
        // calls refresh nor writes back into conditions_.
        type->setCurrentIndex(int(conditions_[i].type.value()));
        // Rows are made anew whenever one is added or removed, so a row's position stays its own.
        connect(type, &QComboBox::currentIndexChanged, this, [this, i](int index) {
            // The combo box index is a position in TagConditionType::allCases, the order in which
            // the items were added.
            conditions_[i].type = TagConditionType::allCases()[size_t(index)];
            refresh();
        });
        line->addWidget(type);
        auto* value = new QLineEdit(fromUtf8(conditions_[i].value), row);
        value->setObjectName(QStringLiteral("conditionValue"));
        value->setPlaceholderText(tr("value"));
        value->setFont(Typography::font(Typography::Style::callout));
        connect(value, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            // Stores the raw, untrimmed text on each keystroke.
            conditions_[i].value = text.toStdString();
            refresh();
        });
        line->addWidget(value, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeConditionButton"));
        remove->setAutoRaise(true);
        remove->setToolTip(tr("Remove condition"));
        remove->setIcon(Icons::symbol(QStringLiteral("minus.circle"), SystemColors::red(palette())));
        remove->setIconSize(QSize(16, 16));
        // The click removes the condition by index. removeCondition rebuilds the rows, and this
        // button's row is deleted later rather than while its signal runs.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeCondition(i); });
        line->addWidget(remove);
        conditionRows_->addWidget(row);
    }
    // One refresh runs after all the rows exist, for the new count.
    refresh();
}

void TagRuleEditor::refresh() {
    saveButton_->setEnabled(canSave());
    noConditions_->setVisible(conditions_.empty());
    const std::optional<QString> sample = previewSample(conditions_, matchAny_);
    sample_->setVisible(sample.has_value());
    // The sample line is hidden and emptied when there are no conditions.
    sample_->setText(sample ? tr("Sample row: %1").arg(*sample) : QString());
}

}  // namespace kestrova
