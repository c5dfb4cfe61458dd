/*
 * Paints the window backdrop as a diagonal gradient from the active palette's shell tint, and
 * repaints whenever AppState reports a palette change.
 */
#include "shell/WindowBackground.h"

#include "state/AppState.h"
#include "state/NodeColors.h"

#include <QLinearGradient>
#include <QPainter>

namespace kestrova {

WindowBackground::WindowBackground(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("WindowBackground"));
    setAutoFillBackground(true);
    connect(&app_, &AppState::paletteChanged, this, qOverload<>(&QWidget::update));
}

void WindowBackground::paintEvent(QPaintEvent*) {
    QColor tint = NodeColors::shellTint(app_.palette());
    // A fully transparent tint paints nothing, leaving only the widget's auto-filled background.
    if (tint.alpha() == 0) return;
    QColor start = tint;
    // Worked: a tint with alpha 0.8 starts the gradient at 0.24 and fades to 0 at the far corner.
    start.setAlphaF(tint.alphaF() * 0.3f);
    QColor end = tint;
    end.setAlpha(0);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    QPainter p(this);
    p.fillRect(rect(), gradient);
}

}  // namespace kestrova
