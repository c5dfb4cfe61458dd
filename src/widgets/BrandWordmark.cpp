/*
 * Draws the product name as two runs set in one heavy font at a fixed point size. The leading run
 * is painted in the primary text colour, and the trailing run follows at once with a horizontal
 * gradient from the brand purple to teal. The size hint measures both runs together, and the
 * minimum equals it, so the widget keeps its measured size. The font is rebuilt when the
 * application font changes.
 */
#include "widgets/BrandWordmark.h"

#include "widgets/BrandMark.h"
#include "widgets/Typography.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace kestrova {

BrandWordmark::BrandWordmark(double pointSize, QWidget* parent) : QWidget(parent), pointSize_(pointSize) {
    setFont(Typography::systemFont(pointSize_, Typography::Weight::heavy));
    setAccessibleName(leadingRun() + trailingRun());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BrandWordmark::leadingRun() {
    return QCoreApplication::translate("BrandWordmark", "Kes");
}

QString BrandWordmark::trailingRun() {
    return QCoreApplication::translate("BrandWordmark", "trova");
}

QSize BrandWordmark::sizeHint() const {
    const QFontMetricsF fm(font());
    const double width = fm.horizontalAdvance(leadingRun() + trailingRun());
    // The extra 2 leaves one pixel before the text, which is drawn from x 1, and one after it.
    return {int(std::ceil(width)) + 2, int(std::ceil(fm.height()))};
}

QSize BrandWordmark::minimumSizeHint() const {
    return sizeHint();
}

void BrandWordmark::changeEvent(QEvent* event) {
    // The font follows the application font, which the theme may change.
    if (event->type() == QEvent::ApplicationFontChange) {
        setFont(Typography::systemFont(pointSize_, Typography::Weight::heavy));
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void BrandWordmark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const QFontMetricsF fm(font());
    // Centres the line box vertically: a height of 30 with a font height of 20 puts the top at 5,
    // and the baseline one ascent below it.
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    const QString lead = leadingRun();
    const QString trail = trailingRun();
    const double leadWidth = fm.horizontalAdvance(lead);
    const double trailWidth = fm.horizontalAdvance(trail);

    p.setPen(Typography::primary(palette()));
    p.drawText(QPointF(1, baseline), lead);

    // The gradient spans only the trailing run, so it starts purple where that run starts and ends
    // teal where it ends, whatever the leading run's width.
    QLinearGradient gradient(QPointF(1 + leadWidth, 0), QPointF(1 + leadWidth + trailWidth, 0));
    gradient.setColorAt(0, BrandMark::topColor());
    gradient.setColorAt(1, BrandMark::bottomColor());
    p.setPen(QPen(QBrush(gradient), 1));
    p.drawText(QPointF(1 + leadWidth, baseline), trail);
}

}  // namespace kestrova
