/*
 * Lays out, paints and hit-tests the sunburst. requestLayout builds a key from the shown node, the
 * canvas size, the chart centre, the size mode and the bloat key. Its worker lays out slices with
 * a hole and ring width of m/8, fits the rings into the canvas, indexes them by ring, and
 * pre-paints them into layers. paintCanvas only composites a layer made for the current key, then
 * repaints the hovered slice and outlines the selected and hovered ones. Slices too narrow to be
 * stored are rebuilt on demand by sliceOf and leftOutSliceAt, and the last two are cached in
 * leftOut_.
 */
#include "visualisations/SunburstView.h"

#include "state/AppState.h"
#include "state/NodeColors.h"
#include "visualisations/layout/WeightBasis.h"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace kestrova {

namespace {

double inDegrees(double radians) {
    return radians * 180.0 / M_PI;
}

}  // namespace

SunburstView::SunburstView(AppState& app, QWidget* parent) : LayeredCanvas(app, parent) {
    connect(&app_, &AppState::nodesByIDChanged, this, [this] { update(); });
    updateSummary();
}

// The chart's centre is at half the width across and at half the shorter side down, so it hugs the
// top. For an 800 by 600 canvas, m is 600 and the centre is (400, 300).
QPointF SunburstView::chartCenter() const {
    const QSizeF size = canvasRect().size();
    const double m = std::min(size.width(), size.height());
    return QPointF(size.width() / 2, m / 2);
}

// The size mode and the bloat key are appended, so changing either gives a new key and a new run.
QString SunburstView::layoutKey() const {
    return SunburstLayout::key(shownNode(), canvasRect().size(), chartCenter()) + QLatin1Char('-') +
           app_.sizeMode().rawValue() + QLatin1Char('-') + app_.disabledBloatKey();
}

const std::vector<SunburstLayout::Slice>& SunburstView::slices() const {
    // A static empty vector lets a reference be returned before any layout exists.
    static const std::vector<SunburstLayout::Slice> none;
    return layers_ ? layers_->slices : none;
}

void SunburstView::fitRings(std::vector<SunburstLayout::Slice>& slices, double m) {
    // An empty vector leaves deepest at -1, and the three-argument form then returns at once.
    int64_t deepest = -1;
    for (const auto& s : slices) deepest = std::max(deepest, s.depth);
    fitRings(slices, m, deepest);
}

void SunburstView::fitRings(std::vector<SunburstLayout::Slice>& slices, double m, int64_t deepest) {
    // Worked example with m = 400: the hole is 50. With deepest 2, 50 + 3·50 = 200 fits within m/2
    // = 200, so nothing changes. With deepest 5, 50 + 6·50 = 350 does not fit, so each ring
    // becomes (200 − 50)/6 = 25 wide and a depth-0 slice spans 50 to 75.
    const double hole = 0.125 * m;
    const double rings = double(deepest + 1);
    if (deepest < 0 || hole + rings * hole <= m / 2) return;
    const double width = (m / 2 - hole) / rings;
    for (auto& s : slices) {
        s.innerRadius = hole + double(s.depth) * width;
        s.outerRadius = s.innerRadius + width;
    }
}

QPainterPath SunburstView::annulus(const SunburstLayout::Slice& s, QPointF c) {
    QPainterPath path;
    const double span = inDegrees(s.endAngle - s.startAngle);
    // Qt's angles grow counter-clockwise on screen; ours grow with y downwards, hence the signs.
    path.moveTo(c + s.outerRadius * QPointF(std::cos(s.startAngle), std::sin(s.startAngle)));
    // The outer arc sweeps from the start angle to the end angle. After a line inward, the inner
    // arc sweeps back with the opposite sign, which closes a ring segment.
    path.arcTo(QRectF(c.x() - s.outerRadius, c.y() - s.outerRadius, 2 * s.outerRadius, 2 * s.outerRadius),
               -inDegrees(s.startAngle), -span);
    path.lineTo(c + s.innerRadius * QPointF(std::cos(s.endAngle), std::sin(s.endAngle)));
    // With an inner radius of 0, the line runs to the centre and closeSubpath makes a wedge
    // instead.
    if (s.innerRadius > 0)
        path.arcTo(QRectF(c.x() - s.innerRadius, c.y() - s.innerRadius, 2 * s.innerRadius, 2 * s.innerRadius),
                   -inDegrees(s.endAngle), span);
    path.closeSubpath();
    return path;
}

void SunburstView::paintSlice(QPainter& painter, const SunburstLayout::Slice& s, QPointF center, const QColor& c) {
    // The gradient radius is floored at 1 even for a slice whose outer radius is smaller.
    QRadialGradient gradient(center, std::max(s.outerRadius, 1.0));
    gradient.setColorAt(0, c);
    // The edge colour is darkened by 0.3 but keeps the base colour's alpha, so a dimmed layer's
    // opacity carries through the whole gradient.
    gradient.setColorAt(1, VisualizationCanvas::withOpacity(NodeColors::darkened(c, 0.3), c.alphaF()));
    painter.fillPath(annulus(s, center), gradient);
}

double SunburstView::finestSpan(double m, double dpr) {
    // A slice is drawn from half a pixel along its outer edge, and no edge lies beyond m/2 from
    // the centre. A slice under a quarter of a pixel there (half the least that is drawn, so that
    // rounding has no say) is not drawn, nor is anything beneath it.
    return 0.25 / (m / 2 * std::max(dpr, 1e-9));
}

void SunburstView::requestLayout() {
    if (!isVisible()) return;
    const QString key = layoutKey();
    FileNode* shown = shownNode();
    const QPointF center = chartCenter();
    if (!shown) {
        // With no shown node, an empty layers record under the current key is shown, with deepest
        // at -1.
        showWithoutLayout(SunburstLayers{key, {}, -1, {}, center, {}, {}});
        return;
    }
    const QSizeF size = canvasRect().size();
    const double m = std::min(size.width(), size.height());
    const double dpr = devicePixelRatioF();
    const SizeMode mode = app_.sizeMode();
    auto hidden = app_.disabledBloat();
    runLayout(
        key,
        [shown, size, m, dpr, mode, hidden, key, center](const std::atomic<bool>& stop) {
            SunburstLayers out;
            out.key = key;
            out.center = center;
            std::vector<const FileNode*> nodes;
            // The hole and the ring width are both m/8, and the start angle −π/2 points straight
            // up on a y-down screen. nodes is filled in step with the slices, and out.deepest
            // receives the deepest ring, including rings too narrow to be laid out.
            out.slices = SunburstLayout::layout(*shown, center, 0.125 * m, 0.125 * m, 6, -SunburstLayout::twoPi / 4, mode,
                                                hidden, &stop, &nodes, finestSpan(m, dpr), &out.deepest);
            // A stopped run returns before fitting, indexing or painting.
            if (stop.load()) return out;
            fitRings(out.slices, m, out.deepest);
            out.rings = SunburstLayout::rings(out.slices);
            // The lambda paints every wide-enough slice at the opacity it is given.
            paintLayers(out, size, dpr, 0.45, [&](QPainter& painter, double opacity) {
                for (size_t i = 0; i < out.slices.size(); ++i) {
                    const auto& s = out.slices[i];
                    // A slice under half a pixel along its outer edge shows nothing.
                    if ((s.endAngle - s.startAngle) * s.outerRadius * dpr < 0.5 || !nodes[i]) continue;
                    paintSlice(painter, s, center, VisualizationCanvas::withOpacity(NodeColors::leafColor(*nodes[i]), opacity));
                    // The stop flag is read once every 256 slices; returning false abandons the
                    // painting.
                    if ((i & 255) == 0 && stop.load()) return false;
                }
                return true;
            });
            return out;
        });
}

const SunburstLayout::Slice* SunburstView::sliceByID(int64_t id) const {
    if (!layers_) return nullptr;
    // The last hit slice is checked first, so hovering over the same slice again skips the linear
    // scan.
    if (lastHit_ < layers_->slices.size() && layers_->slices[lastHit_].id == id) return &layers_->slices[lastHit_];
    for (const auto& s : layers_->slices)
        if (s.id == id) return &s;
    return nullptr;
}

std::optional<SunburstLayout::Slice> SunburstView::sliceOf(const FileNode& node) const {
    if (const SunburstLayout::Slice* s = sliceByID(node.id())) return *s;
    const FileNode* shown = shownNode();
    if (!layers_ || !shown) return std::nullopt;
    for (const LeftOut& known : leftOut_)
        if (known.key == layers_->key && known.id == node.id()) return known.slice;
    const QSizeF size = canvasRect().size();
    const double m = std::min(size.width(), size.height());
    // The two cache entries are overwritten in turn, so a third lookup replaces the older of the
    // two.
    LeftOut& found = leftOut_[leftOutNext_++ % 2];
    found.key = layers_->key;
    found.id = node.id();
    found.slice = SunburstLayout::sliceOf(*shown, node, 0.125 * m, 0.125 * m, 6, -SunburstLayout::twoPi / 4,
                                          app_.sizeMode(), app_.disabledBloat());
    if (found.slice) {
        std::vector<SunburstLayout::Slice> one{*found.slice};
        // The slice is fitted with the stored layout's deepest ring, so its radii match the rings
        // drawn even though it is fitted alone.
        fitRings(one, m, layers_->deepest);
        found.slice = one.front();
    }
    return found.slice;
}

std::optional<SunburstLayout::Slice> SunburstView::leftOutSliceAt(double dx, double dy) const {
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    const QSizeF size = canvasRect().size();
    const double m = std::min(size.width(), size.height());
    // Nothing lies in the hole or beyond the deepest ring: no need to lay anything out there.
    const double hole = 0.125 * m;
    // This is a dummy slice at the deepest depth. After fitting, its outer radius is the edge of
    // the deepest ring. Unfitted, hole·(deepest+2) equals the hole plus deepest+1 rings of hole
    // width; for example, 50·4 = 200 when deepest is 2.
    std::vector<SunburstLayout::Slice> deepestRing{{0, 0, hole * double(layers_->deepest + 2), 0, 0, layers_->deepest}};
    fitRings(deepestRing, m, layers_->deepest);
    if (layers_->deepest < 0 || r < hole || r > deepestRing.front().outerRadius) return std::nullopt;
    const auto& rings = layers_->rings.rings;
    // The stored slice at the point's angle in the outermost ring inside it, if any.
    const SunburstLayout::Slice* outer = nullptr;
    // Rings are walked outermost first. A ring is skipped if it is empty or if the point does not
    // lie beyond its outer edge. A hit at the ring's middle radius, at the point's angle, gives
    // the deepest stored ancestor.
    for (size_t ring = rings.size(); ring-- > 0 && !outer;) {
        if (rings[ring].slices.empty() || r <= rings[ring].outer) continue;
        const double mid = (rings[ring].inner + rings[ring].outer) / 2;
        if (const auto i = SunburstLayout::hit(layers_->slices, layers_->rings, mid * std::cos(theta), mid * std::sin(theta)))
            outer = &layers_->slices[*i];
    }
    const SizeMode mode = app_.sizeMode();
    const auto hidden = app_.disabledBloat();
    // Down through its rings, as the layout would have laid them out, to the one at r; from the
    // shown folder's own circle round the hole where no stored slice lies inside the point.
    const double start = -SunburstLayout::twoPi / 4;
    const FileNode* node = outer ? app_.node(outer->id) : shownNode();
    if (!node) return std::nullopt;
    // With no stored ancestor, the walk starts from the shown folder as a full circle filling the
    // hole, at depth -1.
    SunburstLayout::Slice at = outer ? *outer : SunburstLayout::Slice{node->id(), 0, hole, start, start + SunburstLayout::twoPi, -1};
    std::vector<const FileNode*> nodes;
    // Each step lays out the children in unfitted geometry and uses a fitted copy for radius
    // tests. The walk ends at a file or at the deepest ring.
    while (node && node->isDirectory() && at.depth < layers_->deepest) {
        const auto children = SunburstLayout::childSlices(*node, at, hole, mode, hidden, &nodes);
        std::vector<SunburstLayout::Slice> fitted = children;
        fitRings(fitted, m, layers_->deepest);
        size_t i = 0;
        while (i < children.size() && !SunburstLayout::contains(fitted[i], fitted[i].innerRadius, theta)) ++i;
        if (i == children.size()) return std::nullopt;
        if (SunburstLayout::contains(fitted[i], r, theta)) return fitted[i];
        // A point short of the matching child's inner edge falls in a gap and hits nothing.
        if (r < fitted[i].innerRadius) return std::nullopt;
        at = children[i];
        node = nodes[i];
    }
    return std::nullopt;
}

std::optional<int64_t> SunburstView::itemAt(const QPointF& p) const {
    // Only a layout made for the current key is on screen; an older one answers nothing.
    if (!showsCurrentLayout()) return std::nullopt;
    const QPointF d = p - layers_->center;
    const auto index = SunburstLayout::hit(layers_->slices, layers_->rings, d.x(), d.y());
    if (!index) {
        // Beneath a folder too narrow for its rings: the slice the whole layout has there.
        const auto leftOut = leftOutSliceAt(d.x(), d.y());
        if (!leftOut || !app_.node(leftOut->id)) return std::nullopt;
        return leftOut->id;
    }
    // The hit is recorded so that sliceByID checks it first.
    lastHit_ = *index;
    const int64_t id = layers_->slices[*index].id;
    if (!app_.node(id)) return std::nullopt;  // not in the index: not clickable
    return id;
}

void SunburstView::updateSummary() {
    // The count passed is the number of stored slices, or 0 before any layout.
    setSummary(QStringLiteral("Sunburst of "), layers_ ? layers_->slices.size() : 0,
               QStringLiteral(" rings, click a slice to drill down"));
}

void SunburstView::paintCanvas(QPainter& painter) {
    // A layout made for an older key is not drawn at all.
    if (!showsCurrentLayout()) return;
    // Slices too narrow to be drawn are not stored: only a layout with none at all is empty.
    if (layers_->deepest < 0) {
        paintEmptyState(painter);
        return;
    }
    const std::optional<int64_t> hovered = hoveredID();
    std::optional<SunburstLayout::Slice> hoveredFound;
    if (hovered) {
        // The hovered slice comes from the stored slices, or is rebuilt through sliceOf when it
        // was too narrow to store.
        if (const SunburstLayout::Slice* s = sliceByID(*hovered)) hoveredFound = *s;
        else if (const FileNode* node = app_.node(*hovered)) hoveredFound = sliceOf(*node);
    }
    const SunburstLayout::Slice* hoveredSlice = hoveredFound ? &*hoveredFound : nullptr;
    // While something is hovered the dimmed layer is drawn, so that the hovered slice, repainted
    // at full strength, stands out.
    drawLayer(painter, hoveredSlice ? layers_->dimmed : layers_->normal);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = layers_->center;
    if (hoveredSlice) {
        if (FileNode* node = app_.node(hoveredSlice->id)) paintSlice(painter, *hoveredSlice, c, NodeColors::leafColor(*node));
    }
    // The selected slice gets an accent outline unless it is also the hovered one, which gets the
    // white outline instead.
    if (const FileNode* selected = app_.selectedNode(); selected && (!hoveredSlice || hoveredSlice->id != selected->id())) {
        if (const auto s = sliceOf(*selected); s && app_.node(s->id)) {
            painter.setPen(QPen(app_.accent().color(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(annulus(*s, c));
        }
    }
    if (hoveredSlice && app_.node(hoveredSlice->id)) {
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(annulus(*hoveredSlice, c));
    }
}

}  // namespace kestrova
