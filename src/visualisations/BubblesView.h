#pragma once

#include "visualisations/LayeredCanvas.h"
#include "visualisations/layout/BubblesLayout.h"

#include <QImage>
#include <QRectF>
#include <QTimer>
#include <optional>
#include <vector>

namespace kestrova {

// One finished run of the bubbles: every circle (nested ones included) in drawing order, and the
// fit.
struct BubblesRendering {
    QString key;
    std::vector<BubblesLayout::BubbleNode> all;
    QPointF center;    // the canvas centre the run was made for
    double scale = 0;  // canvas points per layout unit; 0 when nothing is laid out
    QRectF bounds;     // of all circles, in layout units
    QImage normal;     // the circles painted once at full strength
    QImage dimmed;     // and with every fill dimmed, so hovering only composites images
};

// The bubbles: the shown folder's children as packed, shaded circles fitted into the canvas; a
// lone subfolder shows its own children nested in it. Click to select and drill in.
class BubblesView : public LayeredCanvas<BubblesRendering> {
    Q_OBJECT
public:
    // One finished run.
    using Rendering = BubblesRendering;

    explicit BubblesView(AppState& app, QWidget* parent = nullptr);

    // The stored rendering (whatever its key).
    const std::optional<Rendering>& rendering() const { return layers_; }
    // The room of a label across a circle of radius `r`: its diameter less 4 points at each end.
    static double labelWidth(double r) { return 2 * r - 8; }

    // Every circle of a layout's result in drawing order: the last top-level circle first, each
    // followed at once by its nested circles, taken the same way.
    static std::vector<BubblesLayout::BubbleNode> flatten(const std::vector<BubblesLayout::BubbleNode>& circles);
    // The scale that fits `bounds` into a canvas of `size` with 20 points to spare on each side;
    // 0 when there is none.
    static double fitScale(const QRectF& bounds, QSizeF size);
    // The canvas centre and radius of a circle under a rendering.
    static QPointF mappedCenter(const Rendering& rendering, const BubblesLayout::Bubble& bubble);

protected:
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    FileNode* nodeForItem(int64_t id) const override;
    void paintCanvas(QPainter& painter) override;

private:
    // Paints every circle of a rendering, each fill at `opacity`.
    static void paintCircles(QPainter& painter, const Rendering& rendering, double opacity);
    const BubblesLayout::BubbleNode* circleByID(int64_t id) const;
    void requestLayout() override;
    void updateSummary() override;
};

}  // namespace kestrova
