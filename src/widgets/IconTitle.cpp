#include "widgets/IconTitle.h"

#include "widgets/SymbolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include <cmath>

namespace kestrova {

IconTitle::IconTitle(const QString& symbolName, const QString& title, const QFont& font, TextLabel::Tone tone,
                     QWidget* parent)
    : QWidget(parent) {
    const QFontMetrics fm(font);
    // The symbol as tall as the title's capitals and a little more, like a glyph of the same text.
    const int side = int(std::lround(fm.height() * 0.95));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(5, side / 3));
    symbol_ = new SymbolView(symbolName, side, tone, this);
    label_ = new TextLabel(title, font, tone, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    setAccessibleName(title);
}

void IconTitle::set(const QString& symbolName, const QString& title) {
    symbol_->setSymbol(symbolName);
    label_->setText(title);
    setAccessibleName(title);
}

}  // namespace kestrova
