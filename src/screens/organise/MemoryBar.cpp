/*
 * Draws the memory bar widget. setSegments stores a MemorySegments and schedules a repaint.
 * paintEvent asks it for four widths that fit the current width and draws each nonzero one as a
 * rounded capsule, in the same order as the legend colours.
 */
#include "screens/organise/MemoryBar.h"

#include "screens/organise/MonitorPalette.h"

#include <QPainter>

#include <algorithm>

namespace kestrova {

MemoryBar::MemoryBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    // Ignored horizontal policy lets the bar take whatever width the card gives it, without asking
    // for a minimum of its own.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MemoryBar::setSegments(const MemorySegments& segments) {
    segments_ = segments;
    update();
}

void MemoryBar::paintEvent(QPaintEvent*) {
    using C = MonitorPalette::Color;
    const C colors[4] = {C::violet, C::orange, C::blue, C::mint};
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const auto widths = segments_.widths(width(), kSpacing);
    const double h = height();
    double x = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (widths[i] > 0) {
            p.setBrush(MonitorPalette::color(colors[i]));
            // Half the shorter side keeps a thin segment a capsule: at a height of 8 and a width
            // of 5 the radius is 2.5.
            const double radius = std::min(widths[i], h) / 2;
            p.drawRoundedRect(QRectF(x, 0, widths[i], h), radius, radius);
        }
        // The position moves on even past a zero-width segment, so the three gaps plus the widths
        // add up to the bar's width.
        x += widths[i] + kSpacing;
    }
}

}  // namespace kestrova
