/*
 * Draws named symbols as vector paths on a 24-point grid through Pen, a small helper that binds a
 * painter, a colour, a line width and an erase flag. paint looks a name up in the glyph table
 * first, then tries the "x.circle" and "x.circle.fill" forms built from the marks table, and
 * otherwise strokes a rounded square. Several glyphs punch holes with Clear composition, which
 * leaves transparent pixels on a target with alpha such as render's image. render fits the grid
 * into the shorter side of the image, draws the glyph opaque, and applies the colour's alpha
 * afterwards. Both tables are function-local statics built on first use.
 */
#include "widgets/SymbolGlyphs.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>
#include <numbers>

namespace kestrova {

namespace {

// This is the default line width in grid points; the factor arguments below scale it, so a factor
// of 0.8 gives 1.36.
constexpr double kStroke = 1.7;  // line width on the 24-point grid

double rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

// A point on a circle; angles in degrees, counter-clockwise from three o'clock as QPainter counts.
QPointF onCircle(QPointF centre, double r, double degrees) {
    // The y term is subtracted because screen y grows downward: onCircle({12, 12}, 8, 90) gives
    // (12, 4), straight above the centre.
    return {centre.x() + r * std::cos(rad(degrees)), centre.y() - r * std::sin(rad(degrees))};
}

QRectF circleRect(QPointF centre, double r) {
    // This is the bounding square that QPainterPath's arc calls take for a circle.
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

// Drawing helpers on the 24-point grid. In erase mode everything clears pixels instead of
// painting them, which cuts one shape out of another.
struct Pen {
    // The painter is held by reference, so the copies of a Pen made to flip erase all draw on the
    // same painter.
    QPainter& p;
    QColor color;
    double width = kStroke;
    // Each Pen has its own erase flag, so a copy with erase set cuts holes while the original
    // keeps painting.
    bool erase = false;

    void begin() const {
        // The mode is set on every draw, so after an erasing copy has drawn, the next draw by a
        // normal Pen paints again instead of clearing.
        p.setCompositionMode(erase ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
    }
    void stroke(const QPainterPath& path, double factor = 1.0) const {
        begin();
        // Round caps and joins soften line ends and corners. Width times factor gives thinner
        // details, such as 1.7 × 0.85 = 1.445 for inner lines.
        QPen pen(color, width * factor, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    void fill(const QPainterPath& path) const {
        begin();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
    // Clears the shape and a margin around it, so a badge or an overlapping outline stands apart.
    void cut(const QPainterPath& path, double margin = kStroke) const {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // The pen is centred on the outline, so a width of twice the margin clears margin points
        // beyond the shape on every side; a margin of 1.2 around a circle of radius 4.2 clears out
        // to radius 5.4.
        p.setPen(QPen(Qt::black, margin * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::black);
        p.drawPath(path);
        // This restores the Pen's own mode rather than SourceOver, so an erasing Pen keeps
        // erasing.
        begin();
    }
    void line(double x1, double y1, double x2, double y2, double factor = 1.0) const {
        QPainterPath path({x1, y1});
        path.lineTo(x2, y2);
        stroke(path, factor);
    }
    void poly(std::initializer_list<QPointF> points, bool closed = false, double factor = 1.0) const {
        stroke(polyPath(points, closed), factor);
    }
    void circle(double cx, double cy, double r, double factor = 1.0) const {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        stroke(path, factor);
    }
    void dot(double cx, double cy, double r) const {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        fill(path);
    }
    static QPainterPath polyPath(std::initializer_list<QPointF> points, bool closed) {
        // The first point starts the path and each later point adds a line; an empty list gives an
        // empty path.
        QPainterPath path;
        bool first = true;
        for (const QPointF& pt : points) {
            if (first) path.moveTo(pt);
            else path.lineTo(pt);
            first = false;
        }
        if (closed) path.closeSubpath();
        return path;
    }
    static QPainterPath roundRect(double x1, double y1, double x2, double y2, double r) {
        QPainterPath path;
        // Takes two corners rather than a position and a size, so glyph code reads as grid
        // coordinates.
        path.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)), r, r);
        return path;
    }
    static QPainterPath circlePath(double cx, double cy, double r) {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        return path;
    }
    // An arc with an arrowhead at its end pointing along the direction of travel.
    void arcArrow(QPointF centre, double r, double startDeg, double sweepDeg, double head = 3.2) const {
        QPainterPath arc;
        // arcMoveTo first puts the current point on the arc's start; otherwise arcTo would also
        // draw a line from the path's origin.
        arc.arcMoveTo(circleRect(centre, r), startDeg);
        arc.arcTo(circleRect(centre, r), startDeg, sweepDeg);
        stroke(arc);
        const double end = startDeg + sweepDeg;
        const QPointF tip = onCircle(centre, r, end);
        // Direction of travel at the end, in screen coordinates.
        const double sign = sweepDeg < 0 ? -1 : 1;
        // The tangent of a counter-clockwise walk along (cos θ, -sin θ) is (-sin θ, -cos θ) in
        // screen coordinates, reversed for a negative sweep. For arrow.clockwise the end is -270°,
        // so dir is (1, 0) and the head points right at the top.
        const QPointF dir(-std::sin(rad(end)) * sign, -std::cos(rad(end)) * sign);
        const QPointF normal(-dir.y(), dir.x());
        // Draws an open chevron: its wings sit head points back along dir and head points to
        // either side, and its point is pushed 0.6 past the tip.
        poly({tip - dir * head + normal * head, tip + dir * 0.6, tip - dir * head - normal * head});
    }
};

// A four-pointed sparkle.
QPainterPath star4(double cx, double cy, double r) {
    // Control points only 0.16 of the radius from the centre pull each side inward into a concave
    // curve; for r 8 they sit 1.28 from the centre.
    const double k = r * 0.16;
    QPainterPath path({cx, cy - r});
    path.quadTo(cx + k, cy - k, cx + r, cy);
    path.quadTo(cx + k, cy + k, cx, cy + r);
    path.quadTo(cx - k, cy + k, cx - r, cy);
    path.quadTo(cx - k, cy - k, cx, cy - r);
    path.closeSubpath();
    return path;
}

QPainterPath folderPath() {
    // Starts on the left edge below the tab and goes round clockwise: up, over the tab's slanted
    // step, along the top, down the right side and back along the bottom.
    QPainterPath path({3, 8});
    path.lineTo(3, 6.5);
    path.quadTo(3, 5, 4.5, 5);
    path.lineTo(8.8, 5);
    path.quadTo(9.6, 5, 10.1, 5.6);
    path.lineTo(11.3, 7);
    path.lineTo(19.5, 7);
    path.quadTo(21, 7, 21, 8.5);
    path.lineTo(21, 18);
    path.quadTo(21, 19.5, 19.5, 19.5);
    path.lineTo(4.5, 19.5);
    path.quadTo(3, 19.5, 3, 18);
    path.closeSubpath();
    return path;
}

QPainterPath pagePath() {
    QPainterPath path({6.5, 3});
    path.lineTo(13.5, 3);
    path.lineTo(19, 8.5);
    path.lineTo(19, 19.5);
    path.quadTo(19, 21, 17.5, 21);
    path.lineTo(6.5, 21);
    path.quadTo(5, 21, 5, 19.5);
    path.lineTo(5, 4.5);
    path.quadTo(5, 3, 6.5, 3);
    path.closeSubpath();
    return path;
}

QPainterPath trashCanPath() {
    // Left open at the top, where the lid line covers it; trash.fill closes a copy before filling
    // it.
    QPainterPath path({5.5, 6.5});
    path.lineTo(6.8, 19.3);
    path.quadTo(7, 21, 8.7, 21);
    path.lineTo(15.3, 21);
    path.quadTo(17, 21, 17.2, 19.3);
    path.lineTo(18.5, 6.5);
    return path;
}

QPainterPath hexagonPath() {
    return Pen::polyPath({{12, 2.5}, {20.5, 7}, {20.5, 17}, {12, 21.5}, {3.5, 17}, {3.5, 7}}, true);
}

QPainterPath boltPath() {
    return Pen::polyPath({{13.5, 2}, {4.5, 13.5}, {11.5, 13.5}, {10.5, 22}, {19.5, 10}, {12.5, 10}}, true);
}

QPainterPath sealPath() {
    QPolygonF points;
    // The 24 points at 15° steps alternate between radius 9.8 on even indices and 8.2 on odd ones,
    // which gives the seal twelve points.
    for (int i = 0; i < 24; ++i) points << onCircle({12, 12}, i % 2 ? 8.2 : 9.8, i * 15.0);
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path;
}

// The small marks drawn inside a circle or a seal, on the full grid; scaled down by the caller.
using Mark = std::function<void(const Pen&)>;

// Maps each name to a mark drawing. The keys also decide which "x.circle" and "x.circle.fill"
// names exist.
const QHash<QString, Mark>& marks() {
    static const QHash<QString, Mark> table = {
        {"checkmark", [](const Pen& g) { g.poly({{5, 12.5}, {10, 17.5}, {19, 6.5}}); }},
        {"xmark", [](const Pen& g) { g.line(6, 6, 18, 18); g.line(18, 6, 6, 18); }},
        {"plus", [](const Pen& g) { g.line(12, 5, 12, 19); g.line(5, 12, 19, 12); }},
        {"minus", [](const Pen& g) { g.line(5, 12, 19, 12); }},
        {"info", [](const Pen& g) { g.dot(12, 5.2, g.width * 0.75); g.line(12, 10.5, 12, 19); }},
        {"exclamationmark", [](const Pen& g) { g.line(12, 4.5, 12, 13.5); g.dot(12, 19, g.width * 0.75); }},
        {"questionmark", [](const Pen& g) {
             // A hook that rises from (7.8, 8.5) over the top and ends centred at (12, 14.8),
             // leaving a gap above the dot at 19.8.
             QPainterPath path({7.8, 8.5});
             path.cubicTo(7.8, 5.5, 9.8, 3.8, 12, 3.8);
             path.cubicTo(14.6, 3.8, 16.5, 5.7, 16.5, 8.2);
             path.cubicTo(16.5, 11.2, 12, 11.5, 12, 14.8);
             g.stroke(path);
             g.dot(12, 19.8, g.width * 0.75);
         }},
        {"magnifyingglass", [](const Pen& g) { g.circle(10.5, 10.5, 6.5); g.line(15.3, 15.3, 20, 20, 1.25); }},
        {"f.cursive", [](const Pen& g) {
             // The stem curls down from the upper right, runs slanted and ends in a tail turning
             // left; the crossbar is drawn separately.
             QPainterPath path({17, 5.5});
             path.cubicTo(15.5, 3.8, 12.5, 4.2, 11.8, 7.5);
             path.lineTo(9.8, 17);
             path.cubicTo(9.2, 19.8, 7, 20.2, 5.5, 19);
             g.stroke(path);
             g.line(8, 10.5, 15.5, 10.5);
         }},
    };
    return table;
}

// Draws a mark scaled down about the centre, keeping its lines as heavy as the outline's.
void drawMark(const Pen& g, const QString& mark, double scale = 0.52, QPointF centre = {12, 12}) {
    // A name missing from the table draws nothing.
    const auto it = marks().constFind(mark);
    if (it == marks().constEnd()) return;
    g.p.save();
    // These three steps map grid point (12, 12) to centre and shrink the mark about it. With scale
    // 0.52, the point (19, 6.5) lands at (12 + 7 × 0.52, 12 - 5.5 × 0.52) = (15.64, 9.14).
    g.p.translate(centre);
    g.p.scale(scale, scale);
    g.p.translate(-12, -12);
    Pen inner = g;
    // Divides out the scale so the mark's strokes come out 1.1 times the outline's width after
    // shrinking: 1.7 × 1.1 / 0.52 ≈ 3.6 grid units, about 1.87 on screen. At scale 1.0 a
    // standalone mark is 1.1 times heavier than other glyphs.
    inner.width = (g.width * 1.1) / scale;
    // The copy keeps the erase flag, so an erasing Pen cuts the whole mark out.
    it.value()(inner);
    g.p.restore();
}

// A plus badge in the lower-right corner, cut out of whatever lies below.
void plusBadge(const Pen& g, double cx = 18.5, double cy = 17.5) {
    // Cutting first clears room under the badge: the circle of radius 4.2 with a margin of 1.2
    // empties a radius of 5.4, and then the plus, with arms of 3.2 on each side, is drawn inside
    // it.
    g.cut(Pen::circlePath(cx, cy, 4.2), 1.2);
    g.line(cx, cy - 3.2, cx, cy + 3.2);
    g.line(cx - 3.2, cy, cx + 3.2, cy);
}

void folder(const Pen& g) {
    g.stroke(folderPath());
    // This line runs across the folder just below the tab.
    g.line(3, 9.8, 21, 9.8);
}

void document(const Pen& g) {
    g.stroke(pagePath());
    // Draws the folded corner, from the page's diagonal at (13.5, 3) down and across to (19, 8.5).
    g.poly({{13.5, 3}, {13.5, 8.5}, {19, 8.5}});
}

void trash(const Pen& g) {
    g.line(3.5, 6.5, 20.5, 6.5);
    g.poly({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}});
    g.stroke(trashCanPath());
    // The two slats are 0.85 times as heavy as the outline.
    g.line(10, 10, 10, 17.5, 0.85);
    g.line(14, 10, 14, 17.5, 0.85);
}

void photo(const Pen& g) {
    g.stroke(Pen::roundRect(2.5, 4.5, 21.5, 19.5, 2.5));
    // A mountain line runs across the frame, with the sun as a dot above it.
    g.poly({{2.5, 17}, {8.5, 11.5}, {12.5, 15}, {15.5, 12.5}, {21.5, 17.5}});
    g.dot(16, 8.8, 1.6);
}

void corners(const Pen& g) {
    g.poly({{3, 8}, {3, 3}, {8, 3}});
    g.poly({{16, 3}, {21, 3}, {21, 8}});
    g.poly({{21, 16}, {21, 21}, {16, 21}});
    g.poly({{8, 21}, {3, 21}, {3, 16}});
}

void sidebar(const Pen& g, bool left) {
    g.stroke(Pen::roundRect(2.5, 4.5, 21.5, 19.5, 2.5));
    // The divider at x 9 or 15 splits off a narrow pane. In that pane, three short lines at y 8,
    // 10.5 and 13, running from a to a + 2, stand for its rows.
    const double x = left ? 9 : 15;
    g.line(x, 4.5, x, 19.5);
    const double a = left ? 4.9 : 17.1;
    for (double y : {8.0, 10.5, 13.0}) g.line(a, y, a + 2, y, 0.8);
}

using Glyph = std::function<void(const Pen&)>;

const QHash<QString, Glyph>& glyphs() {
    // Maps each name to a drawing. Plain functions serve glyphs that others reuse, and lambdas
    // serve the rest. This table is looked up before the circled forms, so an entry here wins over
    // a generated name.
    static const QHash<QString, Glyph> table = {
        // Files and folders.
        {"folder", folder},
        {"folder.fill", [](const Pen& g) { g.fill(folderPath()); }},
        {"folder.badge.plus", [](const Pen& g) { folder(g); plusBadge(g); }},
        {"questionmark.folder", [](const Pen& g) {
             folder(g);
             // The mark is drawn at 0.42 and centred at y 14.6, below the grid centre, so it sits
             // in the folder's body under the line at 9.8.
             drawMark(g, "questionmark", 0.42, {12, 14.6});
         }},
        {"doc", document},
        {"doc.fill", [](const Pen& g) {
             g.fill(pagePath());
             // An erasing copy with a thinner pen cuts the fold line out of the filled page, while
             // g itself keeps painting.
             Pen e = g;
             e.erase = true;
             e.width = 1.2;
             e.poly({{13.5, 3}, {13.5, 8.5}, {19, 8.5}});
         }},
        {"doc.richtext", [](const Pen& g) {
             document(g);
             g.line(8.5, 12.5, 15.5, 12.5, 0.85);
             g.line(8.5, 15.5, 15.5, 15.5, 0.85);
             g.line(8.5, 18.5, 12.5, 18.5, 0.85);
         }},
        {"doc.on.doc", [](const Pen& g) {
             g.stroke(Pen::roundRect(8.5, 2.5, 20.5, 17, 2));
             // Cutting the front page's rectangle with a 1-point margin erases the back page where
             // the two overlap, so the back page looks as if it lies behind. The cut must come
             // between the two strokes.
             g.cut(Pen::roundRect(3.5, 7, 15.5, 21.5, 2), 1.0);
             g.stroke(Pen::roundRect(3.5, 7, 15.5, 21.5, 2));
         }},
        {"link", [](const Pen& g) {
             g.p.save();
             g.p.translate(12, 12);
             // Rotated -45° about the centre, so the two horizontal links run from lower left to
             // upper right. Each link has a corner radius of half its 6.4 height, which makes its
             // ends fully round, and the two overlap between -1.5 and 1.5.
             g.p.rotate(-45);
             g.stroke(Pen::roundRect(-9.5, -3.2, 1.5, 3.2, 3.2));
             g.stroke(Pen::roundRect(-1.5, -3.2, 9.5, 3.2, 3.2));
             g.p.restore();
         }},
        {"photo", photo},
        {"photo.badge.magnifyingglass", [](const Pen& g) {
             photo(g);
             // Follows the same badge pattern as plusBadge: it clears a circle of radius 4.6 plus
             // 1.2, then draws a small lens with a handle running to the corner.
             g.cut(Pen::circlePath(17.5, 17.5, 4.6), 1.2);
             g.circle(17, 17, 3);
             g.line(19.2, 19.2, 21.5, 21.5, 1.1);
         }},
        {"film", [](const Pen& g) {
             g.stroke(Pen::roundRect(4, 3, 20, 21, 2));
             g.line(8.5, 3, 8.5, 21);
             g.line(15.5, 3, 15.5, 21);
             // These are the sprocket holes: three short rungs on each side strip.
             for (double y : {8.0, 12.0, 16.0}) {
                 g.line(4, y, 8.5, y, 0.8);
                 g.line(15.5, y, 20, y, 0.8);
             }
         }},
        {"music.note", [](const Pen& g) {
             g.p.save();
             // The note head is an ellipse tilted -20° about its own centre; save and restore keep
             // the tilt off the stem and the flag.
             g.p.translate(8.6, 17.6);
             g.p.rotate(-20);
             QPainterPath head;
             head.addEllipse(QPointF(0, 0), 3.5, 2.7);
             g.fill(head);
             g.p.restore();
             g.line(11.8, 17, 11.8, 3.5);
             QPainterPath flag({11.8, 3.5});
             // The flag curls from the top of the stem down to the right.
             flag.cubicTo(13, 6.5, 18, 6.5, 17.5, 11);
             g.stroke(flag);
         }},
        {"archivebox", [](const Pen& g) {
             g.stroke(Pen::roundRect(2.5, 4, 21.5, 9, 1.2));
             // The box body hangs below the lid from y 9 and is open at the top, where the lid
             // closes it.
             g.poly({{4.5, 9}, {4.5, 20.5}, {19.5, 20.5}, {19.5, 9}});
             g.line(10, 13, 14, 13);
         }},
        {"shippingbox", [](const Pen& g) {
             g.stroke(hexagonPath());
             g.poly({{3.5, 7}, {12, 11.5}, {20.5, 7}});
             g.line(12, 11.5, 12, 21.5);
             // The strap joins the midpoints of two edges: (7.75, 4.75) lies halfway between (3.5,
             // 7) and (12, 2.5), and (16.25, 9.25) lies halfway between (12, 11.5) and (20.5, 7).
             g.line(7.75, 4.75, 16.25, 9.25, 0.85);
         }},
        {"shippingbox.fill", [](const Pen& g) {
             g.fill(hexagonPath());
             // These are the same inner lines as in the outline form, erased from the filled
             // hexagon at 1.2 points.
             Pen e = g;
             e.erase = true;
             e.width = 1.2;
             e.poly({{3.5, 7}, {12, 11.5}, {20.5, 7}});
             e.line(12, 11.5, 12, 21.5);
             e.line(7.75, 4.75, 16.25, 9.25);
         }},
        {"opticaldiscdrive", [](const Pen& g) {
             g.circle(12, 12, 9);
             g.circle(12, 12, 2.4);
             QPainterPath shine;
             shine.arcMoveTo(circleRect({12, 12}, 5.8), 100);
             // Adds a shine on the disc from 100° to 160°, at the upper left, at radius 5.8
             // between the hub and the rim.
             shine.arcTo(circleRect({12, 12}, 5.8), 100, 60);
             g.stroke(shine, 0.8);
         }},
        {"app", [](const Pen& g) { g.stroke(Pen::roundRect(3.5, 3.5, 20.5, 20.5, 5)); }},
        {"app.fill", [](const Pen& g) { g.fill(Pen::roundRect(3.5, 3.5, 20.5, 20.5, 5)); }},
        {"app.dashed", [](const Pen& g) {
             // Drawn directly because stroke has no dashes; begin() comes first so the Pen's
             // composition mode still applies.
             g.begin();
             QPen pen(g.color, g.width, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
             // Dash and gap lengths are in units of the pen width, so at 1.7 the dashes are about
             // 2.7 points long and the gaps about 3.7.
             pen.setDashPattern({1.6, 2.2});
             g.p.setPen(pen);
             g.p.setBrush(Qt::NoBrush);
             g.p.drawPath(Pen::roundRect(3.5, 3.5, 20.5, 20.5, 5));
         }},
        {"macwindow.badge.plus", [](const Pen& g) {
             g.stroke(Pen::roundRect(2.5, 4, 19, 16.5, 2));
             g.line(2.5, 7.8, 19, 7.8);
             plusBadge(g);
         }},

        // Trash.
        {"trash", trash},
        {"trash.fill", [](const Pen& g) {
             // The lid is a thin filled bar from y 5.6 to 7.4, about as thick as the stroked lid
             // of trash at 6.5.
             g.fill(Pen::roundRect(3.5, 5.6, 20.5, 7.4, 0.9));
             g.poly({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}});
             QPainterPath can = trashCanPath();
             // trashCanPath is open at the top; closing this copy lets it fill.
             can.closeSubpath();
             g.fill(can);
             Pen e = g;
             e.erase = true;
             // The slats are erased at 1.4 points, close to the 1.445 of the painted slats in
             // trash.
             e.width = 1.4;
             e.line(10, 10.5, 10, 17.5);
             e.line(14, 10.5, 14, 17.5);
         }},
        {"trash.slash", [](const Pen& g) {
             trash(g);
             QPainterPath slash({3, 3});
             slash.lineTo(21, 21);
             // The slash first cuts a 1.6-point margin through the can, so it stands clear of the
             // lines it crosses.
             g.cut(slash, 1.6);
             g.stroke(slash);
         }},

        // Arrows and navigation.
        {"chevron.right", [](const Pen& g) { g.poly({{9, 4.5}, {16.5, 12}, {9, 19.5}}, false, 1.1); }},
        {"arrow.right", [](const Pen& g) {
             g.line(3.5, 12, 20, 12);
             g.poly({{13.5, 5.5}, {20, 12}, {13.5, 18.5}});
         }},
        {"arrow.clockwise", [](const Pen& g) { g.arcArrow({12, 12.5}, 8, 50, -320); }},
        {"arrow.triangle.2.circlepath", [](const Pen& g) {
             // Two 130° clockwise arcs, one from 165° to 35° and one from -15° to -145°, leave two
             // 50° gaps, one on each side. Each arrowhead points into the gap ahead of it.
             g.arcArrow({12, 12}, 8, 165, -130, 2.8);
             g.arcArrow({12, 12}, 8, -15, -130, 2.8);
         }},
        {"arrow.uturn.backward", [](const Pen& g) {
             QPainterPath path({19.5, 19.5});
             path.lineTo(19.5, 13);
             path.cubicTo(19.5, 10, 17.5, 8.5, 14.5, 8.5);
             path.lineTo(4.5, 8.5);
             g.stroke(path);
             g.poly({{9, 4}, {4.5, 8.5}, {9, 13}});
         }},
        {"arrowshape.turn.up.right", [](const Pen& g) {
             // One closed outline: the head at the right, then the shaft curving down to the tail
             // at (3, 20) and back up.
             QPainterPath path({13.5, 4.5});
             path.lineTo(21, 11.5);
             path.lineTo(13.5, 18.5);
             path.lineTo(13.5, 14.5);
             path.cubicTo(8.5, 14.3, 5.5, 16, 3, 20);
             path.cubicTo(3.5, 12.5, 7, 8.7, 13.5, 8.5);
             path.closeSubpath();
             g.stroke(path);
         }},
        {"arrow.up.forward.app", [](const Pen& g) {
             g.stroke(Pen::roundRect(3.5, 3.5, 20.5, 20.5, 5));
             g.line(9, 15, 15.5, 8.5);
             g.poly({{10, 8.5}, {15.5, 8.5}, {15.5, 14}});
         }},
        {"arrow.up.to.line.compact", [](const Pen& g) {
             g.line(6, 4, 18, 4);
             g.line(12, 20, 12, 8.5);
             g.poly({{7, 13.5}, {12, 8.5}, {17, 13.5}});
         }},
        {"level.up", [](const Pen& g) {
             g.poly({{3.5, 19}, {15, 19}, {15, 5}});
             g.poly({{10, 10}, {15, 5}, {20, 10}});
         }},
        {"sidebar.left", [](const Pen& g) { sidebar(g, true); }},
        {"sidebar.right", [](const Pen& g) { sidebar(g, false); }},

        // Circles, seals and marks.
        {"circle.fill", [](const Pen& g) { g.dot(12, 12, 8.5); }},
        {"checkmark", [](const Pen& g) { drawMark(g, "checkmark", 1.0); }},
        {"xmark", [](const Pen& g) { drawMark(g, "xmark", 1.0); }},
        {"plus", [](const Pen& g) { drawMark(g, "plus", 1.0); }},
        {"checkmark.seal", [](const Pen& g) { g.stroke(sealPath()); drawMark(g, "checkmark", 0.5); }},
        {"checkmark.seal.fill", [](const Pen& g) {
             g.fill(sealPath());
             Pen e = g;
             e.erase = true;
             // The erasing copy makes drawMark cut the check out of the filled seal.
             drawMark(e, "checkmark", 0.5);
         }},
        {"exclamationmark.triangle", [](const Pen& g) {
             g.poly({{12, 3.5}, {21.5, 20}, {2.5, 20}}, true);
             g.line(12, 9.5, 12, 14.5);
             g.dot(12, 17.3, 1.1);
         }},

        // Tools and things.
        {"magnifyingglass", [](const Pen& g) { drawMark(g, "magnifyingglass", 1.0); }},
        {"eye", [](const Pen& g) {
             QPainterPath path({2.5, 12});
             // Two quadratic curves with controls at y 2.5 and 21.5 form a pointed lens. The
             // curves reach only y 7.25 and 16.75, since a quadratic gets halfway to its control.
             path.quadTo(12, 2.5, 21.5, 12);
             path.quadTo(12, 21.5, 2.5, 12);
             path.closeSubpath();
             g.stroke(path);
             g.dot(12, 12, 3.2);
         }},
        {"gearshape", [](const Pen& g) {
             QPolygonF points;
             // Eight teeth, one every 45°. Each tooth adds four points: its root at ±17° on radius
             // 7 and its tip at ±8° on radius 9.5. Straight chords at radius 7 join one tooth to
             // the next.
             for (int tooth = 0; tooth < 8; ++tooth) {
                 const double base = tooth * 45.0;
                 points << onCircle({12, 12}, 7.0, base - 17) << onCircle({12, 12}, 9.5, base - 8)
                        << onCircle({12, 12}, 9.5, base + 8) << onCircle({12, 12}, 7.0, base + 17);
             }
             QPainterPath gear;
             gear.addPolygon(points);
             gear.closeSubpath();
             g.stroke(gear);
             g.circle(12, 12, 3);
         }},
        {"house", [](const Pen& g) {
             g.poly({{2.5, 11.5}, {12, 3.5}, {21.5, 11.5}});
             g.poly({{5.5, 9.5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 9.5}});
             g.poly({{10, 20.5}, {10, 14.5}, {14, 14.5}, {14, 20.5}});
         }},
        {"house.fill", [](const Pen& g) {
             // The body's peak at 4.3 sits just below the roof's peak at 3.5, and the stroked roof
             // is drawn over it.
             g.fill(Pen::polyPath({{5.5, 9.8}, {12, 4.3}, {18.5, 9.8}, {18.5, 20.5}, {5.5, 20.5}}, true));
             g.poly({{2.5, 11.5}, {12, 3.5}, {21.5, 11.5}});
             Pen e = g;
             e.erase = true;
             // The door is erased out of the body rather than drawn on it.
             e.fill(Pen::roundRect(10, 14.5, 14, 21, 0.6));
         }},
        {"desktopcomputer", [](const Pen& g) {
             g.stroke(Pen::roundRect(2.5, 4, 21.5, 16.5, 2));
             g.line(12, 16.5, 12, 20.2);
             g.line(8, 20.5, 16, 20.5);
         }},
        {"calendar", [](const Pen& g) {
             g.stroke(Pen::roundRect(3, 5, 21, 21, 2.5));
             g.line(3, 9.5, 21, 9.5);
             g.line(8, 3, 8, 6.5);
             g.line(16, 3, 16, 6.5);
             // Places a 2 × 3 grid of day dots.
             for (double y : {13.5, 17.0})
                 for (double x : {8.0, 12.0, 16.0}) g.dot(x, y, 1.0);
         }},
        {"clock.arrow.circlepath", [](const Pen& g) {
             // A 320° clockwise arc from 160° to -160° leaves a 40° gap on the left, with the head
             // at its end; the hands meet at the arc's centre.
             g.arcArrow({12.5, 12}, 8.5, 160, -320, 3);
             g.poly({{12.5, 7.5}, {12.5, 12}, {15.5, 14.5}});
         }},
        {"gauge", [](const Pen& g) {
             QPainterPath arc;
             // The dial runs 220° clockwise from 200° to -20°, over the top, leaving the 140°
             // below it open.
             arc.arcMoveTo(circleRect({12, 14}, 9), 200);
             arc.arcTo(circleRect({12, 14}, 9), 200, -220);
             g.stroke(arc);
             g.line(12, 14, 16.5, 9);
             g.dot(12, 14, 1.7);
         }},
        {"cpu", [](const Pen& g) {
             g.stroke(Pen::roundRect(6.5, 6.5, 17.5, 17.5, 2));
             g.stroke(Pen::roundRect(9.8, 9.8, 14.2, 14.2, 0.8), 0.8);
             // Puts three pins on each of the four sides, at 9.5, 12 and 14.5.
             for (double v : {9.5, 12.0, 14.5}) {
                 g.line(v, 3, v, 6.5, 0.8);
                 g.line(v, 17.5, v, 21, 0.8);
                 g.line(3, v, 6.5, v, 0.8);
                 g.line(17.5, v, 21, v, 0.8);
             }
         }},
        {"memorychip", [](const Pen& g) {
             g.stroke(Pen::roundRect(2.5, 6.5, 21.5, 15.5, 1.5));
             // The pins fall at 5.5, 8.1, 10.7, 13.3, 15.9 and 18.5; the bound of 18.6 keeps the
             // last pin even if the repeated sum drifts past 18.5.
             for (double x = 5.5; x <= 18.6; x += 2.6) g.line(x, 15.5, x, 18.5, 0.8);
             for (double x : {5.0, 10.0, 15.0}) g.stroke(Pen::roundRect(x, 9, x + 4, 13, 0.6), 0.8);
         }},
        {"wifi", [](const Pen& g) {
             for (double r : {4.5, 9.0, 13.5}) {
                 QPainterPath arc;
                 // Three arcs from 45° to 135° about (12, 19.5), so each spans the quarter above
                 // the dot; the largest reaches y 6.
                 arc.arcMoveTo(circleRect({12, 19.5}, r), 45);
                 arc.arcTo(circleRect({12, 19.5}, r), 45, 90);
                 g.stroke(arc);
             }
             g.dot(12, 19.5, 1.5);
         }},
        {"bolt", [](const Pen& g) { g.stroke(boltPath()); }},
        {"bolt.fill", [](const Pen& g) { g.fill(boltPath()); }},
        {"camera.fill", [](const Pen& g) {
             // The body is united with the top bump so the fill has one outline.
             g.fill(Pen::roundRect(2.5, 7, 21.5, 19.5, 2.5).united(Pen::roundRect(8, 4.5, 16, 8, 1.2)));
             Pen e = g;
             e.erase = true;
             // Erasing a disc of radius 4.3 and then filling one of 2.7 inside it leaves a clear
             // ring 1.6 points wide round the lens.
             e.dot(12, 13, 4.3);
             g.dot(12, 13, 2.7);
         }},
        {"camera.viewfinder", [](const Pen& g) {
             corners(g);
             g.fill(Pen::roundRect(7, 9.5, 17, 16.5, 1.5).united(Pen::roundRect(10, 8, 14, 10, 0.6)));
             Pen e = g;
             e.erase = true;
             // The lens is a hole cut in the filled camera.
             e.dot(12, 13, 2.2);
         }},
        {"viewfinder", [](const Pen& g) {
             corners(g);
             g.dot(12, 12, 1.2);
         }},
        {"tag", [](const Pen& g) {
             QPainterPath path({3, 4.5});
             path.quadTo(3, 3, 4.5, 3);
             path.lineTo(11.3, 3);
             path.lineTo(21, 12.7);
             path.lineTo(12.7, 21);
             path.lineTo(3, 11.3);
             path.closeSubpath();
             g.stroke(path);
             g.circle(7.8, 7.8, 1.5, 0.9);
         }},
        {"pencil", [](const Pen& g) {
             g.poly({{15.5, 4}, {20, 8.5}, {9, 19.5}, {3.5, 20.5}, {4.5, 15}}, true);
             g.line(13.5, 6, 18, 10.5);
         }},
        {"hammer", [](const Pen& g) {
             g.line(4.5, 20, 12.8, 11.7, 1.5);
             g.p.save();
             g.p.translate(14.6, 9.9);
             // The head is built horizontally about its own centre, with one end rounded, and
             // turned 45° clockwise on screen so it lies across the end of the handle. restore
             // keeps the turn from reaching later drawing.
             g.p.rotate(45);
             QPainterPath head;
             head.moveTo(-7, -2.6);
             head.lineTo(4.5, -2.6);
             head.quadTo(7, -2.6, 7, 0);
             head.quadTo(7, 2.6, 4.5, 2.6);
             head.lineTo(-7, 2.6);
             head.closeSubpath();
             g.stroke(head);
             g.p.restore();
         }},
        {"wrench.and.screwdriver", [](const Pen& g) {
             // The screwdriver: a heavier grip at the lower left, a shaft, and a tip at 1.5.
             g.line(4.5, 19.5, 8, 16, 2.0);
             g.line(8, 16, 17.5, 6.5);
             g.line(17.5, 6.5, 19.5, 4.5, 1.5);
             QPainterPath handle({19.5, 19.5});
             handle.lineTo(10.8, 10.8);
             // The wrench handle is cut 1.8 through the screwdriver before it is stroked at 1.35,
             // so it crosses in front.
             g.cut(handle, 1.8);
             g.stroke(handle, 1.35);
             QPainterPath head;
             head.arcMoveTo(circleRect({8, 8}, 4), 175);
             // The head's ring covers 280° counter-clockwise from 175°, which leaves the jaw open
             // from 95° to 175°. Cutting its full circle first clears the screwdriver beneath it.
             head.arcTo(circleRect({8, 8}, 4), 175, 280);
             g.cut(Pen::circlePath(8, 8, 4), 0.8);
             g.stroke(head);
         }},
        {"paintpalette", [](const Pen& g) {
             QPainterPath path({12, 3});
             path.cubicTo(17.5, 3, 21.5, 6.8, 21.5, 11.5);
             path.cubicTo(21.5, 14.5, 19.5, 16, 17, 16);
             path.lineTo(15.5, 16);
             path.cubicTo(14, 16, 13.3, 17.2, 14, 18.5);
             path.cubicTo(14.8, 20, 13.8, 21, 12, 21);
             path.cubicTo(6.8, 21, 2.5, 17, 2.5, 12);
             path.cubicTo(2.5, 7, 6.8, 3, 12, 3);
             path.closeSubpath();
             g.stroke(path);
             g.dot(7.2, 12.5, 1.5);
             g.dot(8.8, 7.8, 1.5);
             g.dot(13.6, 6.6, 1.5);
             g.dot(17.6, 9.8, 1.5);
         }},
        {"hand.raised", [](const Pen& g) {
             QPainterPath hand = Pen::roundRect(6.2, 10, 18.8, 21.5, 4.5);
             const double fingers[][2] = {{7.8, 6.3}, {10.9, 4.2}, {14.0, 4.7}, {17.1, 7.3}};
             // Each finger is a rounded bar 3 wide, centred at f[0], running from its top at f[1]
             // down to y 14 inside the palm.
             for (const auto& f : fingers) hand = hand.united(Pen::roundRect(f[0] - 1.5, f[1], f[0] + 1.5, 14, 1.5));
             QPainterPath thumb = Pen::roundRect(-1.5, -4.5, 1.5, 1.5, 1.5);
             QTransform t;
             t.translate(6.5, 15.5);
             // The thumb is built upright at the origin, then moved to (6.5, 15.5) and turned
             // -40°, so its top leans out to the left.
             t.rotate(-40);
             // simplified() merges the overlapping pieces into one outline, so the stroke draws no
             // seams inside the hand.
             hand = hand.united(t.map(thumb)).simplified();
             g.stroke(hand, 0.9);
         }},
        {"sparkles", [](const Pen& g) {
             g.fill(star4(10, 13.5, 8));
             g.fill(star4(18.5, 5.5, 3.5));
             g.fill(star4(19.5, 16.5, 2.5));
         }},
        {"moon.stars.fill", [](const Pen& g) {
             // A circle minus an overlapping circle offset up and to the right gives the crescent.
             g.fill(Pen::circlePath(10.5, 13, 8).subtracted(Pen::circlePath(15.5, 8.5, 6.5)));
             g.fill(star4(18.5, 4.5, 2.8));
             g.fill(star4(20.5, 11.5, 2));
         }},
        {"slider.horizontal.3", [](const Pen& g) {
             // Each row holds {y, knob x}.
             const double rows[][2] = {{6.5, 15}, {12, 8}, {17.5, 13.5}};
             for (const auto& r : rows) g.line(3, r[0], 21, r[0]);
             // All tracks are drawn first. Then each knob cuts a 1-point margin out of its track
             // before its ring is stroked, so the track stops short of the knob.
             for (const auto& r : rows) {
                 g.cut(Pen::circlePath(r[1], r[0], 2.2), 1.0);
                 g.circle(r[1], r[0], 2.2);
             }
         }},
        {"ellipsis.curlybraces", [](const Pen& g) {
             for (int side = 0; side < 2; ++side) {
                 // Mirrors x about the centre line for the right brace, so x(3.5) gives 20.5.
                 const auto x = [side](double v) { return side ? 24 - v : v; };
                 QPainterPath brace({x(8), 4});
                 brace.cubicTo(x(5.5), 4, x(5.5), 5, x(5.5), 7.5);
                 brace.lineTo(x(5.5), 9.5);
                 brace.cubicTo(x(5.5), 11, x(4.8), 12, x(3.5), 12);
                 brace.cubicTo(x(4.8), 12, x(5.5), 13, x(5.5), 14.5);
                 brace.lineTo(x(5.5), 16.5);
                 brace.cubicTo(x(5.5), 19, x(5.5), 20, x(8), 20);
                 g.stroke(brace);
             }
             for (double x : {9.0, 12.0, 15.0}) g.dot(x, 12, 1.15);
         }},
        {"chevron.left.forwardslash.chevron.right", [](const Pen& g) {
             g.poly({{7.5, 6.5}, {2.5, 12}, {7.5, 17.5}});
             g.poly({{16.5, 6.5}, {21.5, 12}, {16.5, 17.5}});
             g.line(14, 4.5, 10, 19.5);
         }},

        {"rectangle.on.rectangle.angled", [](const Pen& g) {
             g.p.save();
             g.p.translate(14, 9.5);
             // The back card is tilted -12° about (14, 9.5); the front rectangle is then cut and
             // stroked over it, as in doc.on.doc.
             g.p.rotate(-12);
             g.stroke(Pen::roundRect(-7, -5, 7, 5, 2));
             g.p.restore();
             g.cut(Pen::roundRect(3, 9.5, 17, 20.5, 2), 1.0);
             g.stroke(Pen::roundRect(3, 9.5, 17, 20.5, 2));
         }},

        // Visualisations.
        {"chart.pie", [](const Pen& g) {
             QPainterPath pie({11, 13});
             // Because the path starts at the centre, arcTo adds a line from there to the arc's
             // start at 90°. The result is a pie with the quarter from 0° to 90° missing.
             pie.arcTo(circleRect({11, 13}, 8), 90, 270);
             pie.closeSubpath();
             g.stroke(pie);
             QPainterPath slice({13.2, 10.8});
             // The missing quarter is moved 2.2 up and to the right and filled, so it sits out of
             // the pie as a separate slice.
             slice.arcTo(circleRect({13.2, 10.8}, 7.6), 90, -90);
             slice.closeSubpath();
             g.fill(slice);
         }},
        {"square.grid.3x3", [](const Pen& g) {
             // Cells 5 wide at 3, 9.5 and 16 leave gaps of 1.5 between them.
             for (double y : {3.0, 9.5, 16.0})
                 for (double x : {3.0, 9.5, 16.0}) g.stroke(Pen::roundRect(x, y, x + 5, y + 5, 1.2), 0.8);
         }},
        {"list.bullet.rectangle", [](const Pen& g) {
             g.stroke(Pen::roundRect(2.5, 3.5, 21.5, 20.5, 2.5));
             for (double y : {8.5, 12.0, 15.5}) {
                 g.dot(7, y, 1.1);
                 g.line(10, y, 17.5, y, 0.85);
             }
         }},
        {"list.number", [](const Pen& g) {
             g.begin();
             // Uses a 7-pixel bold font in grid units, like everything else here; each digit is
             // centred in a 6 × 8 box on its row.
             QFont font;
             font.setPixelSize(7);
             font.setBold(true);
             g.p.setFont(font);
             // drawText takes its colour from the pen, so the pen is set plainly here; the begin()
             // call above has already applied the composition mode.
             g.p.setPen(g.color);
             const char* digits[] = {"1", "2", "3"};
             const double ys[] = {6, 12, 18};
             for (int i = 0; i < 3; ++i) {
                 g.p.drawText(QRectF(1.5, ys[i] - 4, 6, 8), Qt::AlignCenter, QString::fromLatin1(digits[i]));
                 g.line(10, ys[i], 21, ys[i]);
             }
         }},
        {"circle.hexagongrid", [](const Pen& g) {
             g.circle(12, 12, 9.5);
             g.dot(12, 12, 1.6);
             for (int i = 0; i < 6; ++i) {
                 // Places six dots at 30°, 90° and so on, 4.8 from the centre dot.
                 const QPointF c = onCircle({12, 12}, 4.8, i * 60.0 + 30);
                 g.dot(c.x(), c.y(), 1.6);
             }
         }},
        {"flame", [](const Pen& g) {
             QPainterPath outer({12, 2});
             outer.cubicTo(12.5, 6, 19, 9, 19, 15);
             outer.cubicTo(19, 19, 16, 22, 12, 22);
             outer.cubicTo(8, 22, 5, 19, 5, 15);
             outer.cubicTo(5, 11.5, 7.5, 9.5, 8.5, 7);
             outer.cubicTo(9.5, 9, 10, 10, 11, 10.5);
             outer.cubicTo(11.5, 7.5, 11, 4.5, 12, 2);
             outer.closeSubpath();
             g.stroke(outer);
             QPainterPath inner({12, 13.5});
             inner.cubicTo(13.8, 15.2, 15, 16.6, 15, 18);
             inner.cubicTo(15, 19.8, 13.6, 20.8, 12, 20.8);
             inner.cubicTo(10.4, 20.8, 9, 19.8, 9, 18);
             inner.cubicTo(9, 16.6, 10.2, 15.2, 12, 13.5);
             inner.closeSubpath();
             g.stroke(inner, 0.8);
         }},
        {"bubble.left.and.bubble.right", [](const Pen& g) {
             QPainterPath back = Pen::roundRect(9, 8.5, 21.5, 17.5, 3.5)
                                     .united(Pen::polyPath({{15.5, 17}, {20, 21}, {18.5, 16}}, true));
             QPainterPath front = Pen::roundRect(2.5, 3.5, 15, 12.5, 3.5)
                                      .united(Pen::polyPath({{4, 12}, {3.5, 16}, {8.5, 12}}, true));
             // The back bubble is drawn whole. The front bubble is cut 1 point into it before
             // being stroked, so it overlaps in front. simplified() joins each tail to its body.
             g.stroke(back.simplified());
             g.cut(front, 1.0);
             g.stroke(front.simplified());
         }},
        {"point.3.connected.trianglepath.dotted", [](const Pen& g) {
             const QPointF nodes[] = {{12, 4.5}, {4.5, 18.5}, {19.5, 18.5}};
             g.begin();
             QPen dotted(g.color, g.width * 0.9, Qt::CustomDashLine, Qt::RoundCap);
             // A near-zero dash with a round cap becomes a dot every 2 pen widths.
             dotted.setDashPattern({0.05, 2.0});
             g.p.setPen(dotted);
             for (int i = 0; i < 3; ++i) {
                 const QPointF a = nodes[i];
                 const QPointF b = nodes[(i + 1) % 3];
                 // This is the unit vector along the edge. Starting 4 in from each node keeps the
                 // dots off the node circles of radius 2.5.
                 const QPointF d = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
                 g.p.drawLine(a + d * 4, b - d * 4);
             }
             for (const QPointF& n : nodes) g.circle(n.x(), n.y(), 2.5);
         }},
    };
    return table;
}

// "x.circle" and "x.circle.fill" for any mark x.
bool paintCircled(const Pen& g, const QString& name) {
    static const QString circleFill = QStringLiteral(".circle.fill");
    static const QString circle = QStringLiteral(".circle");
    if (name.endsWith(circleFill)) {
        // chopped drops the suffix, so "xmark.circle.fill" gives "xmark"; if what remains is not a
        // mark, the function returns false.
        const QString mark = name.chopped(circleFill.size());
        if (!marks().contains(mark)) return false;
        // Draws a filled disc with the mark erased out of it at drawMark's default scale.
        g.dot(12, 12, 9.5);
        Pen e = g;
        e.erase = true;
        drawMark(e, mark);
        return true;
    }
    if (name.endsWith(circle)) {
        const QString mark = name.chopped(circle.size());
        if (!marks().contains(mark)) return false;
        // Draws a circle outline at radius 9 with the mark painted inside at the default scale.
        g.circle(12, 12, 9);
        drawMark(g, mark);
        return true;
    }
    return false;
}

}  // namespace

// Follows the same lookup as paint, so it is true exactly when paint would not fall back to the
// placeholder square.
bool SymbolGlyphs::has(const QString& name) {
    if (glyphs().contains(name)) return true;
    for (const QString& suffix : {QStringLiteral(".circle.fill"), QStringLiteral(".circle")})
        if (name.endsWith(suffix) && marks().contains(name.chopped(suffix.size()))) return true;
    return false;
}

QStringList SymbolGlyphs::names() {
    // Takes every glyph key plus both circled forms of each mark, then sorts them, because QHash
    // keys come in no fixed order.
    QStringList all = glyphs().keys();
    for (const QString& mark : marks().keys()) all << mark + QStringLiteral(".circle") << mark + QStringLiteral(".circle.fill");
    all.removeDuplicates();
    all.sort();
    return all;
}

void SymbolGlyphs::paint(QPainter& painter, const QString& name, const QColor& color) {
    // save and restore undo the composition, pen, brush, font and transform changes that glyphs
    // make, so the caller's painter state is restored.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Aggregate initialisation leaves the width at kStroke and erase off. Drawing uses the
    // painter's current coordinates, one unit per grid point, so the caller does the scaling.
    const Pen g{painter, color};
    if (const auto it = glyphs().constFind(name); it != glyphs().constEnd()) {
        it.value()(g);
    } else if (!paintCircled(g, name)) {
        // An unknown symbol still keeps its place in a button or a row.
        g.stroke(Pen::roundRect(5, 5, 19, 19, 4));
    }
    painter.restore();
}

QImage SymbolGlyphs::render(const QString& name, const QColor& color, const QSize& pixelSize) {
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty size returns the transparent image at once, before any scaling by a zero side.
    if (pixelSize.isEmpty()) return image;
    // Drawn opaque, then faded as a whole: overlapping strokes of a translucent colour would
    // otherwise show darker where they cross.
    QColor opaque = color;
    opaque.setAlpha(255);
    {
        // The scope ends this painter before the image is read below.
        QPainter painter(&image);
        // The grid fits the shorter side and is centred on the longer one: 48 × 32 gives a side of
        // 32, a shift of 8 pixels to the right and a scale of 32/24 ≈ 1.33.
        const double side = std::min(pixelSize.width(), pixelSize.height());
        painter.translate((pixelSize.width() - side) / 2.0, (pixelSize.height() - side) / 2.0);
        painter.scale(side / 24.0, side / 24.0);
        paint(painter, name, opaque);
    }
    // A fully opaque colour needs no second pass.
    if (color.alpha() == 255) return image;
    QImage faded(pixelSize, QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    // The whole glyph is faded by the colour's alpha; an alpha of 128 gives about 0.5.
    painter.setOpacity(color.alphaF());
    painter.drawImage(0, 0, image);
    return faded;
}

}  // namespace kestrova
