/*
 * Paints a filled rectangle with rounded corners, with an optional outline, for the widget itself
 * or for any caller through the static paint. In the widget, a negative radius means half the
 * shorter side, which gives a pill or a circle.
 */
#include "screens/organise/FilledShape.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrova {

FilledShape::FilledShape(const QColor& fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

void FilledShape::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // For example, a 100×20 widget with a negative radius paints with radius 10.
    const double radius = radius_ < 0 ? std::min(width(), height()) / 2.0 : radius_;
    paint(p, rect(), event->rect(), radius, fill_);
}

void FilledShape::paint(QPainter& p, const QRect& bounds, const QRect& dirty, double radius, const QColor& fill,
                        const QColor& outline) {
    const int edge = outline.isValid() ? 1 : 0;
    const int corner = int(std::ceil(radius));
    // If the dirty area lies wholly in one of the two straight bands (inset by the corner on one
    // axis and by the outline on the other), it touches no corner or outline, so a plain fill is
    // enough. For example, with bounds 100×20 and radius 10, a dirty strip from x 10 to 89 fits
    // the first band.
    if (bounds.adjusted(corner, edge, -corner, -edge).contains(dirty) || bounds.adjusted(edge, corner, -edge, -corner).contains(dirty)) {
        p.fillRect(dirty, fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    QRectF shape = bounds;
    if (outline.isValid()) {
        p.setPen(QPen(outline, 1));
        // The half-pixel inset centres the 1-pixel pen on whole pixels, so the outline stays sharp
        // and inside bounds.
        shape.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.drawRoundedRect(shape, radius, radius);
}

}  // namespace kestrova
