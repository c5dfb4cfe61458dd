#pragma once

#include "widgets/MutableBox.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

namespace kestrova {

class AppState;
class ComputingLayoutCard;
class FileNode;
class HoverTooltip;
class ScrollWheelHandle;

// What the canvas visualisations share: hover tracking, the click rule (select, and focus a
// folder), the item menu, the hover tooltip, wheel zoom for views that ask for it, the
// "Computing layout…" card, the empty texts and the accessibility summary. A view supplies its
// hit test, its drawing and the node behind an item id.
class VisualizationCanvas : public QWidget {
    Q_OBJECT
public:
    explicit VisualizationCanvas(AppState& app, QWidget* parent = nullptr);

    // The colour with its alpha scaled by `opacity` (dimmed items, soft strokes).
    static QColor withOpacity(QColor c, double opacity);
    // The item's name as it fits in `width` points in `font`: whole, cut short with an ellipsis,
    // or empty when not even one letter and the ellipsis fit. Labels never run onto neighbours.
    static QString fittedLabel(const QString& text, const QFont& font, double width);
    ~VisualizationCanvas() override;

    // The id of the item under the pointer.
    std::optional<int64_t> hoveredID() const { return hoveredID_; }
    // The last pointer position, in canvas coordinates.
    QPointF hoverLocation() const { return hoverLocation_; }
    // True while a layout runs.
    bool isComputingLayout() const { return computing_; }

    // The drawing area inside the view's padding.
    QRectF canvasRect() const;

    // The node shown: the focus, else the root.
    FileNode* shownNode() const;

    // The text colour that reads on a canvas wash: the theme's own while it stands apart from
    // the wash, else white on a dark wash and black on a light one. The slate wash stays dark and
    // the tinted washes stay light whatever the theme.
    static QColor inkOn(const QColor& wash, const QColor& themeText);
    // The view's palette with its text colour made to read on the canvas background: for the
    // texts, lines and legends drawn straight on the wash.
    QPalette inkPalette() const;
    // `base` with its text colours (window text and text) made to read on `wash`. For widgets
    // that lie on the wash without being a canvas (the list, the age map's chart box); they take
    // `base` from a parent that follows the theme, as their own palette no longer does.
    static QPalette inkPaletteOn(QPalette base, const QColor& wash);

    // A transparent image of `size` points at `dpr` pixels per point: one layer of a layout
    // painted in the background.
    static QImage layerImage(QSizeF size, double dpr);

signals:
    // The hovered item changed.
    void hoverChanged();
    // A new layout is stored.
    void layoutApplied();

protected:
    // Padding around the drawing area on every side.
    virtual double padding() const { return 0; }
    // The item id at a point of the canvas, the topmost one.
    virtual std::optional<int64_t> itemAt(const QPointF& canvasPoint) const = 0;
    // The node an item stands for; null when none (nothing to click, no menu).
    virtual FileNode* nodeForItem(int64_t id) const = 0;
    // Extra text of the tooltip for an item; nothing for the node's size.
    virtual std::optional<QString> tooltipDetail(int64_t id) const { return std::nullopt; }
    // True when the tooltip sits in the canvas's top-left corner, padded 8, instead of following
    // the pointer.
    virtual bool tooltipAtTopLeft() const { return false; }
    // The node the tooltip describes (by default the item's node).
    virtual FileNode* tooltipNode(int64_t id) const { return nodeForItem(id); }
    // True when the item is its node itself, so the item menu may stage it; false for a piece
    // that merges many small items, whose node is only the folder holding them.
    virtual bool itemIsItsNode(int64_t) const { return true; }
    // Draws the view into the canvas rectangle (painter origin at the canvas's top-left).
    virtual void paintCanvas(QPainter& painter) = 0;
    // The background of the whole view.
    virtual QColor background() const;
    // True when paintCanvas covers the whole canvas with opaque pixels, so only the padding
    // around it needs the background.
    virtual bool paintsOpaqueCanvas() const { return false; }
    // A single click: nothing hovered clears the selection; else select, and focus a folder.
    virtual void onTap();
    // Starts a layout for the current key: when the view is shown, once a resize settles and on
    // a theme or palette change.
    virtual void requestLayout() {}
    // Forgets the running layout, so that the next request lays out again even for a key that
    // has not changed (a new palette changes the colours drawn, not the key).
    virtual void discardLayout() {}
    // Sets the accessibility summary from the view's current state.
    virtual void updateSummary() {}

    // The usual layout key: the shown node's id, the canvas size in whole points ("812x540"),
    // the size basis and the hidden-bloat key, joined by "-".
    QString standardLayoutKey() const;
    // After a new layout is stored: hover it again, summarise it, repaint and announce it.
    void layoutStored();
    // The accessibility summary of a canvas view: `title` followed by the shown node's name and
    // logical size, and as the value `count` followed by `countSuffix`.
    void setSummary(const QString& title, size_t count, const QString& countSuffix);
    // Draws the empty text that fits the state: "No scan yet" without a node, else "Nothing to
    // display".
    void paintEmptyState(QPainter& painter) const;

    // Turns on wheel zoom: into the hovered folder and out to the parent.
    void enableWheelZoom();
    // Shows or hides the "Computing layout…" card.
    void setComputingLayout(bool computing);
    // Sets the one accessibility element of the view.
    void setAccessibilitySummary(const QString& label, const std::optional<QString>& value);
    // Draws the centred empty text ("No scan yet" or "Nothing to display").
    void paintEmptyText(QPainter& painter, const QString& text) const;
    // Re-runs the hit test at the last pointer position (after a new layout).
    void refreshHover();

    AppState& app_;

    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void setHover(std::optional<int64_t> id, const QPointF& at);
    void updateTooltip();

    std::optional<int64_t> hoveredID_;
    bool menuOpen_ = false;  // the item menu is up: no tooltip
    QPointF hoverLocation_;
    std::shared_ptr<MutableBox<bool>> hoverActive_ = std::make_shared<MutableBox<bool>>(MutableBox<bool>{false});
    std::unique_ptr<ScrollWheelHandle> wheel_;
    HoverTooltip* tooltip_ = nullptr;
    ComputingLayoutCard* progressCard_ = nullptr;
    bool computing_ = false;
    QPoint pressPosition_;
    bool pressed_ = false;
    QTimer resizeSettle_;
};

}  // namespace kestrova
