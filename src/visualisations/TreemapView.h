#pragma once

#include "state/BackgroundHeld.h"
#include "visualisations/LayoutRunner.h"
#include "visualisations/VisualizationCanvas.h"
#include "visualisations/layout/TreemapLayout.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QPainterPath>
#include <vector>

namespace kestrova {

// The treemap: the shown folder as nested tiles with header strips, fitted names and sizes,
// a tooltip, click to select and drill in, the wheel to zoom in and out.
class TreemapView : public VisualizationCanvas {
    Q_OBJECT
public:
    explicit TreemapView(AppState& app, QWidget* parent = nullptr);

    // The header strip of a tile: min(0.3 × height, 16) for tiles at least 40 × 26, else 0.
    static double headerHeight(const QRectF& rect);
    // The label size for a tile width.
    static double fontSize(double width);
    // The longest leading part of `text` (trimmed, with "…") that fits `width` in `font`, cut
    // between characters.
    static QString truncateFit(const QString& text, double width, const QFont& font);
    // A character-count fit for the small aggregate labels.
    static QString fit(const QString& text, double width);
    // The label of a folder's tile of merged small items.
    static QString aggregateLabel(int64_t bytes);

    // The last computed layout.
    const std::vector<TreemapLayout::Slice>& slices() const { return slices_; }
    // The key of the layout the view shows or computes.
    QString layoutKey() const;
    // True when the layout of the current key is on show, none running.
    bool showsCurrentLayout() const override { return runner_.holds(layoutKey()); }

    // Fixed colours of folder tiles.
    static QColor folderBodyColor() { return QColor::fromRgbF(0.086f, 0.094f, 0.11f); }
    static QColor folderHeaderColor() { return QColor::fromRgbF(0.169f, 0.18f, 0.212f); }
    static QColor folderSizeColor() { return QColor::fromRgbF(0.627f, 0.647f, 0.71f); }

protected:
    double padding() const override { return 6; }
    std::optional<int64_t> itemAt(const QPointF& canvasPoint) const override;
    FileNode* nodeForItem(int64_t id) const override;
    FileNode* tooltipNode(int64_t id) const override;
    bool itemIsItsNode(int64_t id) const override;
    std::optional<QString> tooltipDetail(int64_t id) const override;
    void paintCanvas(QPainter& painter) override;
    bool paintsOpaqueCanvas() const override { return !slices_.empty() && !normal_.isNull(); }

private:
    // A laid-out treemap drawn once, in the background: the tiles at full strength and with
    // every fill dimmed. A frame then only composites these images and strokes the hovered and
    // the selected tile, so hovering costs the same however many tiles there are.
    struct Rendered {
        std::vector<TreemapLayout::Slice> slices;
        QImage normal;
        QImage dimmed;
    };

    // Draws every slice into `image` (canvas coordinates), fills dimmed or not.
    static void renderLayer(QImage& image, const std::vector<TreemapLayout::Slice>& slices, bool disk, bool dimmed);
    // The rounded outline of a slice as it is filled and stroked.
    static QPainterPath tilePath(const TreemapLayout::Slice& slice);

    void requestLayout() override;
    void discardLayout() override { runner_.invalidate(); }
    const TreemapLayout::Slice* sliceByID(int64_t id) const;
    FileNode* resolve(const TreemapLayout::Slice& slice) const;
    void updateSummary() override;

    LayoutRunner<Rendered> runner_;
    std::vector<TreemapLayout::Slice> slices_;
    QImage normal_, dimmed_;
    BackgroundHeld<ScanTree> sliceTree_;  // keeps the slices' nodes alive
};

}  // namespace kestrova
