/*
 * Paints a sidebar row by hand: a selection or hover background, a focus ring, a symbol centred in
 * a fixed slot and an elided title. Selection lives in the button's checked state, which the owner
 * sets through setSelected. Because nextCheckState does nothing, clicks never change it. Symbol
 * and title use color_ when it is valid. Otherwise they use the palette's Highlight when selected,
 * and its secondary and primary text colours when not.
 */
#include "shell/SidebarRow.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QEvent>
#include <QPainter>

namespace kestrova {

namespace {

// Metrics shared by sizeHint and paintEvent: the symbol is kSymbolSize square inside a
// kSymbolFrame-wide slot, and the title starts kGap after that slot.
constexpr int kPadX = 12;
constexpr int kPadY = 6;
constexpr int kSymbolFrame = 22;
constexpr int kSymbolSize = 15;
constexpr int kGap = 8;

}  // namespace

SidebarRow::SidebarRow(const QString& symbolName, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbolName) {
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    // Checkable so that assistive technologies report the current section as selected.
    setCheckable(true);
    setFont(Typography::font(Typography::Style::callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void SidebarRow::setSelected(bool selected) {
    setChecked(selected);
    update();
}

void SidebarRow::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize SidebarRow::sizeHint() const {
    const QFontMetrics fm(font());
    // The height is the taller of text and symbol, plus padding and 2 px. For example, a 16 px
    // font height gives max(16,15)+12+2 = 30.
    const int h = std::max(fm.height(), kSymbolSize) + 2 * kPadY + 2;
    return {2 * kPadX + kSymbolFrame + kGap + fm.horizontalAdvance(text()), h};
}

QSize SidebarRow::minimumSizeHint() const {
    // Keeps 40 px for the title, 24+22+8+40 = 94 px in all; any title that does not fit is elided
    // in paintEvent.
    return {2 * kPadX + kSymbolFrame + kGap + 40, sizeHint().height()};
}

bool SidebarRow::event(QEvent* e) {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QAbstractButton::event(e);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // Uses the Active group's Highlight, so the accent stays the same when the window is inactive.
    const QColor accent = pal.color(QPalette::Active, QPalette::Highlight);
    const bool selected = isChecked();

    if (selected) {
        QColor bg = accent;
        bg.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    } else if (underMouse() || isDown()) {
        QColor bg = Typography::primary(pal);
        // A pressed row gets a stronger wash (9%) than a merely hovered one (5%).
        bg.setAlphaF(isDown() ? 0.09f : 0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    if (hasFocus()) {
        QColor ring = accent;
        ring.setAlphaF(0.7f);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }

    const QColor symbolTint = color_.isValid() ? color_ : selected ? accent : Typography::secondary(pal);
    const QColor titleTint = color_.isValid() ? color_ : selected ? accent : Typography::primary(pal);

    // The symbol's x is 12 + (22-15)/2 = 15, and it is centred vertically in the row.
    const QRect symbolRect(kPadX + (kSymbolFrame - kSymbolSize) / 2, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    Icons::symbol(symbol_, symbolTint).paint(&p, symbolRect);

    // The title starts at 12+22+8 = 42 and ends kPadX before the right edge, and is elided on the
    // right to fit that width.
    const int x = kPadX + kSymbolFrame + kGap;
    const QFontMetrics fm(font());
    p.setFont(font());
    p.setPen(titleTint);
    p.drawText(QRect(x, 0, width() - x - kPadX, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, width() - x - kPadX));
}

}  // namespace kestrova
