#pragma once

#include "visualisations/LayeredCanvas.h"
#include "visualisations/layout/MindMapLayout.h"

#include <QImage>
#include <QTimer>
#include <optional>
#include <vector>

namespace kestrova {

// One finished run of the mind map: the bands, their per-level index and the bands painted once
// at full strength and dimmed, so hovering only composites an image.
struct MindMapLayers {
    QString key;
    std::vector<MindMapLayout::Band> bands;
    MindMapLayout::Levels levels;
    QPointF centre;
    QImage normal;
    QImage dimmed;
};

// The mind map: up to three bands of the shown folder fanning out over a half disc right of a
// point near the left edge; folders with children as arcs, the rest as spokes. The bands are
// laid out off the GUI thread without a progress card. Click to select and drill in.
class MindMapView : public LayeredCanvas<MindMapLayers> {
    Q_OBJECT
public:
    explicit MindMapView(AppState& app, QWidget* parent = nullptr);

    // The bands of the stored layout (whatever its key).
    const std::vector<MindMapLayout::Band>& bands() const;
    // True when a band carries its name: its arc at the outer radius is longer than 14 points.
    static bool showsLabel(const MindMapLayout::Band& band) { return band.arcLength() * band.outer > 14; }
    // The stroke of a spoke: 0.9 of its share of the siblings' weight times the outer radius, at
    // most 0.9 of its wedge's width halfway out, at least 1.
    static double spokeWidth(const MindMapLayout::Band& band);
    // The room of a label along its band's arc halfway out, less 2 points at each end.
    static double labelWidth(const MindMapLayout::Band& band);
    // The centre of the half disc: 40 from the left edge, halfway down the canvas.
    QPointF centre() const;

protected:
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    void paintCanvas(QPainter& painter) override;

private:
    // Draws one band (spoke or arc, and its label); `hovered` and `selected` pick the arc's widths.
    static void paintBand(QPainter& painter, const MindMapLayout::Band& band, QPointF centre, const QColor& colour,
                          const QColor& labelColour, bool hovered, bool selected);
    const MindMapLayout::Band* bandByID(int64_t id) const;
    void requestLayout() override;
    void updateSummary() override;

    mutable size_t lastHit_ = 0;  // the last band hit, looked at first when finding a band by id
};

}  // namespace kestrova
