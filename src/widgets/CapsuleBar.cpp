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
    return std::min<double>(width(), std::max(fraction_ * width(), minimumFill_));
}

QSize CapsuleBar::sizeHint() const {
    return {120, height()};
}

QSize CapsuleBar::minimumSizeHint() const {
    return {0, height()};
}

void CapsuleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double r = height() / 2.0;
    p.setBrush(track_);
    p.drawRoundedRect(QRectF(rect()), r, r);
    const double w = fillWidth();
    if (w > 0) {
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(0, 0, w, height()), std::min(r, w / 2), r);
    }
}

}  // namespace kestrova
