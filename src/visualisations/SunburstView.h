#pragma once

#include "visualisations/LayeredCanvas.h"
#include "visualisations/layout/SunburstLayout.h"

#include <QImage>
#include <QPainterPath>
#include <QTimer>
#include <optional>
#include <vector>

namespace kestrova {

// One finished run of the sunburst: the slices, their ring index and the slices painted once at
// full strength and dimmed, so hovering only composites an image.
struct SunburstLayers {
    QString key;
    std::vector<SunburstLayout::Slice> slices;
    int64_t deepest = -1;  // the deepest ring, counting those too narrow to be laid out
    SunburstLayout::Rings rings;
    QPointF center;
    QImage normal;
    QImage dimmed;
};

// The sunburst: the shown folder's subtree as rings of slices around a centre, a slice's angle
// proportional to its weight; click to select and drill in.
class SunburstView : public LayeredCanvas<SunburstLayers> {
    Q_OBJECT
public:
    explicit SunburstView(AppState& app, QWidget* parent = nullptr);

    // The key of the layout the canvas should show: the chart's own, as it depends on the centre.
    QString layoutKey() const override;
    // The slices of the stored layout (whatever its key).
    const std::vector<SunburstLayout::Slice>& slices() const;
    // The chart's centre for the current canvas: (W/2, m/2) with m the shorter side.
    QPointF chartCenter() const;

    // Fits the rings of a layout made with a hole and rings of m/8 (m the canvas's shorter side)
    // into the canvas: the centre sits m/2 below the top, so the deepest ring must end within
    // m/2. Up to three rings already do; deeper layouts keep the hole and share what is left of
    // m/2 among narrower rings.
    static void fitRings(std::vector<SunburstLayout::Slice>& slices, double m);
    // The same for a layout whose deepest ring is `deepest`, whether or not it holds slices.
    static void fitRings(std::vector<SunburstLayout::Slice>& slices, double m, int64_t deepest);
    // The least span, in radians, of a slice laid out in a canvas of shorter side m at device
    // pixel ratio `dpr`: below it, neither the slice nor anything beneath it would be drawn.
    static double finestSpan(double m, double dpr);
    // The outline of a slice around `center`.
    static QPainterPath annulus(const SunburstLayout::Slice& slice, QPointF center);

protected:
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    void paintCanvas(QPainter& painter) override;

private:
    static void paintSlice(QPainter& painter, const SunburstLayout::Slice& slice, QPointF center, const QColor& color);
    const SunburstLayout::Slice* sliceByID(int64_t id) const;
    // The slice of a node in the current layout, also where it was too narrow to be laid out.
    std::optional<SunburstLayout::Slice> sliceOf(const FileNode& node) const;
    // The slice at (dx, dy) from the centre that was too narrow to be laid out, as the whole
    // layout would have it.
    std::optional<SunburstLayout::Slice> leftOutSliceAt(double dx, double dy) const;
    void requestLayout() override;
    void updateSummary() override;

    mutable size_t lastHit_ = 0;  // the last slice hit, looked at first when finding a slice by id
    // The last slices found that were too narrow to be laid out (the selected and the hovered
    // one), with the layout key and the node id each is for.
    struct LeftOut {
        QString key;
        int64_t id = 0;
        std::optional<SunburstLayout::Slice> slice;
    };
    mutable LeftOut leftOut_[2];
    mutable size_t leftOutNext_ = 0;
};

}  // namespace kestrova
