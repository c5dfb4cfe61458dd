/*
 * Base widget for the visualisations: it owns the tooltip, progress card, hover state, tap and
 * context-menu handling and the paint frame, while subclasses supply layout, hit testing and
 * painting through virtual calls. Selection, staging and accent changes only repaint; focus, root,
 * size-basis and filter changes request a new layout, as do showing the view and a resize once it
 * has settled. A finished layout calls layoutStored, which re-hit-tests the pointer, refreshes the
 * accessible summary and repaints. paintEvent translates to the padded canvas rect, so every item
 * coordinate the subclasses see is canvas-relative.
 */
#include "visualisations/VisualizationCanvas.h"

#include "visualisations/ComputingLayoutCard.h"

#include "widgets/HoverTooltip.h"
#include "widgets/NodeContextMenu.h"
#include "widgets/ScrollWheelHandle.h"
#include "widgets/Typography.h"
#include "widgets/VisualizerAccessibility.h"
#include "state/AppState.h"
#include "state/NodeColors.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace kestrova {

VisualizationCanvas::VisualizationCanvas(AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    tooltip_ = new HoverTooltip(this);
    tooltip_->hide();
    progressCard_ = new ComputingLayoutCard(this);
    // These change only strokes drawn over the layout, so they repaint without laying out again.
    connect(&app_, &AppState::selectedNodeChanged, this, qOverload<>(&QWidget::update));
    connect(&app_, &AppState::stagedNodesChanged, this, qOverload<>(&QWidget::update));
    connect(&app_, &AppState::accentChanged, this, qOverload<>(&QWidget::update));
    // What every layout depends on besides the size.
    auto relayout = [this] { requestLayout(); };
    connect(&app_, &AppState::focusNodeChanged, this, relayout);
    connect(&app_, &AppState::rootNodeChanged, this, relayout);
    connect(&app_, &AppState::sizeModeChanged, this, relayout);
    connect(&app_, &AppState::bloatFiltersChanged, this, relayout);
    // A window being dragged larger resizes many times a second; lay out once it settles.
    resizeSettle_.setSingleShot(true);
    // Each resize restarts this single-shot timer, so it fires only after 60 ms without a resize.
    resizeSettle_.setInterval(60);
    connect(&resizeSettle_, &QTimer::timeout, this, [this] { requestLayout(); });
}

VisualizationCanvas::~VisualizationCanvas() = default;

QString VisualizationCanvas::fittedLabel(const QString& text, const QFont& font, double width) {
    // !(width > 0) also rejects NaN. An empty result or a lone ellipsis comes back empty, so
    // callers draw nothing rather than a bare "…".
    if (!(width > 0)) return {};
    const QString fitted = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    if (fitted.isEmpty() || fitted == QStringLiteral("\u2026")) return {};
    return fitted;
}

QColor VisualizationCanvas::withOpacity(QColor c, double opacity) {
    // Scales the existing alpha: a colour at 0.8 alpha with opacity 0.5 becomes 0.4.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QRectF VisualizationCanvas::canvasRect() const {
    const double p = padding();
    // A 400 × 300 widget with padding 6 gives a 388 × 288 canvas at (6, 6).
    return QRectF(rect()).adjusted(p, p, -p, -p);
}

FileNode* VisualizationCanvas::shownNode() const {
    return app_.focusNode() ? app_.focusNode() : app_.rootNode();
}

QColor VisualizationCanvas::inkOn(const QColor& wash, const QColor& themeText) {
    // These are Rec. 709 luma weights. The theme text stays when its luma differs from the wash's
    // by at least 0.4; otherwise white goes on washes darker than 0.5 and black on lighter ones.
    // For example, text of luma 0.5 on a 0.2 wash differs by 0.3, so white is used.
    auto luma = [](const QColor& c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
    const double w = luma(wash);
    if (std::abs(luma(themeText) - w) >= 0.4) return themeText;
    return w < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QPalette VisualizationCanvas::inkPalette() const {
    return inkPaletteOn(palette(), background());
}

QPalette VisualizationCanvas::inkPaletteOn(QPalette base, const QColor& wash) {
    const QColor ink = inkOn(wash, base.color(QPalette::WindowText));
    // The active and inactive groups get the full ink; disabled text is the same ink at 0.38
    // alpha.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::WindowText, ink);
        base.setColor(group, QPalette::Text, ink);
    }
    QColor dim = ink;
    dim.setAlphaF(0.38f);
    base.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    base.setColor(QPalette::Disabled, QPalette::Text, dim);
    return base;
}

QImage VisualizationCanvas::layerImage(QSizeF size, double dpr) {
    QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

QString VisualizationCanvas::standardLayoutKey() const {
    FileNode* shown = shownNode();
    const QSizeF size = canvasRect().size();
    // Sizes are truncated to whole points, so a resize of less than a point keeps the same key.
    return QString::number(shown ? shown->id() : 0) + QLatin1Char('-') + QString::number(int64_t(size.width())) +
           QLatin1Char('x') + QString::number(int64_t(size.height())) + QLatin1Char('-') + app_.sizeMode().rawValue() +
           QLatin1Char('-') + app_.disabledBloatKey();
}

void VisualizationCanvas::layoutStored() {
    // Hover is refreshed first so that the hovered id and tooltip refer to the new items before
    // the repaint.
    refreshHover();
    updateSummary();
    update();
    emit layoutApplied();
}

void VisualizationCanvas::setSummary(const QString& title, size_t count, const QString& countSuffix) {
    FileNode* shown = shownNode();
    const QString label = title + (shown ? AppState::displayPath(shown->name()) : QStringLiteral("scan")) +
                          QStringLiteral(", ") +
                          (shown ? QString::fromStdString(shown->formattedBytes()) : QStringLiteral("0 bytes"));
    setAccessibilitySummary(label, QString::number(count) + countSuffix);
}

void VisualizationCanvas::paintEmptyState(QPainter& painter) const {
    paintEmptyText(painter, shownNode() ? QStringLiteral("Nothing to display") : QStringLiteral("No scan yet"));
}

QColor VisualizationCanvas::background() const {
    return NodeColors::canvasWash();
}

void VisualizationCanvas::enableWheelZoom() {
    // Wheel handling shares hoverActive_. One callback focuses the hovered item when it is a
    // folder, and the other moves the focus up. Views that never call this ignore wheel events.
    wheel_ = std::make_unique<ScrollWheelHandle>(
        hoverActive_,
        [this] {
            if (!hoveredID_) return;
            FileNode* node = nodeForItem(*hoveredID_);
            if (node && node->isDirectory()) app_.focus(node);
        },
        [this] { app_.focusUp(); });
}

void VisualizationCanvas::setComputingLayout(bool computing) {
    computing_ = computing;
    progressCard_->setComputing(computing);
}

void VisualizationCanvas::setAccessibilitySummary(const QString& label, const std::optional<QString>& value) {
    visualizerAccessibility(this, label, value);
}

void VisualizationCanvas::paintEmptyText(QPainter& painter, const QString& text) const {
    painter.save();
    painter.setFont(Typography::font(Typography::Style::callout));
    painter.setPen(Typography::secondary(inkPalette()));
    painter.drawText(QRectF(QPointF(0, 0), canvasRect().size()), Qt::AlignCenter, text);
    painter.restore();
}

void VisualizationCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (paintsOpaqueCanvas()) {
        // An opaque canvas covers its own rect, so only the padding frame around it is washed;
        // otherwise the whole widget is.
        const QRegion frame = QRegion(rect()) - QRegion(canvasRect().toAlignedRect());
        for (const QRect& r : frame) painter.fillRect(r, background());
    } else {
        painter.fillRect(rect(), background());
    }
    painter.translate(canvasRect().topLeft());
    paintCanvas(painter);
}

void VisualizationCanvas::setHover(std::optional<int64_t> id, const QPointF& at) {
    hoverLocation_ = at;
    // The signal and repaint happen only when the id changes, but the location always updates and
    // the tooltip always follows the pointer.
    if (id != hoveredID_) {
        hoveredID_ = id;
        emit hoverChanged();
        update();
    }
    updateTooltip();
}

void VisualizationCanvas::updateTooltip() {
    // There is no tooltip while the context menu is open, when nothing is hovered, or when the
    // item has no node.
    FileNode* node = hoveredID_ && !menuOpen_ ? tooltipNode(*hoveredID_) : nullptr;
    if (!node) {
        tooltip_->dismiss();
        return;
    }
    // The size it prints is on the basis the view weighs by, as every shape beneath it is.
    tooltip_->setSizeMode(app_.sizeMode());
    if (tooltipAtTopLeft()) {
        tooltip_->presentAtCorner(*node, tooltipDetail(*hoveredID_), (canvasRect().topLeft() + QPointF(8, 8)).toPoint());
        return;
    }
    const QPointF anchor = hoverLocation_ + canvasRect().topLeft();
    tooltip_->present(*node, tooltipDetail(*hoveredID_), anchor.toPoint());
}

void VisualizationCanvas::refreshHover() {
    // Re-hit-tests the last pointer spot against the new layout, but only while the pointer is
    // over the widget.
    if (!hoverActive_->value) return;
    setHover(itemAt(hoverLocation_), hoverLocation_);
}

void VisualizationCanvas::mouseMoveEvent(QMouseEvent* event) {
    hoverActive_->value = true;
    // Removing the canvas offset matches the translation in paintEvent, which itemAt expects.
    const QPointF at = event->position() - canvasRect().topLeft();
    setHover(itemAt(at), at);
}

void VisualizationCanvas::leaveEvent(QEvent*) {
    hoverActive_->value = false;
    hoveredID_.reset();
    tooltip_->dismiss();
    emit hoverChanged();
    update();
}

void VisualizationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    pressPosition_ = event->position().toPoint();
}

void VisualizationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if ((event->position().toPoint() - pressPosition_).manhattanLength() > 4) return;  // a drag, not a tap
    const QPointF at = event->position() - canvasRect().topLeft();
    // A tap hit-tests at the release point rather than reusing the last hover, so it acts on what
    // lies under the pointer now.
    hoveredID_ = itemAt(at);
    hoverLocation_ = at;
    onTap();
}

void VisualizationCanvas::onTap() {
    // A tap on empty space clears the selection. A folder is selected and focused, a file only
    // selected, and an item without a node does nothing.
    if (!hoveredID_) {
        app_.select(nullptr);
        return;
    }
    FileNode* node = nodeForItem(*hoveredID_);
    if (!node) return;
    app_.select(node);
    if (node->isDirectory()) app_.focus(node);
}

void VisualizationCanvas::wheelEvent(QWheelEvent* event) {
    if (wheel_) wheel_->handle(event);
    else event->ignore();
}

void VisualizationCanvas::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF at = QPointF(event->pos()) - canvasRect().topLeft();
    std::optional<int64_t> id = itemAt(at);
    FileNode* node = id ? nodeForItem(*id) : nullptr;
    if (!node) return;
    // The menu opens where the pointer is: the tooltip would show under it, so it stays hidden
    // until the menu is gone.
    menuOpen_ = true;
    tooltip_->dismiss();
    // exec blocks until the menu closes, and the chosen action may destroy this view; QPointer
    // turns null then, so the flag is reset only if the view survives.
    QPointer<VisualizationCanvas> alive(this);
    NodeContextMenu::exec(app_, node, event->globalPos(), this,
                          itemIsItsNode(*id) ? NodeContextMenu::Staging::offered : NodeContextMenu::Staging::none);
    if (alive) menuOpen_ = false;
}

void VisualizationCanvas::resizeEvent(QResizeEvent*) {
    update();  // the stored layout no longer matches the key: nothing is drawn until the next one
    resizeSettle_.start();
}

void VisualizationCanvas::showEvent(QShowEvent*) {
    requestLayout();
}

void VisualizationCanvas::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The cached images hold the canvas colour and the item colours: a new theme or palette
    // draws them again, even though the layout itself stays the same.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // The key holds no colours and comes back unchanged, so the stored layout is discarded
        // before the request.
        discardLayout();
        requestLayout();
    }
}

}  // namespace kestrova
