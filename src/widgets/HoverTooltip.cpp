/*
 * Draws the floating name-and-size panel over a canvas. Both present calls go through place(),
 * which builds the two lines, sizes the widget from the two fonts with the text width capped,
 * positions it, pulls it back inside the parent and shows it above its siblings. paintEvent then
 * draws the shadow, the opaque panel, a hairline border and the two lines, eliding each to the
 * width place() allowed. The size line uses sizeMode_, so a present call after setSizeMode prints
 * the new basis.
 */
#include "widgets/HoverTooltip.h"

#include "core/scan/ByteFormatter.h"
#include "core/scan/FileNode.h"
#include "state/DisplayName.h"
#include "widgets/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

// The panel is drawn this far inside the widget on every side, leaving room for the shadow rings,
// which reach 3 points past the panel's sides and 4.5 below it.
constexpr double kOuterPadding = 6;   // clear space around the panel
constexpr double kPadH = 8;
constexpr double kPadV = 5;
constexpr double kLineSpacing = 2;
constexpr double kCornerRadius = 6;
constexpr int kOffset = 12;            // from the pointer to the panel's centre
constexpr double kMaxTextWidth = 360;  // long names are cut rather than covering the canvas

QFont nameFont() { return Typography::font(Typography::Style::caption, Typography::Weight::semibold); }
QFont detailFont() { return Typography::font(Typography::Style::caption2, Typography::Weight::regular, true); }

QString nameOf(const FileNode& node) { return DisplayName::of(node.name()); }

// A given detail replaces the whole second line; otherwise it is the size on `mode`'s basis, with
// the file count appended for a folder.
QString detailOf(const FileNode& node, const std::optional<QString>& detail, SizeMode mode) {
    if (detail) return *detail;
    QString line = QString::fromStdString(ByteFormatter::string(mode.bytes(node), 1));
    if (node.isDirectory())
        line += QStringLiteral(" · ") + QString::fromStdString(ByteFormatter::grouped(node.fileCount())) + QStringLiteral(" files");
    return line;
}

}  // namespace

HoverTooltip::HoverTooltip(QWidget* parent) : QWidget(parent) {
    // The canvas keeps receiving moves and clicks under the panel. The panel stays hidden until
    // the first place().
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("hoverTooltip"));
    hide();
}

QString HoverTooltip::text(const FileNode& node, const std::optional<QString>& detail, SizeMode mode) {
    return nameOf(node) + QLatin1Char('\n') + detailOf(node, detail, mode);
}

void HoverTooltip::present(const FileNode& node, const std::optional<QString>& detail, const QPoint& anchor) {
    place(node, detail, anchor, false);
}

void HoverTooltip::presentAtCorner(const FileNode& node, const std::optional<QString>& detail, const QPoint& topLeft) {
    place(node, detail, topLeft, true);
}

void HoverTooltip::place(const FileNode& node, const std::optional<QString>& detail, const QPoint& at, bool corner) {
    const QString name = nameOf(node);
    const QString line = detailOf(node, detail, sizeMode_);
    // Repaints only when the text changed; a new position alone needs no new text.
    if (name != name_ || line != detail_) {
        name_ = name;
        detail_ = line;
        update();
    }
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF detailMetrics(detailFont());
    // A 200-point name over a 150-point detail gives textWidth 200, so w = ceil(200 + 16 + 12) =
    // 228. A 500-point name is capped at 360 and elided in paintEvent.
    const double textWidth = std::min(kMaxTextWidth, std::max(nameMetrics.horizontalAdvance(name_),
                                                              detailMetrics.horizontalAdvance(detail_)));
    const double w = std::ceil(textWidth + 2 * kPadH + 2 * kOuterPadding);
    // With a 16-point name line and a 14-point detail line, h = ceil(16 + 2 + 14 + 10 + 12) = 54.
    const double h = std::ceil(nameMetrics.height() + kLineSpacing + detailMetrics.height() + 2 * kPadV + 2 * kOuterPadding);

    QRect frame(0, 0, int(w), int(h));
    if (corner) frame.moveTopLeft(at);
    else frame.moveCenter(at + QPoint(kOffset, kOffset));
    if (QWidget* host = parentWidget()) {
        // Kept inside the canvas: an item near the right or bottom edge still shows its panel.
        const QRect bounds = host->rect();
        // Right and bottom are corrected first and left and top last, so a panel larger than the
        // parent ends at the parent's top-left with its far side cut off.
        if (frame.right() > bounds.right()) frame.moveRight(bounds.right());
        if (frame.bottom() > bounds.bottom()) frame.moveBottom(bounds.bottom());
        if (frame.left() < bounds.left()) frame.moveLeft(bounds.left());
        if (frame.top() < bounds.top()) frame.moveTop(bounds.top());
    }
    setGeometry(frame);
    raise();
    show();
}

void HoverTooltip::dismiss() {
    hide();
}

void HoverTooltip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);

    // A panel in the window colour, lifted a little off the canvas. Opaque: tile labels showing
    // through it made both unreadable.
    const QPalette pal = palette();
    // A window colour below half lightness counts as dark. A dark panel is made 35% lighter than
    // the window, a light one 4% lighter.
    const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;
    QColor material = pal.color(QPalette::Window);
    material = dark ? material.lighter(135) : material.lighter(104);
    // Opaque whatever alpha the palette's window colour carries.
    material.setAlphaF(1.0f);
    QPainterPath shape;
    shape.addRoundedRect(panel, kCornerRadius, kCornerRadius);
    // A soft shadow so the panel reads against bright tiles.
    for (int i = 1; i <= 3; ++i) {
        QPainterPath shadow;
        shadow.addRoundedRect(panel.adjusted(-i, -i + 1.5, i, i + 1.5), kCornerRadius + i, kCornerRadius + i);
        p.fillPath(shadow, QColor(0, 0, 0, 18 - 4 * i));
    }
    p.fillPath(shape, material);
    QColor border = Typography::primary(pal);
    border.setAlphaF(0.12f);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-pixel antialiased pen falls on whole pixels.
    p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);

    const QRectF textArea = panel.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    const QFont nf = nameFont();
    const QFont df = detailFont();
    const QFontMetricsF nm(nf);
    const QFontMetricsF dm(df);
    p.setFont(nf);
    p.setPen(Typography::primary(pal));
    // Names elide in the middle so their start and extension both stay. The detail line elides at
    // its end.
    p.drawText(QRectF(textArea.left(), textArea.top(), textArea.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(name_, Qt::ElideMiddle, textArea.width()));
    p.setFont(df);
    p.setPen(Typography::secondary(pal));
    p.drawText(QRectF(textArea.left(), textArea.top() + nm.height() + kLineSpacing, textArea.width(), dm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, dm.elidedText(detail_, Qt::ElideRight, textArea.width()));
}

}  // namespace kestrova
