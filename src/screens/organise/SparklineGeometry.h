#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace kestrova {

// Where a sparkline draws: the top of its vertical scale, each series' path and the baseline
// rule. Pure, so that the geometry is checked without painting.
class SparklineGeometry {
public:
    // The top of the scale: the largest point of all series, but never below `minScaleFloor`
    // (and the floor itself when there are no points or none above 0).
    static double scaleTop(const std::vector<std::vector<double>>& series, double minScaleFloor);
    // The y of a 0 value in a chart `height` high: the last row, so that a flat line of zeros
    // stays inside the chart.
    static double zeroLine(double height);
    // The path of one series spread over the full width: smoothed through the midpoints of
    // its points, ending in a straight line to the last. Empty below two points.
    static QPainterPath path(const std::vector<double>& points, const QSizeF& size, double top);
    // The faint baseline rule: one row high on the chart's last row, across the full width.
    static QRectF baseline(const QSizeF& size);
};

}  // namespace kestrova
