/*
 * Draws the shown folder as nested tiles. requestLayout copies the shown node, canvas size, pixel
 * ratio, size basis and hidden categories into a background job, which lays out the slices and
 * paints them twice into opaque images: once at full strength and once with every fill's alpha
 * halved. The result replaces the stored slices and both images together, with the scan tree they
 * came from, and layoutStored then refreshes hover, summary and paint. Each frame only copies
 * these images, with the hovered tile's own area restored from the full-strength one, and then
 * strokes the selected and hovered outlines.
 */
#include "visualisations/TreemapView.h"

#include "core/scan/ByteFormatter.h"
#include "widgets/Typography.h"
#include "state/AppState.h"
#include "state/NodeColors.h"
#include "state/DisplayName.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <array>
#include <set>
#include <cmath>
#include <vector>

namespace kestrova {

namespace {

// The smallest text the treemap writes, in points.
constexpr double kSmallestFont = 9;

QString bytesText(int64_t bytes) {
    return QString::fromStdString(ByteFormatter::string(bytes));
}

// Where each user-perceived character of the text ends, in UTF-16 code units.
std::vector<qsizetype> characterEnds(const QString& text) {
    // toNextBoundary moves past the start, so position 0 is never stored, and the last entry is
    // the text's length. An empty text has no ends. A letter followed by a combining accent counts
    // as one character whose end is 2.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) ends.push_back(finder.position());
    return ends;
}

QString nodeName(const FileNode& node) {
    return AppState::displayPath(node.name());
}

// A rounded rectangle whose top corners only are rounded: the header strip of a folder tile.
QPainterPath headerPath(const QRectF& r, double height, double radius) {
    QPainterPath path;
    // The corner radius is capped at the strip's height so the arcs never reach below it: a
    // 6-point strip keeps a 2.5 radius, and a 2-point strip gets 2.
    const double rad = std::min(radius, height);
    path.moveTo(r.left(), r.top() + height);
    path.lineTo(r.left(), r.top() + rad);
    path.arcTo(QRectF(r.left(), r.top(), 2 * rad, 2 * rad), 180, -90);
    path.lineTo(r.right() - rad, r.top());
    path.arcTo(QRectF(r.right() - 2 * rad, r.top(), 2 * rad, 2 * rad), 90, -90);
    path.lineTo(r.right(), r.top() + height);
    // Closing draws the flat bottom edge back to the start, so the strip's lower corners stay
    // square where they meet the body.
    path.closeSubpath();
    return path;
}

}  // namespace

// The summary is set at once, so the accessible text exists before any layout arrives; it reports
// 0 regions until then.
TreemapView::TreemapView(AppState& app, QWidget* parent) : VisualizationCanvas(app, parent), runner_(this) {
    enableWheelZoom();
    updateSummary();
}

// Example: a 100 × 50 tile gets min(15, the layout's header height). A tile only 25 high or 39
// wide gets no strip, and its folder body fills the whole tile.
double TreemapView::headerHeight(const QRectF& rect) {
    if (rect.height() >= 26 && rect.width() >= 40) return std::min(0.3 * rect.height(), TreemapLayout::headerHeight);
    return 0;
}

// Labels grow with the tile in steps: a tile 120 wide gets 11 points, and one 63 wide gets the
// smallest size, 9.
double TreemapView::fontSize(double w) {
    if (w >= 260) return 13;
    if (w >= 160) return 12;
    if (w >= 100) return 11;
    if (w >= 64) return 10;
    return 9;
}

QString TreemapView::aggregateLabel(int64_t bytes) {
    return QStringLiteral("[") + bytesText(bytes) + QStringLiteral(" Small Files]");
}

QString TreemapView::truncateFit(const QString& text, double width, const QFont& font) {
    const QFontMetricsF metrics(font);
    // Widths of zero or less, and text that already fits, come back unchanged.
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) return text;
    // Cut only between characters as the reader sees them: never inside a surrogate pair (an
    // emoji) or between a letter and its combining accent.
    const std::vector<qsizetype> ends = characterEnds(text);
    const QString ellipsis = QStringLiteral("…");
    QString best = ellipsis;
    // Binary search over how many characters to keep, from 1 up to all of them. Keeping n
    // characters means the text up to ends[n-1], trimmed, plus an ellipsis; a candidate that fits
    // raises the lower bound. The search takes the width to grow with n, so it needs about log2 of
    // the character count in measurements. If not even one character and the ellipsis fit, the
    // bare ellipsis comes back, even when it is wider than the width.
    qsizetype low = 1, high = qsizetype(ends.size());
    while (low <= high) {
        const qsizetype n = (low + high) / 2;
        const QString candidate = text.left(ends[size_t(n - 1)]).trimmed() + ellipsis;
        if (metrics.horizontalAdvance(candidate) <= width) {
            best = candidate;
            low = n + 1;
        } else {
            high = n - 1;
        }
    }
    return best;
}

QString TreemapView::fit(const QString& text, double width) {
    // This allows about 5 points per character after an 8-point margin, and never fewer than 2
    // characters. At width 60 the limit is floor(52/5) = 10, so a longer text keeps its first 9
    // characters plus the ellipsis. No font is measured.
    const qsizetype n = std::max<qsizetype>(qsizetype(std::floor((width - 8) / 5)), 2);
    const std::vector<qsizetype> ends = characterEnds(text);
    if (qsizetype(ends.size()) > n) return text.left(ends[size_t(n - 2)]).trimmed() + QStringLiteral("…");
    return text;
}

// The key holds every input the background render depends on: the shown node's id (0 when there is
// none), the size basis, the canvas size truncated to whole points, and the hidden categories.
// Colours and the pixel ratio are not in it, which is why a palette change discards the stored
// layout before requesting a new one.
QString TreemapView::layoutKey() const {
    FileNode* shown = shownNode();
    const QSizeF size = canvasRect().size();
    return QString::number(shown ? shown->id() : 0) + QLatin1Char('-') + app_.sizeMode().rawValue() +
           QLatin1Char('-') + QString::number(int(size.width())) + QLatin1Char('x') +
           QString::number(int(size.height())) + QLatin1Char('-') + app_.disabledBloatKey();
}

void TreemapView::requestLayout() {
    // A hidden view lays out nothing; showEvent requests again when the view appears.
    if (!isVisible()) return;
    FileNode* shown = shownNode();
    // With nothing to show, every stored slice, image and tree reference is dropped. paintCanvas
    // then draws the empty state, and paintsOpaqueCanvas turns false.
    if (!shown) {
        runner_.invalidate();
        setComputingLayout(false);
        slices_.clear();
        normal_ = dimmed_ = QImage();
        sliceTree_.reset();
        updateSummary();
        update();
        return;
    }
    // Every input is read here and captured by value, so the job touches no view or app state
    // other than the shown node it reads through.
    const QSizeF size = canvasRect().size();
    const double dpr = devicePixelRatioF();
    const bool disk = app_.sizeMode() == SizeMode::disk;
    const bool fold = shown == app_.rootNode();
    auto hidden = app_.disabledBloat();
    auto tree = app_.scanTree();
    const QColor wash = background();
    runner_.request(
        layoutKey(), tree,
        [shown, size, dpr, disk, fold, hidden, wash] {
            Rendered out;
            out.slices = TreemapLayout::layoutSlate(*shown, QRectF(QPointF(0, 0), size), disk, fold, hidden);
            // The pixel size is the canvas size times the ratio, at least 1 × 1. For example, 400
            // × 300 points at ratio 2 gives 800 × 600 pixels, which are drawn in canvas points.
            const QSize pixels = (size * dpr).toSize().expandedTo(QSize(1, 1));
            for (QImage* image : {&out.normal, &out.dimmed}) {
                *image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                image->setDevicePixelRatio(dpr);
                image->fill(wash);  // opaque, so a frame can copy it instead of blending it
            }
            // Both layers come from the same slices, so every tile sits on the same pixels in
            // each. This is what lets paintCanvas copy the hovered tile from one image over the
            // other.
            renderLayer(out.normal, out.slices, disk, false);
            renderLayer(out.dimmed, out.slices, disk, true);
            return out;
        },
        [this, tree](Rendered&& rendered) {
            // The tree the layout came from is stored alongside the slices, keeping alive the
            // nodes they point to.
            slices_ = std::move(rendered.slices);
            normal_ = std::move(rendered.normal);
            dimmed_ = std::move(rendered.dimmed);
            sliceTree_ = tree;
            layoutStored();
        },
        [this](bool busy) { setComputingLayout(busy); });
}

// A slice carries either a node pointer or only an id; an id is looked up in the app state, which
// may find nothing.
FileNode* TreemapView::resolve(const TreemapLayout::Slice& slice) const {
    if (slice.node) return slice.node;
    return app_.node(slice.nodeID);
}

// A linear search that returns the first slice with this id, or null when none has it.
const TreemapLayout::Slice* TreemapView::sliceByID(int64_t id) const {
    for (const auto& s : slices_)
        if (s.id == id) return &s;
    return nullptr;
}

// The search runs from the last slice back, because later slices are drawn over earlier ones. The
// innermost tile under the point therefore wins.
std::optional<int64_t> TreemapView::itemAt(const QPointF& p) const {
    for (auto it = slices_.rbegin(); it != slices_.rend(); ++it)
        if (it->rect.contains(p)) return it->id;
    return std::nullopt;
}

FileNode* TreemapView::nodeForItem(int64_t id) const {
    const auto* s = sliceByID(id);
    return s ? resolve(*s) : nullptr;
}

// An aggregate tile's tooltip names the folder its id refers to.
FileNode* TreemapView::tooltipNode(int64_t id) const {
    const auto* s = sliceByID(id);
    if (!s) return nullptr;
    return s->isAggregateTile ? app_.node(s->nodeID) : resolve(*s);
}

// Aggregate tiles stand for merged small files rather than a node of their own, so the context
// menu offers them no staging.
bool TreemapView::itemIsItsNode(int64_t id) const {
    const auto* s = sliceByID(id);
    return s && !s->isAggregateTile;
}

std::optional<QString> TreemapView::tooltipDetail(int64_t id) const {
    const auto* s = sliceByID(id);
    // Only aggregate tiles get a detail line: how many files were merged, their total bytes, and
    // the folder a click zooms into.
    if (!s || !s->isAggregateTile) return std::nullopt;
    FileNode* folder = app_.node(s->nodeID);
    if (!folder) return std::nullopt;
    return QString::fromStdString(ByteFormatter::grouped(s->aggregateCount)) + QStringLiteral(" micro files totaling ") + bytesText(s->aggregateBytes) +
           QStringLiteral(", click to zoom into ") + nodeName(*folder);
}

void TreemapView::updateSummary() {
    setSummary(QStringLiteral("Treemap of "), slices_.size(),
               QStringLiteral(" regions, grow by clicking a folder"));
}

QPainterPath TreemapView::tilePath(const TreemapLayout::Slice& s) {
    QPainterPath path;
    // Aggregate tiles are inset by half a point on each side and use a fixed 1.5 radius.
    if (s.isAggregateTile) {
        path.addRoundedRect(s.rect.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
        return path;
    }
    // Other tiles are inset by up to 1 point per side, less on small tiles so the rectangle never
    // inverts: a tile 1.6 wide is inset by 0.3 per side and keeps 1.0. The radius is a quarter of
    // the shorter remaining side, capped at 2.5, so a 6 × 20 rectangle gets 1.5; a near-zero
    // radius draws a plain rectangle.
    const double dx = std::min(std::max(s.rect.width() / 2 - 0.5, 0.0), 1.0);
    const double dy = std::min(std::max(s.rect.height() / 2 - 0.5, 0.0), 1.0);
    const QRectF r = s.rect.adjusted(dx, dy, -dx, -dy);
    const double radius = std::max(std::min(0.25 * std::min(r.width(), r.height()), 2.5), 0.0);
    if (radius > 0.01) path.addRoundedRect(r, radius, radius);
    else path.addRect(r);
    return path;
}

void TreemapView::renderLayer(QImage& image, const std::vector<TreemapLayout::Slice>& slices, bool disk, bool dimmed) {
    QPainter painter(&image);
    const QPen boundaryPen(NodeColors::boundaryColor(), 1);
    const QColor white(255, 255, 255);
    const QColor whiteSoft = QColor::fromRgbF(1, 1, 1, 0.85f);
    // The dimmed layer keeps every tile, its frame and its labels, but halves each fill's alpha
    // over the opaque wash.
    const double fill = dimmed ? 0.5 : 1.0;
    // A collapsed chain's header slice lies exactly over the tile it continues; that tile's own
    // labels would show through the overlay's half-transparent fills in the dimmed layer.
    std::set<std::array<double, 4>> overlaid;
    // Rectangles are matched by their exact coordinates, since a chain's header slice has the very
    // same rectangle as the tile it overlays.
    auto key = [](const QRectF& r) { return std::array<double, 4>{r.x(), r.y(), r.width(), r.height()}; };
    for (const auto& s : slices)
        if (s.labelOverride) overlaid.insert(key(s.rect));
    for (const auto& s : slices) {
        FileNode* node = s.node;
        // This renderer is static and has no app state to look ids up in, so a non-aggregate slice
        // without a node pointer is skipped.
        if (!s.isAggregateTile && !node) continue;
        const bool labelHidden = !s.labelOverride && overlaid.count(key(s.rect)) > 0;
        const QPainterPath path = tilePath(s);
        // Size checks below use the bounds of the inset outline, so they apply to what is actually
        // drawn.
        const QRectF r = path.boundingRect();
        // Hairline tiles gain nothing from antialiasing and cost the most with it.
        painter.setRenderHint(QPainter::Antialiasing, r.width() > 3 && r.height() > 3);

        if (s.isAggregateTile) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(VisualizationCanvas::withOpacity(NodeColors::genericFileColor(), fill));
            painter.drawPath(path);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(boundaryPen);
            painter.drawPath(path);
            // An aggregate label needs more than 64 × 16 points and is fitted by character count,
            // with 8 points of margin.
            if (r.width() > 64 && r.height() > 16) {
                painter.setFont(Typography::systemFont(9));
                painter.setPen(white);
                painter.drawText(r, Qt::AlignCenter, fit(aggregateLabel(s.aggregateBytes), r.width() - 8));
            }
            continue;
        }

        const bool isFile = !node->isDirectory();
        const double header = headerHeight(s.rect);
        // This uses the same radius rule as tilePath, so the header's top corners follow the
        // tile's own.
        const double radius = std::max(std::min(0.25 * std::min(r.width(), r.height()), 2.5), 0.0);
        QColor body;
        if (isFile) body = NodeColors::leafColor(*node);
        else body = s.folderBodyCategory ? NodeColors::legendColor(*s.folderBodyCategory) : folderBodyColor();
        painter.setPen(Qt::NoPen);
        painter.setBrush(VisualizationCanvas::withOpacity(body, fill));
        painter.drawPath(path);
        // The header is filled over the body but before the boundary is stroked, so the frame
        // stays on top.
        if (!isFile && header > 0) {
            painter.setBrush(VisualizationCanvas::withOpacity(folderHeaderColor(), fill));
            painter.drawPath(headerPath(r, header, std::min(header / 2, radius)));
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(boundaryPen);
        painter.drawPath(path);

        // Only tiles larger than 40 × 18 get labels; a tile under an override slice keeps its fill
        // but not its text.
        if (labelHidden || !(r.width() > 40 && r.height() > 18)) continue;
        const double size = fontSize(std::max(r.width(), 18.0));
        // The size prints on the current basis: bytes on disk, or the node's own formatted size.
        const QString sizeLabel = disk ? bytesText(node->scannedBytesOnDisk()) : QString::fromStdString(node->formattedBytes());
        if (!isFile && header > 0) {
            // The strip's text stays inside the strip: a short header (a low folder tile) takes a
            // smaller font, and none below the smallest the treemap writes, rather than running
            // over the tiles beneath it.
            const double fitting = std::min(size - 1, std::floor(header - 3));
            // Example: a 10-point header with an 11-point label gives fitting = min(10, 7) = 7,
            // which is below 9, so the strip stays unlabelled. A 16-point header gives min(10, 13)
            // = 10.
            if (fitting < kSmallestFont) continue;
            const QFont nameFont = Typography::systemFont(fitting, Typography::Weight::bold);
            const QFont sizeFont = Typography::systemFont(std::max(fitting - 1, kSmallestFont));
            painter.save();
            painter.setClipRect(QRectF(r.left(), r.top(), r.width(), header));
            const QString name = s.labelOverride
                                     ? DisplayName::of(*s.labelOverride)
                                     : nodeName(*node);
            const QFontMetricsF sizeMetrics(sizeFont);
            // The name gets the tile width minus 4 points on each side, the size label's width and
            // a 6-point gap, but never less than 10. A tile 200 wide with a 50-wide size label
            // leaves 136.
            const double nameWidth = std::max(r.width() - 4 - 4 - sizeMetrics.horizontalAdvance(sizeLabel) - 6, 10.0);
            const double y = r.top() + header / 2;
            painter.setFont(nameFont);
            painter.setPen(white);
            painter.drawText(QRectF(r.left() + 4, y - 20, nameWidth + 1, 40), Qt::AlignLeft | Qt::AlignVCenter,
                             truncateFit(name, nameWidth, nameFont));
            // The size label is truncated to half the tile width and right-aligned 4 points in
            // from the edge.
            const QString sizeText = truncateFit(sizeLabel, std::max(r.width() / 2, 10.0), sizeFont);
            painter.setFont(sizeFont);
            painter.setPen(folderSizeColor());
            painter.drawText(QRectF(r.left(), y - 20, r.width() - 4, 40), Qt::AlignRight | Qt::AlignVCenter, sizeText);
            painter.restore();
        } else {
            const QFont nameFont = Typography::systemFont(size);
            const QFont sizeFont = Typography::systemFont(size - 1);
            const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(sizeLabel);
            // The size shows only if at least 40 points remain beside it. For example, a tile 90
            // wide with a 45-wide size label shows it, and the name gets 90 − 3 − 53 − 3 = 31
            // points.
            const bool showSize = r.width() - sizeWidth >= 40;
            const double nameWidth = std::max(r.width() - 3 - (showSize ? sizeWidth + 8 : 0) - 3, 6.0);
            // The label line sits at most 7 points below the tile's top, so labels hug the upper
            // edge.
            const double y = r.top() + std::min(r.height() / 2, 7.0);
            painter.setFont(nameFont);
            painter.setPen(white);
            painter.drawText(QRectF(r.left() + 3, y - 20, nameWidth + 1, 40), Qt::AlignLeft | Qt::AlignVCenter,
                             truncateFit(nodeName(*node), nameWidth, nameFont));
            if (showSize) {
                painter.setFont(sizeFont);
                painter.setPen(whiteSoft);
                painter.drawText(QRectF(r.left(), y - 20, r.width() - 3, 40), Qt::AlignRight | Qt::AlignVCenter,
                                 truncateFit(sizeLabel, std::max(r.width() / 2, 10.0), sizeFont));
            }
        }
    }
}

void TreemapView::paintCanvas(QPainter& painter) {
    if (slices_.empty()) {
        paintEmptyState(painter);
        return;
    }
    // The area is the images' own size in points: that of the canvas the layout was made for.
    const QRectF area(QPointF(0, 0), normal_.deviceIndependentSize());
    const std::optional<int64_t> hovered = hoveredID();
    const TreemapLayout::Slice* hoveredSlice = hovered ? sliceByID(*hovered) : nullptr;
    // The layers are opaque: copying them is far cheaper than blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!hoveredSlice) {
        painter.drawImage(area, normal_);
    } else {
        // Everything dimmed, then the hovered tile's own visible part (its frame and header,
        // not the tiles nested in it) at full strength.
        painter.drawImage(area, dimmed_);
        // Its descendants come after it in the list (not right after it: a folder's siblings
        // are listed before anything inside them) and lie within its rectangle.
        QRectF nested;
        // hoveredSlice points into slices_, so pointer subtraction gives its index.
        const size_t index = size_t(hoveredSlice - slices_.data());
        // Every later, deeper slice that lies inside the hovered rectangle is merged into one
        // bounding rectangle.
        for (size_t j = index + 1; j < slices_.size(); ++j)
            if (slices_[j].depth > hoveredSlice->depth && hoveredSlice->rect.contains(slices_[j].rect))
                nested = nested.united(slices_[j].rect);
        // The hovered tile's pixel area, clipped to the image and minus its children's bounds,
        // leaves its header and frame margin. Only those rectangles are copied from the normal
        // image.
        QRegion own(hoveredSlice->rect.toAlignedRect().intersected(area.toAlignedRect()));
        if (!nested.isEmpty()) own -= QRegion(nested.toAlignedRect());
        const double dpr = normal_.devicePixelRatio();
        // Source rectangles are in image pixels, so at ratio 2 a 10 × 10 point rectangle reads 20
        // × 20 pixels.
        for (const QRect& r : own)
            painter.drawImage(QRectF(r), normal_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    }
    // Outlines blend normally over the copied layers.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const FileNode* selected = app_.selectedNode();
    // The selected tile gets a 2-point accent outline, matched by node id, and only the first
    // matching slice is stroked. Aggregates are skipped, and so is a hovered tile, whose hover
    // outline is drawn instead.
    if (selected) {
        for (const auto& s : slices_) {
            if (s.isAggregateTile || &s == hoveredSlice) continue;
            FileNode* node = resolve(s);
            if (node && node->id() == selected->id()) {
                painter.setPen(QPen(app_.accent().color(), 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(tilePath(s));
                break;
            }
        }
    }
    // The hover outline is drawn last, so it stays on top of the selection outline.
    if (hoveredSlice) {
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tilePath(*hoveredSlice));
    }
}

}  // namespace kestrova
