/*
 * A checkable button drawn as a rounded track with a white knob: the tint fills it when on, a
 * half-faded tertiary colour when off, and disabling halves the alpha again.
 */
#include "screens/organise/TintedSwitch.h"

#include "widgets/Typography.h"

#include <QPainter>

namespace kestrova {

TintedSwitch::TintedSwitch(const QColor& tint, QWidget* parent) : QAbstractButton(parent), tint_(tint) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TintedSwitch::sizeHint() const { return {32, 18}; }

void TintedSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel inset leaves room for the focus ring drawn half a pixel outside the track.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? tint_ : Typography::tertiary(palette());
    if (!isChecked()) fill.setAlphaF(fill.alphaF() * 0.5);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
    const double knob = track.height() - 4;
    // At the 32 by 18 size hint, the track runs from 1 to 31 and the knob is 12 across: x is 17
    // when on and 3 when off.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace kestrova
