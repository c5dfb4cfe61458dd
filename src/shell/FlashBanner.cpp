/*
 * Shows a dismissable message as a capsule that is a button, with a status mark, a wrapping label
 * and a cross placed by hand. setText and setFailure both end in fitContent, which recomputes
 * sizeHint from the text, resizes the banner and places the three parts. resizeEvent places the
 * parts again on any other resize. A click anywhere calls the dismiss callback, if one was given.
 */
#include "shell/FlashBanner.h"

#include "widgets/SymbolView.h"
#include "widgets/SystemColors.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <algorithm>

namespace kestrova {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 9;
constexpr int kSpacing = 8;
constexpr int kCheck = 16;
constexpr int kCross = 10;
// Long messages wrap rather than stretching across the window.
constexpr int kMaxTextWidth = 520;

// Also restored by setFailure(false), so the success mark always has this colour.
const QColor kGreen(48, 209, 88);

}  // namespace

FlashBanner::FlashBanner(const QString& text, std::function<void()> dismiss, QWidget* parent)
    : QAbstractButton(parent), dismiss_(std::move(dismiss)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Fixed policy: layouts give the banner exactly its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    check_ = new SymbolView(QStringLiteral("checkmark.circle.fill"), kCheck, TextLabel::Tone::primary, this);
    check_->setColor(kGreen);
    text_ = new TextLabel(QString(), Typography::font(Typography::Style::callout, Typography::Weight::medium),
                          TextLabel::Tone::primary, this);
    text_->setWordWrap(true);
    // The default for a confirmation; setFailure lifts the limit for a failure.
    text_->setMaximumLines(2);
    text_->setObjectName(QStringLiteral("message"));
    cross_ = new SymbolView(QStringLiteral("xmark"), kCross, TextLabel::Tone::secondary, this);
    // The parts only show; the banner as a whole takes every click, the cross included.
    for (QWidget* part : {static_cast<QWidget*>(check_), static_cast<QWidget*>(text_), static_cast<QWidget*>(cross_)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);

    connect(this, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    // Must come after the parts exist, because setText sizes and places them.
    setText(text);
}

void FlashBanner::setFailure(bool failure) {
    failure_ = failure;
    check_->setSymbol(failure ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("checkmark.circle.fill"));
    check_->setColor(failure ? SystemColors::red(palette()) : kGreen);
    // A failure is read to its end, where its reason stands: it wraps onto as many lines as it
    // needs. A confirmation keeps to two.
    text_->setMaximumLines(failure ? 0 : 2);
    fitContent();
}

void FlashBanner::fitContent() {
    // Tells an enclosing layout that the hint changed, before the banner resizes itself to it.
    updateGeometry();
    resize(sizeHint());
    layoutContent();
}

void FlashBanner::setText(const QString& text) {
    QAbstractButton::setText(text);
    text_->setText(text);
    setAccessibleName(text);
    fitContent();
}

// Worked example: the widest line measures 300 and the window limits the banner to 400. Then room
// is 400 − (28 + 16 + 10 + 16) = 330, and the result is min(301, 520, 330) = 301.
int FlashBanner::textWidth() const {
    const QFontMetrics fm(text_->font());
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    // Within the width the window leaves the banner, so that the lines wrap there rather than
    // being cut off at the window's edge.
    const int room = maximumWidth() - (2 * kPadX + kCheck + kCross + 2 * kSpacing);
    // The extra pixel guards against rounding forcing a wrap on the widest line; the floor of 1
    // keeps the width positive when room is small or negative.
    return std::max(1, std::min({widest + 1, kMaxTextWidth, room}));
}


// The width is 70 pixels of padding, marks and spacing plus the text width. The height is the
// tallest of the mark, text and cross plus 18. For example, text 18 high gives 36.
QSize FlashBanner::sizeHint() const {
    const int w = textWidth();
    const int textHeight = text_->heightForWidth(w);
    const int h = std::max({kCheck, textHeight, kCross}) + 2 * kPadY;
    return {2 * kPadX + kCheck + kSpacing + w + kSpacing + kCross, h};
}

// Equal to sizeHint, so a layout never squeezes the banner below its content.
QSize FlashBanner::minimumSizeHint() const {
    return sizeHint();
}

void FlashBanner::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutContent();
}

void FlashBanner::layoutContent() {
    // The text takes what the actual width leaves after padding, marks and spacing, never less
    // than 0.
    const int w = std::max(0, width() - 2 * kPadX - kCheck - kCross - 2 * kSpacing);
    // Capped to the inner height so the label never spills past the capsule's padding.
    const int textHeight = std::min(text_->heightForWidth(w), height() - 2 * kPadY);
    const int cy = height() / 2;
    check_->move(kPadX, cy - kCheck / 2);
    text_->setGeometry(kPadX + kCheck + kSpacing, cy - textHeight / 2, w, textHeight);
    cross_->move(width() - kPadX - kCross, cy - kCross / 2);
}

void FlashBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor window = pal.color(QPalette::Window);
    // Lightness below 128 counts as a dark theme; the fill is then lightened more to stand apart
    // from the window.
    const bool dark = window.lightness() < 128;
    QColor material = dark ? window.lighter(135) : window.lighter(104);
    material.setAlphaF(0.97f);
    QColor edge = pal.color(QPalette::WindowText);
    edge.setAlphaF(dark ? 0.16f : 0.12f);
    // The half-pixel inset makes the 1-pixel edge fall on whole pixels.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the shorter side gives fully round ends, a capsule at any size.
    const double radius = std::min(capsule.height(), capsule.width()) / 2;
    p.setPen(QPen(edge, 1));
    p.setBrush(material);
    p.drawRoundedRect(capsule, radius, radius);
}

}  // namespace kestrova
