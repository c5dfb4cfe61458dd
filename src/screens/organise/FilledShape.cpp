#include "screens/organise/FilledShape.h"

#include <QPainter>

#include <algorithm>

namespace kestrova {

FilledShape::FilledShape(const QColor& fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

void FilledShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    const QRectF r = rect();
    const double radius = radius_ < 0 ? std::min(r.width(), r.height()) / 2 : radius_;
    p.drawRoundedRect(r, radius, radius);
}

}  // namespace kestrova
