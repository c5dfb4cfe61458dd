#include "screens/organise/MonitorPanel.h"

#include "screens/organise/MonitorPalette.h"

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

void MonitorPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(MonitorPalette::color(MonitorPalette::Color::cardShell));
    p.setPen(QPen(MonitorPalette::color(MonitorPalette::Color::cardBorder), 1));
    p.drawRoundedRect(r, kRadius, kRadius);
}

}  // namespace kestrova
