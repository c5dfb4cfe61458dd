/*
 * Paints one antialiased rounded rectangle whose fill and 1-pixel edge are the palette's
 * window-text colour at the stored opacities, so the tint follows the palette.
 */
#include "widgets/RoundedPanel.h"

#include <QPainter>

namespace kestrova {

RoundedPanel::RoundedPanel(double radius, double fillAlpha, double edgeAlpha, QWidget* parent)
    : QWidget(parent), radius_(radius), fillAlpha_(fillAlpha), edgeAlpha_(edgeAlpha) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(float(fillAlpha_));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(float(edgeAlpha_));
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The half-pixel inset centres the 1-pixel pen on pixel centres, keeping the edge sharp and
    // unclipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

}  // namespace kestrova
