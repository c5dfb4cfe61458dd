/*
 * Computes sparkline geometry as plain values: the scale top from all the series, and each series'
 * path and the baseline rectangle from the widget size.
 */
#include "screens/organise/SparklineGeometry.h"

#include <algorithm>

namespace kestrova {

double SparklineGeometry::scaleTop(const std::vector<std::vector<double>>& series, double minScaleFloor) {
    bool any = false;
    double largest = 0;
    for (const auto& s : series)
        for (double v : s) {
            // The first value seeds largest, so all-negative input is caught by the check below
            // and returns the floor. For example, with a floor of 1, values {0.2, 3} give 3 and
            // values {0.2} give 1.
            largest = any ? std::max(largest, v) : v;
            any = true;
        }
    if (!any || largest <= 0) return minScaleFloor;
    return std::max(minScaleFloor, largest);
}

double SparklineGeometry::zeroLine(double height) { return height - 1; }

QPainterPath SparklineGeometry::path(const std::vector<double>& points, const QSizeF& size, double top) {
    QPainterPath path;
    const size_t n = points.size();
    if (n < 2) return path;
    const double w = size.width(), h = size.height();
    // With h - 3, the top value lands at y = 2 above a zero line at h - 1. For example, h = 24
    // puts 0 at y = 23 and top at y = 2. A top of 0 or less puts every point on the zero line.
    const double scale = top > 0 ? (h - 3) / top : 0;
    const double z = zeroLine(h);
    auto at = [&](size_t k) { return QPointF(double(k) * w / double(n - 1), z - points[k] * scale); };
    path.moveTo(at(0));
    for (size_t k = 1; k + 1 < n; ++k) {
        const QPointF control = at(k);
        path.quadTo(control, (control + at(k + 1)) / 2);
    }
    path.lineTo(at(n - 1));
    return path;
}

QRectF SparklineGeometry::baseline(const QSizeF& size) { return QRectF(0, size.height() - 1, size.width(), 1); }

}  // namespace kestrova
