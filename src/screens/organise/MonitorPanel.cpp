/*
 * Draws one monitor card as a rounded, outlined plate and gives it a column layout inset 14 points
 * so its content stays inside the corners.
 */
#include "screens/organise/MonitorPanel.h"

#include "screens/organise/FilledShape.h"
#include "screens/organise/MonitorPalette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

namespace {
constexpr double kRadius = 12;
}

MonitorPanel::MonitorPanel(QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(14, 14, 14, 14);
    content_->setSpacing(0);
}

void MonitorPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Passing the dirty rectangle lets FilledShape fill only what a changed label or chart covers
    // instead of redrawing the whole outlined shape.
    FilledShape::paint(p, rect(), event->rect(), kRadius, MonitorPalette::color(MonitorPalette::Color::cardShell),
                       MonitorPalette::color(MonitorPalette::Color::cardBorder));
}

}  // namespace kestrova
