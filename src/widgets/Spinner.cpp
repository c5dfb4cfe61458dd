/*
 * Draws an indeterminate spinner. While it is shown, a timer moves step_ round the twelve spokes
 * every 80 ms, and each paint fades every spoke by how far it lies behind step_.
 */
#include "widgets/Spinner.h"

#include "widgets/Typography.h"

#include <QPainter>
#include <algorithm>

namespace kestrova {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

// The timer ticks only while the widget is shown, so a hidden spinner does not repaint.
void Spinner::showEvent(QShowEvent*) { timer_.start(); }

void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = size_ / 2.0;
    const double inner = outer * 0.5;
    const QColor base = Typography::primary(palette());
    for (int i = 0; i < kSpokes; ++i) {
        // This is the number of steps behind the current spoke: with step_ 3, spoke 5 has age 10
        // and alpha 0.85 - 0.65 = 0.2.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor c = base;
        c.setAlphaF(float(0.85 - 0.065 * age));
        p.setPen(QPen(c, std::max(2.0, size_ / 11.0), Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + 2));
        p.restore();
    }
}

}  // namespace kestrova
