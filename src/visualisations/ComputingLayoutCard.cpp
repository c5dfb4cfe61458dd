/*
 * Builds a translucent card holding an endless progress bar and a label, hidden until setComputing
 * shows it. The constructor installs an event filter on the parent, so a visible card re-centres
 * whenever the parent is resized.
 */
#include "visualisations/ComputingLayoutCard.h"

#include "widgets/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

namespace kestrova {

ComputingLayoutCard::ComputingLayoutCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("computingLayoutCard"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* bar = new QProgressBar(this);
    // A 0..0 range makes the bar an endless busy indicator.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 6);
    auto* label = new QLabel(QStringLiteral("Computing layout…"), this);
    label->setFont(Typography::font(Typography::Style::body));
    layout->addWidget(bar);
    layout->addWidget(label);
    // Sized from its layout now, so centre() has a real size to work with.
    adjustSize();
    hide();
    // The parent must not be null: it is used here and in centre().
    parent->installEventFilter(this);
}

void ComputingLayoutCard::setComputing(bool computing) {
    setVisible(computing);
    if (!computing) return;
    // Re-sized first, since centring uses the card's own width and height.
    adjustSize();
    centre();
    // Lifted above siblings added or raised since it was made.
    raise();
}

void ComputingLayoutCard::centre() {
    move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}

bool ComputingLayoutCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) centre();
    return QWidget::eventFilter(watched, event);
}

void ComputingLayoutCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor plate = palette().color(QPalette::Window);
    // The plate takes the palette's window colour at 86% alpha.
    plate.setAlphaF(0.86f);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace kestrova
