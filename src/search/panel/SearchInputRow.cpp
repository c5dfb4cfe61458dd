/*
 * Builds the search panel's top row and passes the user's edits and clicks on as signals; it holds
 * no query of its own. The constructor lays out a magnifier, a borderless field that takes all
 * spare width, and three flat icon buttons made by one helper. The owner then calls showState with
 * the current query and whether the filter help is open. showState touches a widget only when what
 * it shows differs, and keeps the filter button's tint in a flag so that its icon is rebuilt only
 * when that tint changes.
 */
#include "search/panel/SearchInputRow.h"

#include "widgets/Icons.h"
#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace kestrova {

namespace {

// Makes a flat icon button with a square icon `size` pixels wide, tinted `tint`, with no border,
// background or padding, so only the symbol shows.
QToolButton* symbolButton(const QString& symbol, const QColor& tint, int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The button never takes keyboard focus, so clicking it leaves focus where it was, normally in
    // the query field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Icons::symbol(symbol, tint));
    button->setIconSize(QSize(size, size));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

}  // namespace

SearchInputRow::SearchInputRow(const QColor& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 20);
    layout->setSpacing(10);
    const QColor secondary = Typography::secondary(palette());
    layout->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 18, TextLabel::Tone::secondary, this));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("queryField"));
    field_->setFrame(false);
    field_->setFont(Typography::font(Typography::Style::title3));
    field_->setPlaceholderText(PlatformTexts::adapt(tr("Search your Mac…")));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // textEdited fires only on the user's own edits, not on setText, so showState writing the
    // field does not echo back as queryEdited.
    connect(field_, &QLineEdit::textEdited, this, &SearchInputRow::queryEdited);
    // Stretch factor 1 gives the field all spare width; the buttons keep the size of their icons.
    layout->addWidget(field_, 1);

    clearButton_ = symbolButton(QStringLiteral("xmark.circle.fill"), secondary, 14, this);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    connect(clearButton_, &QToolButton::clicked, this, &SearchInputRow::clearClicked);
    layout->addWidget(clearButton_);

    filterButton_ = symbolButton(QStringLiteral("slider.horizontal.3"), secondary, 16, this);
    filterButton_->setObjectName(QStringLiteral("filterButton"));
    filterButton_->setToolTip(PlatformTexts::adapt(tr("Smart filters (⌘I)")));
    connect(filterButton_, &QToolButton::clicked, this, &SearchInputRow::filterClicked);
    layout->addWidget(filterButton_);

    // Uses the same symbol as the clear button at a larger size; it is not kept as a member
    // because showState never changes it.
    auto* closeButton = symbolButton(QStringLiteral("xmark.circle.fill"), secondary, 18, this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setToolTip(tr("Close (Esc)"));
    connect(closeButton, &QToolButton::clicked, this, &SearchInputRow::closeClicked);
    layout->addWidget(closeButton);
}

void SearchInputRow::showState(const QString& query, bool filterHelpOpen) {
    if (field_->text() != query) field_->setText(query);
    clearButton_->setVisible(!query.isEmpty());
    // filterIconActive_ starts false, which matches the secondary tint the constructor gives, so a
    // first call with the help closed builds no icon; opening the help rebuilds it once in the
    // accent.
    if (filterIconActive_ != filterHelpOpen) {
        filterIconActive_ = filterHelpOpen;
        filterButton_->setIcon(Icons::symbol(QStringLiteral("slider.horizontal.3"),
                                             filterHelpOpen ? accent_ : Typography::secondary(palette())));
    }
}

}  // namespace kestrova
