/*
 * Lays out the shown folder's bubbles on a pool thread and paints them twice into cached images,
 * once at full strength and once dimmed, which paintCanvas then composites with hover and
 * selection outlines. requestLayout snapshots the canvas size, size mode, hidden set and pixel
 * ratio. The worker flattens the nested layout into drawing order, fits a scale, and paints every
 * circle through paintCircles. itemAt and paintCanvas map layout units to canvas points through
 * the same mappedCenter and scale, so hit-testing matches what is drawn. Both act only on a
 * rendering whose key is the current one.
 */
#include "visualisations/BubblesView.h"

#include "state/AppState.h"
#include "state/NodeColors.h"
#include "visualisations/layout/BubblesMetrics.h"
#include "widgets/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace kestrova {

BubblesView::BubblesView(AppState& app, QWidget* parent) : LayeredCanvas(app, parent) {
    updateSummary();
}

// Walks depth-first with an explicit stack, so deep nesting never grows the call stack. Each copy
// drops its children, so every flat entry stands alone. For top-level A and B, where B holds b1
// and b2, the order comes out B, b2, b1, A.
std::vector<BubblesLayout::BubbleNode> BubblesView::flatten(const std::vector<BubblesLayout::BubbleNode>& circles) {
    std::vector<BubblesLayout::BubbleNode> flat;
    std::vector<const BubblesLayout::BubbleNode*> stack;
    for (const auto& c : circles) stack.push_back(&c);
    while (!stack.empty()) {
        const BubblesLayout::BubbleNode* next = stack.back();
        stack.pop_back();
        flat.push_back({next->node, next->bubble, {}});
        for (const auto& c : next->children) stack.push_back(&c);
    }
    return flat;
}

double BubblesView::fitScale(const QRectF& bounds, QSizeF size) {
    // Clamping to 1 keeps a flat or empty bounds from dividing by zero.
    const double bw = std::max(bounds.width(), 1.0), bh = std::max(bounds.height(), 1.0);
    // For bounds of 200 by 100 on a 640 by 480 canvas: min(600/200, 440/100) = 3.
    const double scale = std::min((size.width() - 40) / bw, (size.height() - 40) / bh);
    // A canvas under 40 points across gives a negative scale, and an infinite or NaN one is
    // possible too; both come back as 0.
    return std::isfinite(scale) && scale > 0 ? scale : 0;
}

QPointF BubblesView::mappedCenter(const Rendering& r, const BubblesLayout::Bubble& b) {
    const QPointF middle = r.bounds.center();
    // Moves the bounds' centre onto the canvas centre and scales offsets from it. With the bounds
    // centred at (50,50), a bubble at (60,50), scale 3 and canvas centre (320,240), the result is
    // (350,240).
    return (b.center - middle) * r.scale + r.center;
}

void BubblesView::requestLayout() {
    if (!isVisible()) return;
    const QString key = layoutKey();
    FileNode* shown = shownNode();
    const QSizeF size = canvasRect().size();
    const QPointF center(size.width() / 2, size.height() / 2);
    // The layout radius keeps 30 points clear inside the half of the shorter side.
    const double R = std::min(size.width(), size.height()) * 0.5 - 30;
    // Written as !(R > 20) so that a NaN radius also lands here. A short side of 100 gives R = 20,
    // which stores an empty rendering with scale 0 at once.
    if (!shown || !(R > 20)) {
        showWithoutLayout(Rendering{key, {}, center, 0, QRectF(), {}, {}});
        return;
    }
    const SizeMode mode = app_.sizeMode();
    auto hidden = app_.disabledBloat();
    const double dpr = devicePixelRatioF();
    runLayout(
        key,
        [shown, size, center, R, mode, hidden, key, dpr](const std::atomic<bool>& stop) {
            Rendering out;
            out.key = key;
            out.center = center;
            out.all = flatten(BubblesLayout::layout(*shown, R, 1, mode, hidden, &stop));
            out.bounds = BubblesMetrics::bounds(out.all);
            out.scale = fitScale(out.bounds, size);
            // A stopped run skips the costly painting, and the runner drops its result anyway.
            if (stop.load()) return out;
            paintLayers(out, size, dpr, 0.4, [&out](QPainter& painter, double opacity) {
                paintCircles(painter, out, opacity);
                return true;
            });
            return out;
        });
}

const BubblesLayout::BubbleNode* BubblesView::circleByID(int64_t id) const {
    if (!layers_) return nullptr;
    for (const auto& c : layers_->all)
        if (c.bubble.id == id) return &c;
    return nullptr;
}

std::optional<int64_t> BubblesView::itemAt(const QPointF& p) const {
    // Only a rendering made for the current key is on screen; an older one answers nothing.
    if (!showsCurrentLayout()) return std::nullopt;
    const auto& all = layers_->all;
    // Searched from the end because later entries are drawn on top, so a nested circle answers
    // before the one it sits in.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QPointF d = p - mappedCenter(*layers_, it->bubble);
        if (std::hypot(d.x(), d.y()) <= it->bubble.radius * layers_->scale) return it->bubble.id;
    }
    return std::nullopt;
}

FileNode* BubblesView::nodeForItem(int64_t id) const {
    const auto* c = circleByID(id);
    // The layout keeps const node pointers, but the override must return a mutable one.
    return c ? const_cast<FileNode*>(c->node) : nullptr;
}

void BubblesView::updateSummary() {
    setSummary(QStringLiteral("Bubble map of "), layers_ ? layers_->all.size() : 0,
               QStringLiteral(" bubbles, click a bubble to drill down"));
}

void BubblesView::paintCanvas(QPainter& painter) {
    if (!showsCurrentLayout()) return;
    if (layers_->all.empty()) {
        paintEmptyState(painter);
        return;
    }
    const std::optional<int64_t> hovered = hoveredID();
    const auto& all = layers_->all;
    // all.size() stands for "no hovered circle in this rendering", whether nothing is hovered or
    // the id is absent.
    size_t index = all.size();
    if (hovered)
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].bubble.id == *hovered) {
                index = i;
                break;
            }
    auto circleOf = [&](const BubblesLayout::BubbleNode& c) {
        const QPointF centre = mappedCenter(*layers_, c.bubble);
        const double r = c.bubble.radius * layers_->scale;
        return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    };
    painter.setRenderHint(QPainter::Antialiasing);
    if (index == all.size()) {
        drawLayer(painter, layers_->normal);
    } else {
        // Everything dimmed, then the hovered circle at full strength where nothing drawn after
        // it covers it.
        drawLayer(painter, layers_->dimmed);
        const QRectF box = circleOf(all[index]);
        QPainterPath own;
        own.addEllipse(box);
        // Only circles after the hovered one are drawn over it. The bounding-box test is a cheap
        // check before the path subtraction.
        for (size_t j = index + 1; j < all.size(); ++j) {
            const QRectF other = circleOf(all[j]);
            if (!other.intersects(box)) continue;
            QPainterPath cover;
            cover.addEllipse(other);
            own -= cover;
        }
        painter.save();
        painter.setClipPath(own);
        // Clipped to the uncovered part of the hovered circle, the full-strength image replaces
        // the dimmed one just there.
        drawLayer(painter, layers_->normal);
        painter.restore();
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box);
    }
    if (const FileNode* selected = app_.selectedNode())
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].bubble.id == selected->id() && i != index) {
                painter.setPen(QPen(app_.accent().color(), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(circleOf(all[i]));
                break;
            }
}

void BubblesView::paintCircles(QPainter& painter, const Rendering& rendering, double opacity) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = Typography::systemFont(10);
    for (const auto& c : rendering.all) {
        const QPointF centre = mappedCenter(rendering, c.bubble);
        const double r = c.bubble.radius * rendering.scale;
        // The circle's leaf colour, carrying the layer's opacity in its alpha.
        const QColor colour = VisualizationCanvas::withOpacity(NodeColors::leafColor(*c.node), opacity);
        // Dimming applies to all three stops: the lightened and darkened colours come back opaque.
        QRadialGradient gradient(centre - QPointF(0.35 * r, 0.35 * r), std::max(1.6 * r, 0.01));
        gradient.setColorAt(0, VisualizationCanvas::withOpacity(NodeColors::lightened(colour, 0.16), colour.alphaF()));
        gradient.setColorAt(0.5, colour);
        gradient.setColorAt(1, VisualizationCanvas::withOpacity(NodeColors::darkened(colour, 0.22), colour.alphaF()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
        // Labels go only on circles over 36 points across, so labelWidth gives them at least 28
        // points.
        if (r > 18) {
            painter.setPen(Qt::white);
            painter.setFont(labelFont);
            // Cut short to the circle's width, so that circles drawn later do not cover its ends.
            painter.drawText(QRectF(centre - QPointF(2000, 20), QSizeF(4000, 40)), Qt::AlignCenter,
                             fittedLabel(AppState::displayPath(c.node->name()), labelFont, labelWidth(r)));
        }
    }
}

}  // namespace kestrova
