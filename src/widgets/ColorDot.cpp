/*
 * Fills its fixed square of the given diameter with an antialiased, borderless circle in the
 * colour passed at construction.
 */
#include "widgets/ColorDot.h"

#include <QPainter>

namespace kestrova {

ColorDot::ColorDot(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(diameter, diameter);
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace kestrova
