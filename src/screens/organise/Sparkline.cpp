/*
 * Paints a list of numeric series as antialiased lines. The scale top, the path shapes and the
 * baseline come from SparklineGeometry, so all series share one vertical scale. setSeries and
 * setBackground store their value and schedule a repaint.
 */
#include "screens/organise/Sparkline.h"

#include "screens/organise/MonitorPalette.h"
#include "screens/organise/SparklineGeometry.h"

#include <QPaintEvent>
#include <QPainter>

namespace kestrova {

Sparkline::Sparkline(std::vector<QColor> colors, int height, double minScaleFloor, bool showBaseline, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), minScaleFloor_(minScaleFloor), showBaseline_(showBaseline) {
    setFixedHeight(height);
    // The horizontal policy is Ignored, so the layout alone decides the width that the paths are
    // stretched across.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void Sparkline::setSeries(std::vector<std::vector<double>> series) {
    series_ = std::move(series);
    update();
}

void Sparkline::setBackground(const QColor& color) {
    background_ = color;
    // Only a fully opaque colour lets Qt skip painting what lies behind. A translucent or invalid
    // colour keeps the parent drawn underneath.
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    update();
}

void Sparkline::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (background_.isValid()) p.fillRect(event->rect(), background_);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(this->size());
    if (showBaseline_) p.fillRect(SparklineGeometry::baseline(size), MonitorPalette::white(0.08));
    // One top serves all series, so equal values sit at equal heights across the lines.
    const double top = SparklineGeometry::scaleTop(series_, minScaleFloor_);
    p.setBrush(Qt::NoBrush);
    for (size_t i = 0; i < series_.size(); ++i) {
        const QPainterPath path = SparklineGeometry::path(series_[i], size, top);
        // A series with fewer than two points gives an empty path and is skipped, but it still
        // uses up its colour index.
        if (path.isEmpty()) continue;
        p.setPen(QPen(colors_[i % colors_.size()], 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPath(path);
    }
}

}  // namespace kestrova
