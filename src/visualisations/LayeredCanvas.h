#pragma once

#include "state/AppState.h"
#include "state/BackgroundHeld.h"
#include "visualisations/LayoutRunner.h"
#include "visualisations/VisualizationCanvas.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrova {

// A canvas view whose layout runs off the GUI thread and is painted there twice, at full
// strength and dimmed, so that hovering only composites images. `Layers` is one finished run:
// it holds at least `QString key` (the layout key it was made for) and the two images
// `QImage normal` and `QImage dimmed`. The view is padded 10 and keeps its tooltip top-left.
template <typename Layers>
class LayeredCanvas : public VisualizationCanvas {
public:
    // The key of the layout the canvas should show.
    virtual QString layoutKey() const { return standardLayoutKey(); }
    // True when a layout is stored and its key is the current one.
    bool showsCurrentLayout() const override { return layers_ && layers_->key == layoutKey(); }

protected:
    LayeredCanvas(AppState& app, QWidget* parent) : VisualizationCanvas(app, parent), runner_(this) {}

    double padding() const override { return 10; }
    bool tooltipAtTopLeft() const override { return true; }
    FileNode* nodeForItem(int64_t id) const override { return app_.node(id); }
    void discardLayout() override { runner_.invalidate(); }

    // Stores `empty` at once in place of a run, for a canvas with nothing to lay out.
    void showWithoutLayout(Layers empty) {
        runner_.invalidate();
        setComputingLayout(false);
        layers_ = std::move(empty);
        layersTree_.reset();
        updateSummary();
        update();
    }

    // Runs `work` for `key` over the current tree unless that key is current already, and stores
    // its result. `showsProgress`: the "Computing layout…" card shows while it runs.
    template <typename Work>
    void runLayout(const QString& key, Work work, bool showsProgress = true) {
        auto tree = app_.scanTree();
        std::function<void(bool)> busy;
        if (showsProgress) busy = [this](bool computing) { setComputingLayout(computing); };
        runner_.request(
            key, tree, std::move(work),
            [this, tree](Layers&& layers) {
                layers_ = std::move(layers);
                layersTree_ = tree;
                layoutStored();
            },
            std::move(busy));
    }

    // Paints both images of a run, each on a fresh layer of `size` at `dpr` with antialiasing:
    // `paint(painter, opacity)` at 1 into `normal`, then at `dimmedOpacity` into `dimmed`. False
    // as soon as `paint` returns false (the run was stopped).
    template <typename Paint>
    static bool paintLayers(Layers& out, QSizeF size, double dpr, double dimmedOpacity, const Paint& paint) {
        for (QImage* image : {&out.normal, &out.dimmed}) {
            *image = layerImage(size, dpr);
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (!paint(painter, image == &out.dimmed ? dimmedOpacity : 1.0)) return false;
        }
        return true;
    }

    // Draws one of the stored images over the canvas, from its top-left.
    void drawLayer(QPainter& painter, const QImage& image) const {
        const QRectF area(QPointF(0, 0), layers_->normal.deviceIndependentSize());
        painter.drawImage(area, image);
    }

    std::optional<Layers> layers_;  // the last stored run, whatever its key

private:
    LayoutRunner<Layers> runner_;
    BackgroundHeld<ScanTree> layersTree_;  // keeps the layout's nodes alive
};

}  // namespace kestrova
