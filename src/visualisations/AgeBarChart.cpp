#include "visualisations/AgeBarChart.h"

#include "widgets/Typography.h"
#include "state/NodeColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrova {

namespace {

int64_t scaleOf(const std::vector<AgeBucket>& buckets) {
    int64_t scale = 1;
    for (const AgeBucket& b : buckets) scale = std::max(scale, b.bytes);
    return scale;
}

}  // namespace

AgeBarChart::AgeBarChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ageBarChart"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AgeBarChart::setBuckets(std::vector<AgeBucket> buckets) {
    buckets_ = std::move(buckets);
    update();
}

QRectF AgeBarChart::barRect(std::size_t index, std::size_t count, const QSizeF& size, int64_t bytes, int64_t scale) {
    const double width = std::max(size.width() / double(count) - 3, 0.0);
    const double fraction = double(bytes) / double(std::max<int64_t>(scale, 1));
    const double height = std::max(fraction * size.height() * 0.9, 1.0);
    return {double(index) * (width + 3), size.height() - height, width, height};
}

QColor AgeBarChart::barColor(double fraction) {
    return QColor::fromHsvF(0.55f, 0.45f, float(std::clamp(fraction, 0.0, 1.0)));
}

void AgeBarChart::paintEvent(QPaintEvent*) {
    if (buckets_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(this->size());
    const int64_t scale = scaleOf(buckets_);
    p.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        const QRectF bar = barRect(i, buckets_.size(), size, buckets_[i].bytes, scale);
        p.setBrush(barColor(double(buckets_[i].bytes) / double(scale)));
        p.drawRoundedRect(bar, 1, 1);
    }
    const QFont font = Typography::systemFont(8);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    // The labels lie over the lower part of the bars, dark and bright ones alike, and over the
    // wash between them: each sits on a small plate of the wash, in a colour that reads on it.
    QColor plate = NodeColors::canvasWash();
    plate.setAlphaF(0.8f);
    const QColor ink = Typography::secondary(palette());
    for (std::size_t i = 0; i < buckets_.size(); i += 6) {
        const QRectF bar = barRect(i, buckets_.size(), size, buckets_[i].bytes, scale);
        // Centred under its bar, but kept inside the chart: the first and last bars lie at the edges.
        const double width = metrics.horizontalAdvance(buckets_[i].key) + 6;
        const double left = std::clamp(bar.center().x() - width / 2, 0.0, std::max(0.0, size.width() - width));
        const QRectF box(left, size.height() - 14 - 6, width, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        p.drawRoundedRect(box, 3, 3);
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, buckets_[i].key);
    }
}

}  // namespace kestrova
