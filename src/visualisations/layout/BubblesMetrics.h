#pragma once

#include "visualisations/layout/BubblesLayout.h"

#include <QRectF>
#include <vector>

namespace kestrova {

// Measures of laid-out circles.
class BubblesMetrics {
public:
    // The smallest rectangle holding every circle of the list (nested ones are not looked at);
    // the zero rectangle for an empty list.
    static QRectF bounds(const std::vector<BubblesLayout::BubbleNode>& circles);
};

}  // namespace kestrova
