/*
 * Draws the sidebar's disk ring: a faint full track, an arc of the used share coloured by
 * arcColor's thresholds and the whole percentage in the centre. setUsedPercent clamps both
 * figures, updates the accessible description and repaints. The widget's size is fixed from
 * sizeHint.
 */
#include "shell/DiskGauge.h"

#include "widgets/Typography.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr double kRing = 50;    // the gauge's frame
constexpr double kLine = 7;     // band width
constexpr double kMargin = 4;   // room for the arc, which reaches half a band outside the frame

}  // namespace

DiskGauge::DiskGauge(QWidget* parent) : QWidget(parent) {
    // Fixed at 58 by 58 pixels: the 50-pixel frame plus a 4-pixel margin on each side.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Disk storage"));
    setAccessibleDescription(percentText(0));
}

void DiskGauge::setUsedPercent(double percent, int wholePercent) {
    // NaN or infinity becomes 0 and anything else is held within 0 to 100, so paintEvent's arc
    // maths stays within a full turn.
    percent_ = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    wholePercent_ = std::clamp(wholePercent, 0, 100);
    setAccessibleDescription(percentText(wholePercent_));
    update();
}

QString DiskGauge::percentText(int wholePercent) {
    return QString::number(std::clamp(wholePercent, 0, 100)) + QLatin1Char('%');
}

QColor DiskGauge::arcColor(double percent) {
    if (percent >= 85) return QColor(255, 69, 58);
    if (percent >= 70) return QColor(255, 159, 10);
    return QColor(48, 209, 88);
}

QSize DiskGauge::sizeHint() const {
    const int side = int(kRing + 2 * kMargin);
    return {side, side};
}

void DiskGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame is centred, so any extra room is shared equally on both sides.
    const QRectF frame((width() - kRing) / 2, (height() - kRing) / 2, kRing, kRing);

    // Track: the band lies inside the frame's circle.
    QColor track = Typography::primary(palette());
    track.setAlphaF(0.10f);
    p.setPen(QPen(track, kLine));
    p.setBrush(Qt::NoBrush);
    const double half = kLine / 2;
    // Insetting by half the band's width puts the whole track inside the frame's circle.
    p.drawEllipse(frame.adjusted(half, half, -half, -half));

    // Arc: centred on the frame's circle, clockwise from the top, with round caps.
    if (percent_ > 0) {
        p.setPen(QPen(arcColor(percent_), kLine, Qt::SolidLine, Qt::RoundCap));
        // At 100 a whole ellipse is drawn, so no cap seam shows. Otherwise angles are in
        // sixteenths of a degree: 90 * 16 is twelve o'clock and a negative span runs clockwise.
        // For example, 25 percent spans -1440, a quarter turn.
        if (percent_ >= 100) p.drawEllipse(frame);
        else p.drawArc(frame, 90 * 16, -int(std::lround(percent_ / 100.0 * 360.0 * 16)));
    }

    p.setPen(Typography::primary(palette()));
    p.setFont(Typography::font(Typography::Style::caption2, Typography::Weight::bold, true));
    p.drawText(frame, Qt::AlignCenter, percentText(wholePercent_));
}

}  // namespace kestrova
