#pragma once

#include "visualisations/layout/AgeMap.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace kestrova {

// Bytes by month as bars standing on the bottom edge, oldest on the left, 3 points apart; the
// largest month is the tallest (90 % of the height) and the brightest. Every sixth bar from the
// first is labelled with its month. No axes, no hover.
class AgeBarChart : public QWidget {
    Q_OBJECT
public:
    explicit AgeBarChart(QWidget* parent = nullptr);

    // The months to draw, oldest first.
    void setBuckets(std::vector<AgeBucket> buckets);
    const std::vector<AgeBucket>& buckets() const { return buckets_; }

    // The rectangle of bar `index` of `count` in a canvas of `size`, for `bytes` against the
    // largest month `scale`: at least 1 point high.
    static QRectF barRect(std::size_t index, std::size_t count, const QSizeF& size, int64_t bytes, int64_t scale);
    // The fill of a bar at a fraction of the largest month: darker for smaller months.
    static QColor barColor(double fraction);
    // Whether bar `index` carries a label.
    static bool isLabelled(std::size_t index) { return index % 6 == 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<AgeBucket> buckets_;
};

}  // namespace kestrova
