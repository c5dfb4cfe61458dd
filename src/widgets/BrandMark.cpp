#include "widgets/BrandMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace kestrova {

namespace {

const QColor kRingGrey(228, 228, 231);
const QColor kHubSlate(63, 63, 70);

}  // namespace

BrandMark::BrandMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Screen readers name the product rather than describing a picture.
    setAccessibleName(QStringLiteral("Kestrova"));
}

QColor BrandMark::topColor() {
    static const QColor color(139, 92, 246);
    return color;
}

QColor BrandMark::bottomColor() {
    static const QColor color(34, 211, 238);
    return color;
}

void BrandMark::paint(QPainter& p, const QRectF& rect) {
    const double w = rect.width();
    const double h = rect.height();
    if (w <= 0 || h <= 0) return;

    // Everything is laid out on a 64 × 64 grid centred on the longer axis.
    const double side = std::min(w, h);
    const double s = side / 64.0;
    const double ox = rect.x() + (w - side) / 2;
    const double oy = rect.y() + (h - side) / 2;
    auto pt = [&](double x, double y) { return QPointF(ox + x * s, oy + y * s); };
    auto box = [&](double x, double y, double size) { return QRectF(pt(x, y), QSizeF(size * s, size * s)); };

    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    tile.addRoundedRect(rect, 15 * s, 15 * s);
    p.setClipPath(tile);

    QLinearGradient gradient(QPointF(ox, oy), QPointF(ox + side, oy + side));
    gradient.setColorAt(0, topColor());
    gradient.setColorAt(1, bottomColor());
    p.fillRect(rect, gradient);

    // Disk.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(box(13, 13, 38));

    // Two rings; their widths scale with the mark and have no minimum.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kRingGrey, 1.1 * s));
    p.drawEllipse(box(17, 17, 30));
    p.drawEllipse(box(21, 21, 22));

    // Wedge from twelve o'clock clockwise to the direction of (48.6, 42.4), radius 19.
    const double theta = std::atan2(42.4 - 32.0, 48.6 - 32.0);
    const double sweepDegrees = (theta + std::numbers::pi / 2) * 180.0 / std::numbers::pi;
    QPainterPath wedge;
    wedge.moveTo(pt(32, 32));
    wedge.lineTo(pt(32, 13));
    // Qt measures angles counter-clockwise on screen, so a clockwise sweep is negative.
    wedge.arcTo(box(13, 13, 38), 90.0, -sweepDegrees);
    wedge.closeSubpath();
    p.fillPath(wedge, topColor());
    p.strokePath(wedge, QPen(Qt::white, 2 * s, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));

    // Hub and centre dot.
    p.setPen(Qt::NoPen);
    p.setBrush(kHubSlate);
    p.drawEllipse(box(28.8, 28.8, 6.4));
    p.setBrush(Qt::white);
    p.drawEllipse(box(30.6, 30.6, 2.8));

    p.restore();
}

QImage BrandMark::image(int size) {
    if (size < 1) return {};
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return {};
    img.setDevicePixelRatio(1.0);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paint(p, QRectF(0, 0, size, size));
    return img;
}

QIcon BrandMark::icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) icon.addPixmap(QPixmap::fromImage(image(size)));
    return icon;
}

QSize BrandMark::sizeHint() const {
    return {20, 20};
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()));
}

}  // namespace kestrova
