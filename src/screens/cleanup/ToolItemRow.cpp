/*
 * Builds the layout every cleanup tool row shares: a horizontal row of a symbol, a stretching
 * column of texts, then the figures and the two buttons, in the order subclasses add them. A
 * subclass calls the constructor, fills texts(), calls addFigure for each figure and addButtons
 * once, and from its refresh drives the toggle's look through showToggle. toggleButton_ stays null
 * until addButtons runs, which changeEvent checks before refreshing.
 */
#include "screens/cleanup/ToolItemRow.h"

#include "state/AppState.h"
#include "widgets/ActionButton.h"
#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kestrova {

ToolItemRow::ToolItemRow(AppState& app, const QString& symbol, QWidget* parent) : QWidget(parent), app_(app) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(10, 6, 10, 6);
    row_->setSpacing(10);
    icon_ = new SymbolView(symbol, 20, TextLabel::Tone::primary, this);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    texts_ = new QVBoxLayout();
    texts_->setSpacing(2);
    // Stretch 1 gives the text column all spare width, which pushes the figures and buttons to the
    // right edge.
    row_->addLayout(texts_, 1);
}

void ToolItemRow::addFigure(QWidget* figure) {
    row_->addWidget(figure, 0, Qt::AlignVCenter);
}

void ToolItemRow::addButtons(const QString& tip, std::string path, Reveal reveal, const QString& toggleName, ToggleFace off,
                             ToggleFace on, std::function<void()> toggle) {
    path_ = std::move(path);
    reveal_ = std::move(reveal);
    off_ = std::move(off);
    on_ = std::move(on);
    revealButton_ = new ActionButton(QString(), QStringLiteral("magnifyingglass"), ActionButton::Kind::plain,
                                     ActionButton::ControlSize::regular, this);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    revealButton_->setToolTip(tip);
    revealButton_->setAccessibleName(tip);
    // The lambda reads the stored path_ and reveal_, so a click uses whatever addButtons was
    // given; an empty reveal makes the click do nothing.
    connect(revealButton_, &QAbstractButton::clicked, this, [this] {
        if (reveal_) reveal_(path_);
    });
    row_->addWidget(revealButton_, 0, Qt::AlignVCenter);

    toggleButton_ = new ActionButton(QString(), QString(), ActionButton::Kind::bordered, ActionButton::ControlSize::regular, this);
    toggleButton_->setObjectName(toggleName);
    // The toggle changes only labels, never the rows, so the row outlives its click.
    connect(toggleButton_, &QAbstractButton::clicked, this, std::move(toggle));
    // Measures the button with each face's label and symbol in turn and keeps the larger width, so
    // switching faces never resizes it. off_ is measured last and stays set until showToggle sets
    // the real face.
    int widest = 0;
    for (const ToggleFace& face : {on_, off_}) {
        toggleButton_->setText(face.label);
        toggleButton_->setSymbol(face.symbol);
        widest = std::max(widest, toggleButton_->sizeHint().width());
    }
    toggleButton_->setMinimumWidth(widest);
    row_->addWidget(toggleButton_, 0, Qt::AlignVCenter);
}

void ToolItemRow::showToggle(bool on) {
    const ToggleFace& face = on ? on_ : off_;
    toggleButton_->setText(face.label);
    toggleButton_->setSymbol(face.symbol);
    // Only the on state gets the red tint; the off state passes an invalid colour.
    toggleButton_->setTint(on ? SystemColors::red(palette()) : QColor());
    revealButton_->setTint(app_.accent().color());
}

void ToolItemRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The null check skips palette changes that arrive before addButtons has made the toggle
    // button, which showToggle works on.
    if (event->type() == QEvent::PaletteChange && toggleButton_) refresh();
}

}  // namespace kestrova
