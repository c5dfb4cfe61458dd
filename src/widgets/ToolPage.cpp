/*
 * Builds the frame of a tool screen: the constructor lays out a padded column with a header row
 * over a stacked widget, and the other methods add rows around that stack, append pages to it, and
 * fill an empty-state page. The layout pointers the constructor stores are what every later call
 * edits. addEmptyState must run before addEmptyRow or addEmptyText, because it sets the empty page
 * and column they write into, which are null until then.
 */
#include "widgets/ToolPage.h"

#include "widgets/ActionButton.h"
#include "widgets/IconTitle.h"
#include "widgets/Spinner.h"
#include "widgets/SymbolView.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrova {

ToolPage::ToolPage(const QString& symbol, const QString& title, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    // Kept so that later calls can insert rows around the stack and change the spacing.
    auto* column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    header_ = new QHBoxLayout();
    header_->addWidget(new IconTitle(symbol, title, Typography::font(Typography::Style::title2, Typography::Weight::bold),
                                     TextLabel::Tone::primary, this));
    // The stretch after the title pushes whatever is added to the header later, such as the
    // Refresh button, to the right edge.
    header_->addStretch(1);
    column->addLayout(header_);

    pages_ = new QStackedWidget(this);
    // Stretch factor 1 gives the stack all the height the header and the extra rows leave.
    column->addWidget(pages_, 1);
}

QWidget* ToolPage::loadingRow(const QString& text, Typography::Style style, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new Spinner(16, row), 0, Qt::AlignVCenter);
    layout->addWidget(new TextLabel(text, Typography::font(style), TextLabel::Tone::secondary, row));
    return row;
}

ActionButton* ToolPage::addRefreshButton(const std::function<void()>& refresh) {
    auto* button = new ActionButton(tr("Refresh"), QStringLiteral("arrow.clockwise"), ActionButton::Kind::bordered,
                                    ActionButton::ControlSize::regular, this);
    button->setObjectName(QStringLiteral("refreshButton"));
    // With this page as the context object, the connection ends when the page is destroyed.
    connect(button, &QAbstractButton::clicked, this, refresh);
    header_->addWidget(button);
    return button;
}

void ToolPage::addRowAbovePages(QWidget* row) {
    // Each row goes just before the stack, so rows keep the order they were added in. With the
    // header at 0 and the stack at 1, a first row goes to 1 and a second to 2.
    column_->insertWidget(column_->indexOf(pages_), row);
}

void ToolPage::addRowBelowPages(QWidget* row) {
    column_->addWidget(row);
}

void ToolPage::setRowSpacing(int spacing) {
    column_->setSpacing(spacing);
}

ToolPage::Page ToolPage::addPage(const QString& objectName) {
    auto* page = new QWidget(pages_);
    page->setObjectName(objectName);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The page is only appended; which page shows is left to the caller through pages().
    pages_->addWidget(page);
    return {page, column};
}

QWidget* ToolPage::addEmptyState() {
    const Page page = addPage(QStringLiteral("emptyState"));
    emptyState_ = page.widget;
    emptyColumn_ = page.column;
    // The column becomes stretch, symbol, stretch (count 3), which is the layout addEmptyRow
    // relies on.
    emptyColumn_->addStretch(1);
    emptyColumn_->addWidget(new SymbolView(symbol_, 46, TextLabel::Tone::tertiary, emptyState_), 0, Qt::AlignHCenter);
    emptyColumn_->addStretch(1);
    return emptyState_;
}

void ToolPage::addEmptyRow(QWidget* row) {
    // Before the stretch below, which keeps the rows in the middle of the height.
    emptyColumn_->insertWidget(emptyColumn_->count() - 1, row, 0, Qt::AlignHCenter);
}

TextLabel* ToolPage::addEmptyText(const QString& text, Typography::Style style, TextLabel::Tone tone) {
    auto* label = new TextLabel(text, Typography::font(style), tone, emptyState_);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWrapWidth(440);
    // The label is parented to the empty page, so addEmptyState must have run first.
    addEmptyRow(label);
    return label;
}

}  // namespace kestrova
