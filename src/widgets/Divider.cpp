/*
 * Draws a one-pixel line, fixed across its orientation and stretching along it.
 */
#include "widgets/Divider.h"

#include <QPainter>

namespace kestrova {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = palette().color(QPalette::WindowText);
    // Taking the palette's text colour at 12% opacity keeps the line a faint shade of whatever
    // that colour is.
    c.setAlphaF(0.12f);
    p.fillRect(rect(), c);
}

}  // namespace kestrova
