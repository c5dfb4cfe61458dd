/*
 * Draws the mind map on a LayeredCanvas. requestLayout copies everything the layout needs and
 * hands runLayout a job that builds the bands and their per-level index with MindMapLayout and
 * paints all bands into the normal and dimmed images through paintLayers. paintCanvas then only
 * composites one of those images and paints the selected and hovered bands live on top. itemAt
 * hit-tests against the stored levels relative to the stored centre and remembers the index it
 * found in lastHit_, which bandByID tries before scanning. updateSummary reports the number of
 * stored bands.
 */
#include "visualisations/MindMapView.h"

#include "state/AppState.h"
#include "state/NodeColors.h"
#include "widgets/Typography.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestrova {

namespace {

// Qt's arc and rotate calls take degrees, while the layout works in radians.
double degrees(double radians) {
    return radians * 180.0 / M_PI;
}

// Qt's y axis points down, so a growing angle turns clockwise on screen.
QPointF polar(QPointF centre, double r, double angle) {
    return centre + r * QPointF(std::cos(angle), std::sin(angle));
}

}  // namespace

MindMapView::MindMapView(AppState& app, QWidget* parent) : LayeredCanvas(app, parent) {
    // Reports 0 bands until the first layout is stored.
    updateSummary();
}

QPointF MindMapView::centre() const {
    // Depends on the current canvas height; requestLayout stores the value in the layers, so hits
    // and live bands use the centre the images were painted with, even after a resize.
    return QPointF(40, canvasRect().height() / 2);
}

const std::vector<MindMapLayout::Band>& MindMapView::bands() const {
    // A static empty vector lets a reference be returned when no layout is stored.
    static const std::vector<MindMapLayout::Band> none;
    return layers_ ? layers_->bands : none;
}

double MindMapView::spokeWidth(const MindMapLayout::Band& b) {
    // The share of the siblings' weight alone would make a big child of a narrow folder a slab
    // many times wider than its own wedge, covering its neighbours: the wedge's width halfway out
    // bounds it.
    return std::max(1.0, 0.9 * std::min(b.outer * b.weight, b.arcLength() * (b.inner + b.outer) / 2));
}

double MindMapView::labelWidth(const MindMapLayout::Band& b) {
    // Example: an arc of 0.2 radians between radii 100 and 200 gives 0.2 × 150 − 4 = 26.
    return b.arcLength() * (b.inner + b.outer) / 2 - 4;
}

void MindMapView::paintBand(QPainter& painter, const MindMapLayout::Band& b, QPointF c, const QColor& colour,
                            const QColor& labelColour, bool hovered, bool selected) {
    // Without a brush the arc path below is stroked but not filled.
    painter.setBrush(Qt::NoBrush);
    // A band without children is a radial line along its mid angle; flat caps keep it from
    // reaching past its inner and outer radius.
    if (!b.hasChildren) {
        QPen pen(colour, spokeWidth(b));
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(polar(c, b.inner, b.mid()), polar(c, b.outer, b.mid()));
    } else {
        QPainterPath arc;
        arc.moveTo(polar(c, b.outer, b.start));
        // Qt counts arc angles counter-clockwise in degrees, while polar turns clockwise on
        // screen, so start and sweep are negated to follow polar; the moveTo matches the arc's
        // start, so no joining line is drawn.
        arc.arcTo(QRectF(c.x() - b.outer, c.y() - b.outer, 2 * b.outer, 2 * b.outer), -degrees(b.start),
                  -degrees(b.arcLength()));
        if (hovered) {
            // A wider translucent white stroke beneath the coloured one makes a halo round the
            // hovered arc.
            painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.55f), 7));
            painter.drawPath(arc);
        }
        // Stroke widths: 5 when hovered, 4 when selected, 3 otherwise.
        painter.setPen(QPen(colour, hovered ? 5 : selected ? 4 : 3));
        painter.drawPath(arc);
    }
    if (showsLabel(b)) {
        painter.save();
        // The origin moves to the band's middle and turns 90° past its mid angle, so the text runs
        // along the arc's tangent.
        painter.translate(polar(c, (b.inner + b.outer) / 2, b.mid()));
        painter.rotate(degrees(b.mid()) + 90);
        painter.setPen(labelColour);
        const QFont font = Typography::systemFont(9);
        painter.setFont(font);
        // A wide rect centred on the origin lets AlignCenter centre the text on the band's point;
        // fittedLabel keeps it within labelWidth.
        painter.drawText(QRectF(-2000, -20, 4000, 40), Qt::AlignCenter,
                         fittedLabel(AppState::displayPath(b.node->name()), font, labelWidth(b)));
        painter.restore();
    }
}

void MindMapView::requestLayout() {
    if (!isVisible()) return;
    // The key tags the result, so a layout made for an older key is recognised as stale later.
    const QString key = layoutKey();
    FileNode* shown = shownNode();
    const QPointF c = centre();
    if (!shown) {
        // Without a shown node an empty layout is stored straight away, with no background job.
        showWithoutLayout(MindMapLayers{key, {}, {}, c, {}, {}});
        return;
    }
    const QSizeF size = canvasRect().size();
    const double dpr = devicePixelRatioF();
    const SizeMode mode = app_.sizeMode();
    // Every input is copied here on the GUI thread and captured by value, so the job reads neither
    // AppState nor the widget.
    auto hidden = app_.disabledBloat();
    // The label colour is taken from this view's ink palette now, because the job paints labels
    // off the widget.
    QColor label = inkPalette().color(QPalette::WindowText);
    label.setAlphaF(0.85f);
    // No progress card: the axis alone shows until the bands arrive.
    runLayout(
        key,
        [shown, size, dpr, mode, hidden, key, c, label](const std::atomic<bool>& stop) {
            MindMapLayers out;
            out.key = key;
            out.centre = c;
            // A band under half a pixel along its outer edge shows nothing (see below), and nor
            // does any band beneath a folder that narrow even at the outermost level.
            out.bands = MindMapLayout::bands(*shown, mode, hidden, &stop, 0.5 / dpr);
            // A stop request returns the bands found so far, without levels or painted images.
            if (stop.load()) return out;
            out.levels = MindMapLayout::levels(out.bands);
            paintLayers(out, size, dpr, 0.4, [&](QPainter& painter, double opacity) {
                for (size_t i = 0; i < out.bands.size(); ++i) {
                    const auto& b = out.bands[i];
                    // A band under half a pixel along its outer edge shows nothing.
                    if (b.arcLength() * b.outer * dpr < 0.5) continue;
                    paintBand(painter, b, c, VisualizationCanvas::withOpacity(NodeColors::leafColor(*b.node), opacity), label, false, false);
                    // The stop flag is read only every 256 bands, at i = 0, 256, 512 and so on;
                    // the painter callback returns false once it is set.
                    if ((i & 255) == 0 && stop.load()) return false;
                }
                return true;
            });
            return out;
        },
        false);
}

const MindMapLayout::Band* MindMapView::bandByID(int64_t id) const {
    // Bounds are checked because lastHit_ may come from an earlier, larger layout.
    if (!layers_) return nullptr;
    // Hover usually asks for the band itemAt just found, so that one is tried before the linear
    // scan.
    if (lastHit_ < layers_->bands.size() && layers_->bands[lastHit_].node->id() == id) return &layers_->bands[lastHit_];
    for (const auto& b : layers_->bands)
        if (b.node->id() == id) return &b;
    return nullptr;
}

std::optional<int64_t> MindMapView::itemAt(const QPointF& p) const {
    // Only a layout made for the current key is on screen; an older one answers nothing.
    if (!showsCurrentLayout()) return std::nullopt;
    // The layout's coordinates are relative to the centre it was made with.
    const QPointF d = p - layers_->centre;
    const auto index = MindMapLayout::hit(layers_->bands, layers_->levels, d.x(), d.y());
    if (!index) return std::nullopt;
    // Remembered so the next bandByID call for this id skips the scan.
    lastHit_ = *index;
    return layers_->bands[*index].node->id();
}

void MindMapView::updateSummary() {
    // Counts the bands of whatever layout is stored, 0 when none.
    setSummary(QStringLiteral("Mind map of "), layers_ ? layers_->bands.size() : 0,
               QStringLiteral(" bands radiating from a center axis"));
}

void MindMapView::paintCanvas(QPainter& painter) {
    const QSizeF size = canvasRect().size();
    const QPointF c = centre();
    // The faint axis through the centre is drawn before any check, so it shows while the bands are
    // still being laid out.
    QColor axis = inkPalette().color(QPalette::WindowText);
    axis.setAlphaF(0.15f);
    painter.setPen(QPen(axis, 1));
    painter.drawLine(QPointF(0, c.y()), QPointF(size.width(), c.y()));

    auto emptyText = [&](const QString& text) {
        painter.save();
        painter.setFont(Typography::font(Typography::Style::callout));
        painter.setPen(Typography::secondary(inkPalette()));
        // The empty-state text is centred 60 to the right of the canvas middle, in a wide rect so
        // AlignCenter does the placing.
        painter.drawText(QRectF(size.width() / 2 + 60 - 2000, size.height() / 2 - 20, 4000, 40), Qt::AlignCenter, text);
        painter.restore();
    };
    if (!shownNode()) {
        emptyText(QStringLiteral("No scan yet"));
        return;
    }
    // A stale layout leaves only the axis on screen.
    if (!showsCurrentLayout()) return;
    if (layers_->bands.empty()) {
        emptyText(QStringLiteral("Nothing to display"));
        return;
    }
    const std::optional<int64_t> hovered = hoveredID();
    const MindMapLayout::Band* hoveredBand = hovered ? bandByID(*hovered) : nullptr;
    // When a band is hovered the whole map is shown dimmed so the live hovered band stands out.
    drawLayer(painter, hoveredBand ? layers_->dimmed : layers_->normal);
    // Antialiasing is set only for the live bands; the images were painted in the job.
    painter.setRenderHint(QPainter::Antialiasing);
    QColor label = inkPalette().color(QPalette::WindowText);
    label.setAlphaF(0.85f);
    const FileNode* selected = app_.selectedNode();
    // The selected band is skipped when it is the hovered one, which is drawn next with its
    // selected flag.
    if (selected && (!hoveredBand || hoveredBand->node != selected)) {
        // Only arcs are drawn again at full colour; a selected spoke stays as painted in the
        // image.
        if (const auto* b = bandByID(selected->id()); b && b->hasChildren)
            paintBand(painter, *b, layers_->centre, NodeColors::leafColor(*b->node), label, false, true);
    }
    // The hovered band is drawn last so it lies on top of everything.
    if (hoveredBand)
        paintBand(painter, *hoveredBand, layers_->centre, NodeColors::leafColor(*hoveredBand->node), label, true,
                  hoveredBand->node == selected);
}

}  // namespace kestrova
