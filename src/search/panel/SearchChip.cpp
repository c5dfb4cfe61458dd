/*
 * Draws one small chip in one of four styles, sizing and painting it from the same few style
 * switches. padding, iconWidth and textFont feed sizeHint, and paintEvent places the same pieces
 * in the same order, so the widths measured in one must match what the other draws. applied_ and
 * hovered_ are only set from outside through setApplied and setHovered. The chip itself only
 * reports pointer movement through hoverChanged and never changes hovered_ on its own. Changing
 * applied_ also changes the tooltip and the width, because a filter chip's check mark comes or
 * goes with it.
 */
#include "search/panel/SearchChip.h"

#include "widgets/Icons.h"
#include "widgets/SystemColors.h"
#include "widgets/Typography.h"
#include "widgets/VerbatimText.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kestrova {

namespace {

}  // namespace

SearchChip::SearchChip(const QString& text, const QColor& color, Style style, QWidget* parent)
    : QAbstractButton(parent), color_(color), style_(style) {
    setText(text);
    // Plain chips get the arrow cursor and, below, ignore the mouse entirely, so they never emit
    // clicked or hoverChanged.
    setCursor(style == Style::plain ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // With no focus policy, clicking a chip never moves keyboard focus onto it.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    if (style == Style::plain) setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tooltip depends on style and applied_, so it is set here once and again whenever
    // applied_ changes.
    refreshToolTip();
}

void SearchChip::setApplied(bool applied) {
    // Setting the same value returns at once, so calling it repeatedly with an unchanged state
    // causes no relayout or repaint.
    if (applied_ == applied) return;
    applied_ = applied;
    refreshToolTip();
    // An applied filter chip reserves 13 extra pixels for its check mark, so the layout must ask
    // for sizeHint again.
    updateGeometry();
    update();
}

void SearchChip::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    // Hover changes only the fill colour, never the size, so a repaint is enough.
    hovered_ = hovered;
    update();
}

void SearchChip::refreshToolTip() {
    switch (style_) {
    case Style::removable: setToolTip(tr("Remove this filter")); break;
    case Style::plain: setToolTip({}); break;
    case Style::filter:
        setToolTip(applied_ ? tr("Applied — click to remove")
                            : VerbatimText::forToolTip(QLatin1Char('"') + text() + QLatin1Char('"')));
        break;
    case Style::example: setToolTip(VerbatimText::forToolTip(text())); break;
    }
}

QColor SearchChip::fillColor() const {
    switch (style_) {
    case Style::removable:
    // Example chips ignore color_ and tint the palette's primary text colour instead, so they can
    // be built with an invalid colour.
    case Style::plain: return withAlpha(color_, 0.14);
    case Style::filter: return applied_ ? color_ : withAlpha(color_, hovered_ ? 0.22 : 0.12);
    case Style::example: return withAlpha(Typography::primary(palette()), 0.06);
    }
    return {};
}

QColor SearchChip::textColor() const {
    // White text on the fully filled plate of an applied filter.
    if (style_ == Style::filter && applied_) return Qt::white;
    if (style_ == Style::example) return Typography::primary(palette());
    return color_;
}

QFont SearchChip::textFont() const {
    QFont font = Typography::font(Typography::Style::caption);
    // The Monospace style hint lets font matching fall back to a fixed-width face when no family
    // named "monospace" exists.
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

QMargins SearchChip::padding() const {
    switch (style_) {
    case Style::removable: return {8, 3, 8, 3};
    case Style::plain:
    case Style::filter: return {7, 3, 7, 3};
    case Style::example: return {9, 4, 9, 4};
    }
    return {};
}

// Each value is an icon width plus its gap, matching paintEvent. The removable ✕ is drawn after
// the text, but its 10+5 is reserved here all the same.
int SearchChip::iconWidth() const {
    switch (style_) {
    case Style::removable: return 10 + 5;
    case Style::filter: return applied_ ? 9 + 4 : 0;
    case Style::example: return 10 + 4;
    case Style::plain: return 0;
    }
    return 0;
}

QSize SearchChip::sizeHint() const {
    const QFontMetrics metrics(textFont());
    const QMargins pad = padding();
    // For example, a removable chip whose text advances 40 px is 8 + 15 + 40 + 8 = 71 px wide.
    return {pad.left() + iconWidth() + metrics.horizontalAdvance(text()) + pad.right(),
            pad.top() + metrics.height() + pad.bottom()};
}

QSize SearchChip::minimumSizeHint() const {
    // Returning the full hint lets no layout squeeze the chip below its text.
    return sizeHint();
}

void SearchChip::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    emit hoverChanged(true);
}

void SearchChip::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    emit hoverChanged(false);
}

void SearchChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the stroked border inside the widget's rectangle.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Filter and example chips use fixed corner radii, while the others use half the height, which
    // rounds their ends fully.
    const double radius = style_ == Style::filter ? 6 : style_ == Style::example ? 7 : plate.height() / 2;
    QPainterPath path;
    path.addRoundedRect(plate, radius, radius);
    painter.fillPath(path, fillColor());
    if (style_ == Style::filter) {
        // An applied filter gets a 1 px border in full colour; otherwise a 0.5 px hairline at 35%
        // alpha.
        painter.setPen(QPen(applied_ ? color_ : withAlpha(color_, 0.35), applied_ ? 1.0 : 0.5));
        painter.drawPath(path);
    } else if (style_ == Style::example) {
        painter.setPen(QPen(withAlpha(Typography::primary(palette()), 0.08), 1.0));
        painter.drawPath(path);
    }

    const QMargins pad = padding();
    const QRect inner = rect().marginsRemoved(pad);
    const QColor ink = textColor();
    int x = inner.left();
    if (style_ == Style::filter && applied_) {
        Icons::symbol(QStringLiteral("checkmark"), ink).paint(&painter, QRect(x, inner.center().y() - 4, 9, 9));
        x += 9 + 4;
    } else if (style_ == Style::example) {
        Icons::symbol(QStringLiteral("arrow.right"), Typography::tertiary(palette()))
            .paint(&painter, QRect(x, inner.center().y() - 5, 10, 10));
        x += 10 + 4;
    }
    painter.setFont(textFont());
    painter.setPen(ink);
    // Measured with the same font as sizeHint, so the text fits the width reserved for it; the
    // rectangle gets one pixel beyond that advance.
    const int textWidth = QFontMetrics(textFont()).horizontalAdvance(text());
    painter.drawText(QRect(x, inner.top(), textWidth + 1, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The ✕ sits 5 px after the text, filling the 10+5 that iconWidth reserved.
    if (style_ == Style::removable)
        Icons::symbol(QStringLiteral("xmark.circle.fill"), withAlpha(color_, 0.7))
            .paint(&painter, QRect(x + textWidth + 5, inner.center().y() - 5, 10, 10));
}

}  // namespace kestrova
