/*
 * Paints a rounded plate in the palette's primary text colour at two opacities: a fill, and a
 * one-pixel outline drawn only when the stroke opacity is above zero.
 */
#include "search/panel/SearchPlate.h"

#include "widgets/Typography.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrova {

SearchPlate::SearchPlate(double radius, double fill, double stroke, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), stroke_(stroke) {}

void SearchPlate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Typography::primary(palette());
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline, centred on the path, inside the widget
    // instead of clipped at its edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    QColor fill = ink;
    fill.setAlphaF(float(fill_));
    painter.fillPath(path, fill);
    if (stroke_ > 0) {
        QColor stroke = ink;
        stroke.setAlphaF(float(stroke_));
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
}

}  // namespace kestrova
