/*
 * Draws one named symbol from Icons, scaled into the widget's square and tinted with a colour
 * worked out again on every paint. A fixed colour takes precedence; otherwise the tone is mapped
 * to a colour from the current palette. Each setter only stores its value and schedules a repaint.
 */
#include "widgets/SymbolView.h"

#include "widgets/Icons.h"
#include "widgets/SystemColors.h"
#include "widgets/Typography.h"

#include <QPainter>

namespace kestrova {

SymbolView::SymbolView(const QString& symbolName, int size, TextLabel::Tone tone, QWidget* parent)
    : QWidget(parent), symbol_(symbolName), size_(size), tone_(tone) {
    // The box stays square at the requested size, matching sizeHint.
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SymbolView::setSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    update();
}

void SymbolView::setTone(TextLabel::Tone tone) {
    tone_ = tone;
    update();
}

void SymbolView::setColor(const QColor& color) {
    color_ = color;
    update();
}

QColor SymbolView::tint() const {
    if (color_.isValid()) return color_;
    switch (tone_) {
    case TextLabel::Tone::primary: return Typography::primary(palette());
    case TextLabel::Tone::secondary: return Typography::secondary(palette());
    case TextLabel::Tone::tertiary: return Typography::tertiary(palette());
    case TextLabel::Tone::failure: return SystemColors::red(palette());
    }
    // Reached only by a Tone value outside the four named ones.
    return Typography::primary(palette());
}

QSize SymbolView::sizeHint() const {
    return {size_, size_};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    Icons::symbol(symbol_, tint()).paint(&p, rect());
}

}  // namespace kestrova
