#pragma once

#include "visualisations/LayeredCanvas.h"
#include "visualisations/layout/FlameLayout.h"

#include <QImage>
#include <QTimer>
#include <optional>
#include <vector>

namespace kestrova {

// One finished run of the flame graph: its key, its rectangles and the rectangles painted once
// at full strength and dimmed, so hovering only composites an image.
struct Flames {
    QString key;
    std::vector<FlameLayout::RectSlice> rects;
    QImage normal;
    QImage dimmed;
};

// The flame graph: the shown folder's subtree as bands by depth, each band's items largest first
// on one shared scale; click to select and drill in.
class FlameView : public LayeredCanvas<Flames> {
    Q_OBJECT
public:
    explicit FlameView(AppState& app, QWidget* parent = nullptr);

    // The rectangles of the stored layout (whatever its key), in drawing order.
    const std::vector<FlameLayout::RectSlice>& rects() const;

    // True when an item of this rectangle carries its name: wider than 34 points.
    static bool showsLabel(const QRectF& rect) { return rect.width() > 34; }
    // The room kept clear of the label at each end of a rectangle.
    static constexpr double kLabelInset = 3;
    // The slice's name cut short to fit its rectangle less the insets.
    static QString labelFor(const FlameLayout::RectSlice& slice);
    // The line under the graph.
    static QString legend() { return QStringLiteral("Depth increases downward \u00b7 width is proportional to size"); }

protected:
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    void paintCanvas(QPainter& painter) override;

private:
    static void paintRect(QPainter& painter, const FlameLayout::RectSlice& slice, double opacity);
    const FlameLayout::RectSlice* rectByID(int64_t id) const;
    void requestLayout() override;
    void updateSummary() override;
};

}  // namespace kestrova
