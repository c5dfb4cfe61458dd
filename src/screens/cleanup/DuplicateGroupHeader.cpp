/*
 * Paints a duplicate group's summary as one button: a chevron that turns between 0 and 90 degrees,
 * a first line with the size of one copy and the copy count at the start and the reclaimable bytes
 * at the far end, and a second line with folder names followed by a count of the rest. setTexts
 * stores the five texts and schedules a repaint. setExpanded sets the end angle at once and, when
 * asked and visible, plays a short turn to it. Widths are measured with rounded-up float advances,
 * and a text is elided only when it overflows. The reclaimable text and the more-folders text are
 * each capped at half the line.
 */
#include "screens/cleanup/DuplicateGroupHeader.h"

#include "widgets/Icons.h"
#include "widgets/Typography.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// Pixel spacings: the margin above and below both lines, the chevron's side, the gap after it, the
// gap between the lines, and the gaps between texts on each line.
constexpr int kVerticalMargin = 6;
constexpr int kChevron = 11;
constexpr int kChevronGap = 10;
constexpr int kLineGap = 2;
constexpr int kFirstLineSpacing = 8;
constexpr int kSecondLineSpacing = 5;

// The true third argument asks Typography for its digit variant, as calloutFont(true) does.
QFont sizeFont() { return Typography::font(Typography::Style::headline, Typography::Weight::semibold, true); }
QFont copiesFont() { return Typography::font(Typography::Style::body); }
QFont calloutFont(bool digits = false) {
    return Typography::font(Typography::Style::callout, Typography::Weight::regular, digits);
}

// The width a text takes, rounded up: integer advances can fall short of the drawn text.
int advance(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The text as it fits in `width`, cut with an ellipsis only when it does not.
QString fitted(const QFont& font, const QString& text, int width) {
    if (advance(font, text) <= width) return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

int firstLineHeight() {
    // The first line mixes three fonts, so its height is the tallest of the three.
    return std::max({QFontMetrics(sizeFont()).height(), QFontMetrics(copiesFont()).height(),
                     QFontMetrics(calloutFont()).height()});
}

}  // namespace

DuplicateGroupHeader::DuplicateGroupHeader(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a click leaves no focus ring; the height is fixed to the hint and the
    // width expands.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DuplicateGroupHeader::setTexts(const QString& size, const QString& copies, const QString& reclaimable,
                                    const QString& folders, const QString& moreFolders) {
    size_ = size;
    copies_ = copies;
    reclaimable_ = reclaimable;
    folders_ = folders;
    moreFolders_ = moreFolders;
    // The accessible name joins all five texts; simplified folds the extra space left by an empty
    // moreFolders.
    setAccessibleName(QStringList({size, copies, reclaimable, folders, moreFolders}).join(QLatin1Char(' ')).simplified());
    update();
}

void DuplicateGroupHeader::setExpanded(bool expanded, bool animated) {
    expanded_ = expanded;
    // 0 points the chevron right, 90 points it down.
    const double target = expanded ? 90 : 0;
    // A running turn is stopped first, so a second click starts from the angle drawn at that
    // moment.
    if (turn_) turn_->stop();
    if (animated && isVisible()) {
        // Made on the first turn: a long list builds many headers that never turn.
        if (!turn_) {
            turn_ = new QVariantAnimation(this);
            turn_->setDuration(160);
            turn_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                angle_ = value.toDouble();
                update();
            });
        }
        // The start value is read before angle_ is set to the target below, so the turn begins
        // where the chevron is drawn now.
        turn_->setStartValue(angle_);
        turn_->setEndValue(target);
        turn_->start();
    }
    angle_ = target;  // the end state holds at once; the animation only draws the way there
    update();
}

QSize DuplicateGroupHeader::sizeHint() const {
    // Two margins of 6, both line heights and the gap of 2: a first line of 17 and a callout line
    // of 15 give 46.
    const int height =
        kVerticalMargin + firstLineHeight() + kLineGap + QFontMetrics(calloutFont()).height() + kVerticalMargin;
    // The preferred width leaves 320 pixels for the texts; minimumSizeHint leaves 120.
    return {kLeadingInset + kChevron + kChevronGap + 320 + kTrailingReserve, height};
}

QSize DuplicateGroupHeader::minimumSizeHint() const {
    return {kLeadingInset + kChevron + kChevronGap + 120 + kTrailingReserve, sizeHint().height()};
}

void DuplicateGroupHeader::enterEvent(QEnterEvent* event) {
    // hovered_ drives the hover fill in paintEvent; the base class still gets the event.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DuplicateGroupHeader::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DuplicateGroupHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();

    // A quiet fill under the pointer says the whole line is one button.
    if ((hovered_ && isEnabled()) || isDown()) {
        QColor fill = Typography::primary(pal);
        // The pressed fill is stronger than the hover fill: 8% against 4.5% of the text colour.
        fill.setAlphaF(isDown() ? 0.08f : 0.045f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 6, 6);
    }
    if (hasFocus()) {
        QColor ring = pal.color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // The focus ring sits one pixel inside the hover fill on each side.
        p.drawRoundedRect(QRectF(rect()).adjusted(5, 2, -5, -2), 5, 5);
    }

    const QColor secondary = Typography::secondary(pal);
    const int l1 = firstLineHeight();
    const int l2 = QFontMetrics(calloutFont()).height();
    // Both lines are centred as one block in the widget's height.
    const int top = (height() - (l1 + kLineGap + l2)) / 2;

    // Chevron, turned about its centre.
    p.save();
    // The rotation turns about the chevron's own centre: an 11 pixel chevron at inset 12 turns
    // about x 17.5, on the vertical middle.
    const QPointF centre(kLeadingInset + kChevron / 2.0, height() / 2.0);
    p.translate(centre);
    p.rotate(angle_);
    Icons::symbol(QStringLiteral("chevron.right"), secondary)
        .paint(&p, QRect(-kChevron / 2, -kChevron / 2, kChevron, kChevron));
    p.restore();

    const int left = kLeadingInset + kChevron + kChevronGap;
    const int right = width() - kTrailingReserve;
    // With no room left between the chevron and the reserve, only the chevron is drawn.
    if (right <= left) return;

    // First line: size and copies at the start, the reclaimable bytes at the end.
    const int lineWidth = right - left;
    const QFont reclaimFont = calloutFont(true);
    // The reclaimable text is placed first, right-aligned, and takes at most half the line; the
    // size and the copies share what is left.
    const int reclaimWidth = std::min(advance(reclaimFont, reclaimable_), lineWidth / 2);
    p.setFont(reclaimFont);
    p.setPen(secondary);
    p.drawText(QRect(right - reclaimWidth, top, reclaimWidth, l1), Qt::AlignRight | Qt::AlignVCenter,
               fitted(reclaimFont, reclaimable_, reclaimWidth));

    int x = left;
    const int firstEnd = right - reclaimWidth - kFirstLineSpacing;
    // The size shrinks rather than overrun: with a 300 wide line and a 120 wide reclaimable text,
    // firstEnd is left + 172, so a 90 wide size leaves 74 for the copies.
    const int sizeWidth = std::min(advance(sizeFont(), size_), std::max(0, firstEnd - x));
    p.setFont(sizeFont());
    p.setPen(Typography::primary(pal));
    p.drawText(QRect(x, top, sizeWidth, l1), Qt::AlignLeft | Qt::AlignVCenter, fitted(sizeFont(), size_, sizeWidth));
    x += sizeWidth + kFirstLineSpacing;
    // The copies are drawn only when room is left after the size.
    if (x < firstEnd) {
        p.setFont(copiesFont());
        p.setPen(secondary);
        p.drawText(QRect(x, top, firstEnd - x, l1), Qt::AlignLeft | Qt::AlignVCenter,
                   fitted(copiesFont(), copies_, firstEnd - x));
    }

    // Second line: the folder names, cut where needed, then the count of the others.
    const int y2 = top + l1 + kLineGap;
    const QFont folderFont = calloutFont();
    p.setFont(folderFont);
    p.setPen(secondary);
    // An empty moreFolders takes no room and no gap; otherwise it is capped at half the line.
    const int moreWidth = moreFolders_.isEmpty() ? 0 : std::min(advance(folderFont, moreFolders_), lineWidth / 2);
    const int namesRoom = std::max(0, lineWidth - (moreWidth ? moreWidth + kSecondLineSpacing : 0));
    const QString names = fitted(folderFont, folders_, namesRoom);
    // The drawn width of the possibly elided names sets where the count starts, so the count
    // follows the names directly.
    const int namesWidth = std::min(advance(folderFont, names), namesRoom);
    p.drawText(QRect(left, y2, namesRoom, l2), Qt::AlignLeft | Qt::AlignVCenter, names);
    if (moreWidth) {
        // With no names drawn, the count starts at the left edge without a gap.
        const int mx = left + namesWidth + (names.isEmpty() ? 0 : kSecondLineSpacing);
        p.drawText(QRect(mx, y2, moreWidth, l2), Qt::AlignLeft | Qt::AlignVCenter,
                   fitted(folderFont, moreFolders_, moreWidth));
    }
}

}  // namespace kestrova
