/*
 * Paints a push button itself instead of using the style: a rounded frame whose fill follows the
 * button's kind and its hover and press state, then an optional symbol and the title centred
 * together. Its size is fixed and built from the control size, padding, icon width and text width.
 * A ring appears only while focus came from the keyboard. Tint and secondary mode only change
 * colours, so they just repaint.
 */
#include "widgets/ActionButton.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrova {

namespace {

// The accent for destructive buttons when no tint is set.
const QColor kDestructiveRed(229, 72, 77);

}  // namespace

ActionButton::ActionButton(const QString& text, const QString& symbolName, Kind kind, ControlSize size, QWidget* parent)
    : QPushButton(text, parent), symbol_(symbolName), kind_(kind), size_(size) {
    // Hover tracking makes Qt repaint on mouse enter and leave, which keeps the underMouse() test
    // in paintEvent current.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Keeps the button from becoming a dialog's default when it gains focus, so Enter does not
    // trigger it.
    setAutoDefault(false);
    const Typography::Style style = size == ControlSize::small ? Typography::Style::callout : Typography::Style::body;
    const Typography::Weight weight =
        kind == Kind::prominent || kind == Kind::destructive ? Typography::Weight::semibold : Typography::Weight::medium;
    setFont(Typography::font(style, weight));
    // Layouts keep the button at exactly sizeHint(), so its width follows its text and symbol.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void ActionButton::setSecondary(bool secondary) {
    secondary_ = secondary;
    update();
}

int ActionButton::controlHeight() const {
    switch (size_) {
    case ControlSize::small: return 22;
    case ControlSize::regular: return 28;
    case ControlSize::large: return 34;
    }
    // Fallback for a size value outside the switch.
    return 28;
}

int ActionButton::horizontalPadding() const {
    if (kind_ == Kind::plain) return 4;
    return size_ == ControlSize::large ? 16 : (size_ == ControlSize::small ? 8 : 12);
}

int ActionButton::iconSize() const {
    return size_ == ControlSize::small ? 12 : (size_ == ControlSize::large ? 16 : 14);
}

// Example: a regular bordered button with a symbol and 60 points of text is 2×12 + 14 + 60 + 7 =
// 105 wide and 28 high. The 7-point gap matches the gap paintEvent uses.
QSize ActionButton::sizeHint() const {
    const QFontMetrics fm(font());
    int width = 2 * horizontalPadding();
    if (!symbol_.isEmpty()) width += iconSize();
    if (!text().isEmpty()) width += fm.horizontalAdvance(text()) + (symbol_.isEmpty() ? 0 : 7);
    return {width, controlHeight()};
}

// Same as sizeHint, so a layout never squeezes the button below its content.
QSize ActionButton::minimumSizeHint() const {
    return sizeHint();
}

void ActionButton::focusInEvent(QFocusEvent* event) {
    // Only focus reached from the keyboard shows a ring; a click leaves the button quiet.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QPushButton::focusInEvent(event);
}

void ActionButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool hovered = enabled && underMouse();
    const bool pressed = enabled && isDown();
    // Dims every later draw, including fill, ring, icon and text.
    if (!enabled) p.setOpacity(0.45);

    const QColor text = Typography::primary(palette());
    const QColor accent = kind_ == Kind::destructive ? (tint_.isValid() ? tint_ : kDestructiveRed)
                                                      : (tint_.isValid() ? tint_ : palette().color(QPalette::Highlight));
    // The half-point inset puts a 1-point pen on pixel centres, so the border is not cut off at
    // the widget edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = size_ == ControlSize::large ? 8 : 6;

    QColor foreground = secondary_ ? Typography::secondary(palette()) : text;
    switch (kind_) {
    case Kind::prominent:
    case Kind::destructive: {
        QColor fill = accent;
        if (pressed) fill = fill.darker(118);
        else if (hovered) fill = fill.lighter(110);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(frame, radius, radius);
        // Filled kinds always draw white content, overriding both the secondary colour and the
        // tint.
        foreground = QColor(Qt::white);
        break;
    }
    case Kind::bordered: {
        QColor fill = text;
        fill.setAlphaF(pressed ? 0.2f : (hovered ? 0.14f : 0.09f));
        QColor edge = text;
        edge.setAlphaF(0.12f);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(frame, radius, radius);
        // On the neutral fill the tint colours the symbol and text instead of the frame.
        if (tint_.isValid()) foreground = tint_;
        break;
    }
    case Kind::plain:
        if (hovered || pressed) {
            QColor fill = text;
            fill.setAlphaF(pressed ? 0.14f : 0.07f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(frame, radius, radius);
        }
        if (tint_.isValid()) foreground = tint_;
        break;
    }

    // hasFocus() is checked as well, so a stale flag cannot draw a ring after focus has moved.
    if (keyboardFocus_ && hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    // Symbol and title, centred together.
    const QFontMetrics fm(font());
    const int icon = symbol_.isEmpty() ? 0 : iconSize();
    const int gap = icon && !this->text().isEmpty() ? 7 : 0;
    const int contentWidth = icon + gap + (this->text().isEmpty() ? 0 : fm.horizontalAdvance(this->text()));
    // Starting x centres the symbol and text as one block. Because the width is fixed at sizeHint,
    // this normally leaves the horizontal padding on each side.
    int x = (width() - contentWidth) / 2;
    if (icon) {
        const QRect iconRect(x, (height() - icon) / 2, icon, icon);
        Icons::symbol(symbol_, foreground).paint(&p, iconRect);
        x += icon + gap;
    }
    if (!this->text().isEmpty()) {
        p.setFont(font());
        p.setPen(foreground);
        // Text wider than the remaining width is elided at the right.
        const QString shown = fm.elidedText(this->text(), Qt::ElideRight, width() - x - horizontalPadding() / 2);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

void ActionButton::setSymbol(const QString& symbolName) {
    if (symbol_ == symbolName) return;
    symbol_ = symbolName;
    // The symbol changes sizeHint's width, so the layout must be told to recompute it.
    updateGeometry();
    update();
}

}  // namespace kestrova
