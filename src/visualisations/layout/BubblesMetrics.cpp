/*
 * Finds the axis-aligned rectangle that encloses a list of circles: it starts from the first
 * circle's extent and widens it by each circle's centre ± radius.
 */
#include "visualisations/layout/BubblesMetrics.h"

#include <algorithm>

namespace kestrova {

QRectF BubblesMetrics::bounds(const std::vector<BubblesLayout::BubbleNode>& circles) {
    if (circles.empty()) return QRectF();
    // The first circle seeds the extremes, so there are no infinite start values. The loop then
    // visits that circle again, which changes nothing.
    double minX = circles[0].bubble.center.x() - circles[0].bubble.radius;
    double minY = circles[0].bubble.center.y() - circles[0].bubble.radius;
    double maxX = circles[0].bubble.center.x() + circles[0].bubble.radius;
    double maxY = circles[0].bubble.center.y() + circles[0].bubble.radius;
    for (const auto& c : circles) {
        const auto& b = c.bubble;
        minX = std::min(minX, b.center.x() - b.radius);
        minY = std::min(minY, b.center.y() - b.radius);
        maxX = std::max(maxX, b.center.x() + b.radius);
        maxY = std::max(maxY, b.center.y() + b.radius);
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

}  // namespace kestrova
