/*
 * Lays the shown folder's subtree out as rectangles on a pool thread, paints them into a
 * full-strength image and a dimmed one at 0.5, and composites those on the GUI thread. paintRect
 * is the one routine used both by the worker and for the hovered rectangle, so a repainted
 * rectangle matches the cached image. itemAt and paintCanvas act only on a layout made for the
 * current key; the legend is drawn in any case.
 */
#include "visualisations/FlameView.h"

#include "state/AppState.h"
#include "state/NodeColors.h"
#include "widgets/Typography.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kestrova {

FlameView::FlameView(AppState& app, QWidget* parent) : LayeredCanvas(app, parent) {
    updateSummary();
}

const std::vector<FlameLayout::RectSlice>& FlameView::rects() const {
    // A static empty vector lets a reference be returned before any layout is stored.
    static const std::vector<FlameLayout::RectSlice> none;
    return layers_ ? layers_->rects : none;
}

QString FlameView::labelFor(const FlameLayout::RectSlice& slice) {
    // For a 100-point-wide rectangle, the label gets 100 - 2 × 3 = 94 points.
    return fittedLabel(AppState::displayPath(slice.node->name()), Typography::systemFont(9), slice.rect.width() - 2 * kLabelInset);
}

void FlameView::paintRect(QPainter& painter, const FlameLayout::RectSlice& s, double opacity) {
    QPainterPath shape;
    shape.addRoundedRect(s.rect, 2, 2);
    painter.fillPath(shape, VisualizationCanvas::withOpacity(NodeColors::leafColor(*s.node), opacity));
    // The gloss runs from 20% white at the top down to clear at 55% of the height.
    QLinearGradient gloss(QPointF(s.rect.center().x(), s.rect.top()), QPointF(s.rect.center().x(), s.rect.bottom()));
    gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
    gloss.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, gloss);
    if (showsLabel(s.rect)) {
        painter.setPen(Qt::white);
        const QFont font = Typography::systemFont(9);
        painter.setFont(font);
        // Centred on the rectangle and cut short to its width, so that it never runs onto the next.
        const QRectF box(s.rect.center() - QPointF(2000, 20), QSizeF(4000, 40));
        painter.drawText(box, Qt::AlignCenter, labelFor(s));
    }
}

void FlameView::requestLayout() {
    if (!isVisible()) return;
    const QString key = layoutKey();
    FileNode* shown = shownNode();
    if (!shown) {
        // With no shown node, an empty run is stored at once and no work is queued.
        showWithoutLayout(Flames{key, {}, {}, {}});
        return;
    }
    const QSizeF size = canvasRect().size();
    const double dpr = devicePixelRatioF();
    const SizeMode mode = app_.sizeMode();
    auto hidden = app_.disabledBloat();
    runLayout(
        key,
        [shown, size, dpr, mode, hidden, key](const std::atomic<bool>& stop) {
            Flames out;
            out.key = key;
            // The layout spans the whole canvas, and &stop lets it give up once it is superseded.
            out.rects = FlameLayout::layout(*shown, size.width(), size.height(), mode, hidden, &stop);
            if (stop.load()) return out;
            paintLayers(out, size, dpr, 0.5, [&out](QPainter& painter, double opacity) {
                for (const auto& r : out.rects) paintRect(painter, r, opacity);
                return true;
            });
            return out;
        });
}

const FlameLayout::RectSlice* FlameView::rectByID(int64_t id) const {
    if (!layers_) return nullptr;
    for (const auto& r : layers_->rects)
        if (r.node->id() == id) return &r;
    return nullptr;
}

std::optional<int64_t> FlameView::itemAt(const QPointF& p) const {
    // Only a layout made for the current key is on screen; an older one answers nothing.
    if (!showsCurrentLayout()) return std::nullopt;
    const auto& rects = layers_->rects;
    // Searched from the end so that, where rectangles overlap, the one drawn last wins.
    for (auto it = rects.rbegin(); it != rects.rend(); ++it)
        if (it->rect.contains(p)) return it->node->id();
    return std::nullopt;
}

void FlameView::updateSummary() {
    setSummary(QStringLiteral("Flame graph of "), layers_ ? layers_->rects.size() : 0,
               QStringLiteral(" rectangles; width is proportional to size"));
}

void FlameView::paintCanvas(QPainter& painter) {
    // The legend sits at the bottom-left of the whole view, padded 6.
    painter.save();
    painter.setFont(Typography::font(Typography::Style::caption2));
    painter.setPen(Typography::tertiary(inkPalette()));
    // The whole widget, shifted so its corner lines up with the painter's origin at the canvas's
    // top-left.
    const QRectF view = QRectF(rect()).translated(-canvasRect().topLeft());
    painter.drawText(view.adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignBottom, legend());
    painter.restore();

    // The legend is drawn before this check, so it shows even while no current layout is stored.
    if (!showsCurrentLayout()) return;
    if (layers_->rects.empty()) {
        paintEmptyState(painter);
        return;
    }
    const std::optional<int64_t> hovered = hoveredID();
    const FlameLayout::RectSlice* hoveredRect = hovered ? rectByID(*hovered) : nullptr;
    drawLayer(painter, hoveredRect ? layers_->dimmed : layers_->normal);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hoveredRect) {
        // Clear the dimmed fill underneath so the hovered item shows at full strength.
        QPainterPath shape;
        shape.addRoundedRect(hoveredRect->rect, 2, 2);
        painter.fillPath(shape, background());
        paintRect(painter, *hoveredRect, 1.0);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    // Skips the accent outline when the selected rectangle is the hovered one, which already has
    // the white outline.
    if (const FileNode* selected = app_.selectedNode(); selected && (!hoveredRect || hoveredRect->node != selected)) {
        if (const auto* r = rectByID(selected->id())) {
            QPainterPath shape;
            shape.addRoundedRect(r->rect, 2, 2);
            painter.setPen(QPen(app_.accent().color(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        }
    }
}

}  // namespace kestrova
