/*
 * Draws a rounded track and, from the left, a rounded fill whose width the static fillWidth
 * derives from a clamped fraction and a minimum. The widget stores the fraction, minimum and
 * colours, and each setter repaints. Its paintEvent passes them to the static paint, which a
 * delegate can call without a widget. Mouse events pass through to whatever lies beneath.
 */
#include "widgets/CapsuleBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrova {

CapsuleBar::CapsuleBar(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CapsuleBar::setFraction(double fraction) {
    // A non-finite value such as NaN counts as empty rather than reaching the clamp.
    fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    update();
}

void CapsuleBar::setMinimumFill(double points) {
    minimumFill_ = std::max(0.0, points);
    update();
}

void CapsuleBar::setTrackColor(const QColor& color) {
    track_ = color;
    update();
}

void CapsuleBar::setFillColor(const QColor& color) {
    fill_ = color;
    update();
}

double CapsuleBar::fillWidth() const {
    return fillWidth(width(), fraction_, minimumFill_);
}

double CapsuleBar::fillWidth(double width, double fraction, double minimumFill) {
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The minimum lifts small fills and the width caps everything: width 200, fraction 0.01 and
    // minimum 6 give max(2, 6) = 6, while minimum 300 gives 200.
    return std::min(width, std::max(fraction * width, minimumFill));
}

void CapsuleBar::paint(QPainter& p, const QRectF& rect, double fraction, double minimumFill, const QColor& track,
                       const QColor& fill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double r = rect.height() / 2.0;
    p.setBrush(track);
    p.drawRoundedRect(rect, r, r);
    const double w = fillWidth(rect.width(), fraction, minimumFill);
    if (w > 0) {
        p.setBrush(fill);
        // Caps the horizontal radius at half the fill width: a fill 4 wide in a bar 8 high gets
        // radius 2 across and 4 down.
        p.drawRoundedRect(QRectF(rect.left(), rect.top(), w, rect.height()), std::min(r, w / 2), r);
    }
    p.restore();
}

QSize CapsuleBar::sizeHint() const {
    return {120, height()};
}

QSize CapsuleBar::minimumSizeHint() const {
    return {0, height()};
}

void CapsuleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), fraction_, minimumFill_, track_, fill_);
}

}  // namespace kestrova
