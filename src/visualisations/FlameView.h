#pragma once

#include "visualisations/LayoutRunner.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/layout/FlameLayout.h"

#include <QImage>
#include <QTimer>
#include <optional>
#include <vector>

namespace kestrova {

// The flame graph: the shown folder's subtree as bands by depth, each band's items largest first
// on one shared scale; click to select and drill in.
class FlameView : public VisualizationCanvas {
    Q_OBJECT
public:
    explicit FlameView(AppState& app, QWidget* parent = nullptr);

    // The key of the layout the canvas should show.
    QString layoutKey() const;
    // The rectangles of the stored layout (whatever its key), in drawing order.
    const std::vector<FlameLayout::RectSlice>& rects() const;
    // True when a layout is stored and its key is the current one.
    bool showsCurrentLayout() const;

    // True when an item of this rectangle carries its name: wider than 34 points.
    static bool showsLabel(const QRectF& rect) { return rect.width() > 34; }
    // The room kept clear of the label at each end of a rectangle.
    static constexpr double kLabelInset = 3;
    // The slice's name cut short to fit its rectangle less the insets.
    static QString labelFor(const FlameLayout::RectSlice& slice);
    // The line under the graph.
    static QString legend() { return QStringLiteral("Depth increases downward \u00b7 width is proportional to size"); }

protected:
    double padding() const override { return 10; }
    bool tooltipAtTopLeft() const override { return true; }
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    FileNode* nodeForItem(int64_t id) const override;
    void paintCanvas(QPainter& painter) override;

private:
    // One finished run: its key, its rectangles and the rectangles painted once at full strength
    // and dimmed, so hovering only composites an image.
    struct Flames {
        QString key;
        std::vector<FlameLayout::RectSlice> rects;
        QImage normal;
        QImage dimmed;
    };

    static void paintRect(QPainter& painter, const FlameLayout::RectSlice& slice, double opacity);
    const FlameLayout::RectSlice* rectByID(int64_t id) const;
    void requestLayout() override;
    void discardLayout() override { runner_.invalidate(); }
    void updateSummary() override;

    LayoutRunner<Flames> runner_;
    std::optional<Flames> flame_;
    std::shared_ptr<ScanTree> flameTree_;  // keeps the rectangles' nodes alive
};

}  // namespace kestrova
