#include "visualisations/layout/TreemapLayout.h"

#include "core/parallel/ParallelFor.h"
#include "core/scan/FileNode.h"
#include "visualisations/layout/TreemapFolderCategories.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

namespace {

using Slice = TreemapLayout::Slice;
using Placed = TreemapLayout::Placed;
using Item = TreemapLayout::Item;

// Every item counts at least one byte, so empty files still get a tile and no weight is zero.
int64_t weightBytes(const FileNode& node, bool disk) {
    return std::max<int64_t>(disk ? node.scannedBytesOnDisk() : node.scannedBytes(), 1);
}

bool isBottomZoneName(std::string_view name) {
    const auto& names = TreemapLayout::bottomZoneNames;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool bigEnoughForSlice(const QRectF& r) {
    return r.width() > TreemapLayout::minSliceDimension && r.height() > TreemapLayout::minSliceDimension;
}

// A child with its weight bytes and its position in the input, so that the order is total.
struct Weighed {
    FileNode* node;
    int64_t bytes;
    size_t index;
};

bool heavierFirst(const Weighed& a, const Weighed& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    const int byName = FileNode::compareNames(a.node->name(), b.node->name());
    if (byName != 0) return byName < 0;
    return a.index < b.index;
}

// The largest childrenPerNode children by weight bytes, equal sizes by name. Big folders are cut
// down by weight alone first, so names are compared only among the few that can be kept.
std::vector<Weighed> largestChildren(std::span<FileNode* const> children, bool disk) {
    std::vector<Weighed> all;
    all.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) all.push_back({children[i], weightBytes(*children[i], disk), i});
    const size_t keep = std::min<size_t>(all.size(), TreemapLayout::childrenPerNode);
    if (keep < all.size()) {
        const auto boundary = all.begin() + static_cast<ptrdiff_t>(keep) - 1;
        std::nth_element(all.begin(), boundary, all.end(),
                         [](const Weighed& a, const Weighed& b) { return a.bytes > b.bytes; });
        const int64_t boundaryBytes = boundary->bytes;
        all.erase(std::partition(all.begin(), all.end(), [&](const Weighed& w) { return w.bytes >= boundaryBytes; }),
                  all.end());
        std::partial_sort(all.begin(), all.begin() + static_cast<ptrdiff_t>(keep), all.end(), heavierFirst);
        all.resize(keep);
    } else if (!std::is_sorted(all.begin(), all.end(), heavierFirst)) {
        std::sort(all.begin(), all.end(), heavierFirst);
    }
    return all;
}

// What partition() does. Without `withCategories` folder tiles get no category here: the layout
// works them out afterwards, only for the tiles that became slices (most micro items never do).
std::vector<Placed> partitionItems(std::span<FileNode* const> children, FileNode& parent, const QRectF& rect,
                                   bool disk, double minItemFrac, bool aggregateMicro, bool foldBySize,
                                   bool withCategories) {
    if (children.empty()) return {};
    const std::vector<Weighed> kept = largestChildren(children, disk);

    int64_t total = 0;
    for (const Weighed& w : kept) total += w.bytes;
    std::vector<Item> items(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        items[i].node = kept[i].node;
        items[i].weight = static_cast<double>(kept[i].bytes) / static_cast<double>(total);
    }

    if (minItemFrac > 0 && items.size() >= 2) {
        std::vector<double> fractions(items.size());
        for (size_t i = 0; i < items.size(); ++i) fractions[i] = items[i].weight;
        fractions = TreemapLayout::enforceMinimum(fractions, minItemFrac, 1);
        for (size_t i = 0; i < items.size(); ++i) items[i].weight = fractions[i];
    }

    if (withCategories)
        for (Item& item : items)
            if (item.node->isDirectory()) item.folderBodyCategory = TreemapLayout::folderCategory(*item.node, disk);

    if (aggregateMicro && items.size() >= 2 && rect.width() > 0 && rect.height() > 0) {
        const int64_t threshold = foldBySize ? TreemapLayout::microThreshold(total, rect) : 0;
        const double area = rect.width() * rect.height();
        double weightSum = 0;
        for (const Item& item : items) weightSum += item.weight;
        const double microArea = TreemapLayout::microPixel * TreemapLayout::microPixel;
        std::vector<size_t> micro;
        for (size_t i = 0; i < items.size(); ++i) {
            const bool belowBytes = foldBySize && kept[i].bytes < threshold;
            if (belowBytes || area * items[i].weight / weightSum < microArea) micro.push_back(i);
        }
        if (!micro.empty()) return TreemapLayout::aggregateMicroTiles(items, micro, parent, rect, disk);
    }

    std::vector<Placed> placed;
    placed.reserve(items.size());
    TreemapLayout::squarify(items, rect, placed);
    return placed;
}

bool allMicro(std::span<FileNode* const> visible, const QRectF& rect, bool disk, int cap) {
    if (visible.size() < 2) return false;
    const size_t count = std::min(visible.size(), static_cast<size_t>(std::max(cap, 0)));
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += weightBytes(*visible[i], disk);
    const int64_t threshold = TreemapLayout::microThreshold(total, rect);
    for (size_t i = 0; i < count; ++i)
        if (weightBytes(*visible[i], disk) >= threshold) return false;
    return true;
}

// The parts of a layout that stay the same through the whole recursion.
struct Run {
    bool disk;
    bool applySizeFold;
    const TreemapLayout::BloatKeys& excluded;
    std::vector<Slice>& out;

    bool full() const { return out.size() >= static_cast<size_t>(TreemapLayout::maxSlices); }

    void append(const Placed& p, int depth, int rootIndex) {
        Slice s;
        s.id = p.syntheticID != 0 ? p.syntheticID : p.node->id();
        s.nodeID = p.node->id();
        s.node = p.node;
        s.rect = p.rect;
        s.depth = depth;
        s.isFolder = p.node->isDirectory();
        s.folderBodyCategory = p.folderBodyCategory;  // filled in by fillFolderCategories() when absent
        s.isAggregateTile = p.isAggregateTile;
        s.aggregateCount = p.aggregateCount;
        s.aggregateBytes = p.aggregateBytes;
        s.aggregateCategory = p.aggregateCategory;
        s.rootIndex = rootIndex;
        out.push_back(std::move(s));
    }

    void subdivide(FileNode* node, const QRectF& rect, int depth, int& budget,
                   std::vector<std::string_view> chain) {
        const double w = rect.width(), h = rect.height();
        // Chains of folders that each hold one sub-folder collapse into one level. Followed in a
        // loop: such chains can be thousands of folders long, and they do not add depth.
        std::vector<FileNode*> kids;
        for (;;) {
            if (full() || budget < 1 || !node->isDirectory() || w <= 2 || h <= 2) return;
            kids = node->visibleChildren(excluded);
            if (kids.empty() || w * h < TreemapLayout::minimumRecurseArea) return;
            if (kids.size() == 1 && kids.front()->isDirectory()) {
                // The header names the chain from its first folder on: that folder's own tile
                // lies under the header, so its name would be seen nowhere else.
                if (chain.empty()) chain.push_back(node->name());
                node = kids.front();
                chain.push_back(node->name());
                continue;
            }
            break;
        }

        if (w / 2 < 6 || h / 2 < 5) return;
        const double header = (h >= 26 && w >= 40) ? std::min(0.3 * h, TreemapLayout::headerHeight) : 0;
        const double pad = TreemapLayout::nestedPadding;
        const QRectF content(rect.x() + pad, rect.y() + header + pad, w - 2 * pad, h - header - 2 * pad);
        if (content.height() < 8 || content.width() < 6) return;

        if (!chain.empty()) {
            if (full()) return;
            Slice s;
            s.id = node->id();
            s.nodeID = node->id();
            s.node = node;
            s.rect = rect;
            s.depth = depth;
            s.isFolder = true;
            std::string label;
            for (size_t i = 0; i < chain.size(); ++i) {
                if (i > 0) label += " / ";
                label += chain[i];
            }
            s.labelOverride = std::move(label);
            out.push_back(std::move(s));
            --budget;
        }

        // Seen from the scan root, a folder of nothing but crumbs is shown closed.
        if (applySizeFold && allMicro(kids, content, disk, TreemapLayout::childrenPerNode)) return;

        std::vector<Placed> placed = partitionItems(kids, *node, content, disk, 0, true, applySizeFold, false);
        std::erase_if(placed, [](const Placed& p) { return !bigEnoughForSlice(p.rect); });
        // A level is drawn whole or not at all: a folder showing some of its children and an
        // empty body where the rest belong reads as free space. Without room for all of them
        // the folder stays closed, like one too small to open.
        const int count = static_cast<int>(placed.size());
        if (count > budget || out.size() + placed.size() > static_cast<size_t>(TreemapLayout::maxSlices)) return;
        for (const Placed& p : placed) append(p, depth, 0);
        budget -= count;
        if (depth + 1 <= TreemapLayout::maxContainerDepth) descend(placed, depth + 1, budget);
    }

    // Subdivides the folder tiles among `placed` (already appended) in order, each with a share
    // of `budget` in proportion to its area among the tiles still to come, so that what one
    // leaves unused goes to the rest. `budget` drops by what they use.
    void descend(const std::vector<Placed>& placed, int depth, int& budget) {
        auto opens = [](const Placed& p) {
            return !p.isAggregateTile && p.node->isDirectory() &&
                   p.rect.width() * p.rect.height() >= TreemapLayout::minimumRecurseArea;
        };
        double areaLeft = 0;
        for (const Placed& p : placed)
            if (opens(p)) areaLeft += p.rect.width() * p.rect.height();
        for (const Placed& p : placed) {
            if (!opens(p)) continue;
            if (full() || budget < 1 || !(areaLeft > 0)) return;
            const double area = p.rect.width() * p.rect.height();
            const bool last = !(areaLeft - area > 1e-9 * areaLeft);
            const int given = last ? budget : static_cast<int>(std::min<double>(budget, budget * area / areaLeft));
            areaLeft -= area;
            if (given < 1) continue;
            int share = given;
            subdivide(p.node, p.rect, depth, share, {});
            budget -= given - share;
        }
    }
};

// Gives every folder slice from `begin` on its body category. The categories are the costly part
// of a layout (a bounded walk per folder) and do not affect the geometry, so they are computed
// after it, in parallel when there are many; each is a pure function of its node, so the result
// does not depend on the threads.
void fillFolderCategories(std::vector<Slice>& slices, size_t begin, bool disk) {
    std::vector<Slice*> pending;
    for (size_t i = begin; i < slices.size(); ++i) {
        Slice& s = slices[i];
        if (s.isFolder && !s.isAggregateTile && !s.folderBodyCategory) pending.push_back(&s);
    }
    auto fill = [&](size_t i) {
        pending[i]->folderBodyCategory = TreemapLayout::folderCategory(*pending[i]->node, disk);
    };
    constexpr size_t worthThreads = 64;  // below this, starting threads costs more than it saves
    if (pending.size() < worthThreads) {
        for (size_t i = 0; i < pending.size(); ++i) fill(i);
    } else {
        parallelFor(pending.size(), fill);
    }
}

}  // namespace

std::vector<Slice> TreemapLayout::layoutSlate(FileNode& root, const QRectF& rect, bool disk, bool applySizeFold,
                                              const BloatKeys& excludedBloat) {
    std::vector<Slice> slices;
    const std::vector<FileNode*> children = root.visibleChildren(excludedBloat);
    if (children.empty() || !(rect.width() > 4) || !(rect.height() > 4)) return slices;

    std::vector<FileNode*> top, bottom;
    int64_t topBytes = 0, bottomBytes = 0;
    for (FileNode* child : children) {
        if (isBottomZoneName(child->name())) {
            bottom.push_back(child);
            bottomBytes += weightBytes(*child, disk);
        } else {
            top.push_back(child);
            topBytes += weightBytes(*child, disk);
        }
    }
    double f = 1;
    if (top.empty())
        f = 0;
    else if (!bottom.empty())
        f = std::clamp(static_cast<double>(topBytes) / static_cast<double>(topBytes + bottomBytes), topZoneFloorFrac,
                       1 - topZoneFloorFrac);

    const double x = rect.x(), y = rect.y(), W = rect.width(), H = rect.height();
    const QRectF topBand(x, y, W, std::max(f * H - 2, 0.0));
    const QRectF bottomBand(x, y + f * H + 2, W, std::max((1 - f) * H - 2, 0.0));

    std::vector<Placed> placed;
    if (!top.empty()) placed = partitionItems(top, root, topBand, disk, 0, false, true, false);
    if (!bottom.empty()) {
        const std::vector<Placed> lower =
            partitionItems(bottom, root, bottomBand, disk, bandMinorFloorFrac, false, true, false);
        placed.insert(placed.end(), lower.begin(), lower.end());
    }

    Run run{disk, applySizeFold, excludedBloat, slices};
    slices.reserve(maxSlices);
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!bigEnoughForSlice(placed[i].rect)) continue;
        if (run.full()) break;
        run.append(placed[i], 0, static_cast<int>(i));
    }
    // Each top-level tile gets a share of what is left, so one huge folder cannot starve the rest.
    int budget = maxSlices - static_cast<int>(slices.size());
    run.descend(placed, 1, budget);
    fillFolderCategories(slices, 0, disk);
    return slices;
}

void TreemapLayout::subdivideSquarify(FileNode& node, const QRectF& rect, int depth, bool disk, int& budget,
                                      const std::vector<std::string>& chainNames, bool applySizeFold,
                                      const BloatKeys& excludedBloat, std::vector<Slice>& out) {
    const size_t begin = out.size();
    Run run{disk, applySizeFold, excludedBloat, out};
    run.subdivide(&node, rect, depth, budget, std::vector<std::string_view>(chainNames.begin(), chainNames.end()));
    fillFolderCategories(out, begin, disk);
}

std::vector<Placed> TreemapLayout::partition(std::span<FileNode* const> children, FileNode& parent,
                                             const QRectF& rect, bool disk, double minItemFrac, bool aggregateMicro,
                                             bool foldBySize) {
    return partitionItems(children, parent, rect, disk, minItemFrac, aggregateMicro, foldBySize, true);
}

void TreemapLayout::squarify(const std::vector<Item>& items, const QRectF& rect, std::vector<Placed>& out) {
    const double W = rect.width(), H = rect.height();
    if (items.empty() || !(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return;
    double S = 0;
    for (const Item& item : items) S += item.weight;
    if (!(S > 0)) return;

    // Squarify in a space whose area equals the weight sum, then scale back.
    const double s = std::sqrt(S / (W * H));
    double fx = 0, fy = 0, fw = s * W, fh = s * H;

    auto addTile = [&](const Item& item, double tx, double ty, double tw, double th) {
        const double x0 = rect.x() + tx / s, y0 = rect.y() + ty / s;
        const double x1 = x0 + tw / s, y1 = y0 + th / s;
        const double left = std::max(rect.left(), std::min(x0, x1)), right = std::min(rect.right(), std::max(x0, x1));
        const double top = std::max(rect.top(), std::min(y0, y1)), bottom = std::min(rect.bottom(), std::max(y0, y1));
        const double iw = right - left, ih = bottom - top;
        if (!(iw > 0.5 && ih > 0.5) || !std::isfinite(iw) || !std::isfinite(ih)) return;
        Placed p;
        p.node = item.node;
        p.rect = QRectF(left, top, iw, ih);
        p.folderBodyCategory = item.folderBodyCategory;
        p.isAggregateTile = item.isAggregate;
        p.aggregateCount = item.aggregateCount;
        p.aggregateBytes = item.aggregateBytes;
        p.aggregateCategory = item.aggregateCategory;
        p.syntheticID = item.syntheticID;
        out.push_back(std::move(p));
    };

    // The worst aspect ratio of a row with this weight sum, largest and smallest weight.
    auto worst = [](double sum, double largest, double smallest, double side) {
        if (!(side > 0)) return std::numeric_limits<double>::infinity();
        const double side2 = side * side, sum2 = sum * sum;
        return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
    };

    // A row is always a run of consecutive items.
    auto place = [&](size_t begin, size_t end, double sum) {
        if (fh <= fw) {
            const double colW = sum / fh;
            double ty = fy;
            for (size_t i = begin; i < end; ++i) {
                const double th = fh * items[i].weight / sum;
                addTile(items[i], fx, ty, colW, th);
                ty += th;
            }
            fx += colW;
            fw -= colW;
        } else {
            const double rowH = sum / fw;
            double tx = fx;
            for (size_t i = begin; i < end; ++i) {
                const double tw = fw * items[i].weight / sum;
                addTile(items[i], tx, fy, tw, rowH);
                tx += tw;
            }
            fy += rowH;
            fh -= rowH;
        }
    };

    size_t rowBegin = 0;
    double rowSum = items[0].weight, rowMax = rowSum, rowMin = rowSum;
    for (size_t i = 1; i < items.size(); ++i) {
        const double wi = items[i].weight;
        const double side = std::min(fw, fh);
        const double joinedSum = rowSum + wi, joinedMax = std::max(rowMax, wi), joinedMin = std::min(rowMin, wi);
        if (worst(joinedSum, joinedMax, joinedMin, side) <= worst(rowSum, rowMax, rowMin, side)) {
            rowSum = joinedSum;
            rowMax = joinedMax;
            rowMin = joinedMin;
        } else {
            place(rowBegin, i, rowSum);
            rowBegin = i;
            rowSum = rowMax = rowMin = wi;
        }
    }
    place(rowBegin, items.size(), rowSum);
}

std::vector<double> TreemapLayout::enforceMinimum(const std::vector<double>& fractions, double minimum, double total) {
    double deficit = 0;
    for (double f : fractions) deficit += std::max(minimum - f, 0.0);
    if (!(deficit > 0)) return fractions;

    double larger = 0;
    double sum = 0;
    for (double f : fractions) {
        sum += f;
        if (f > minimum) larger += f;
    }
    std::vector<double> out(fractions.size());
    if (!(larger > 0)) {
        const double scale = total / std::max(sum, 0.000000001);
        for (size_t i = 0; i < fractions.size(); ++i) out[i] = fractions[i] * scale;
        return out;
    }
    for (size_t i = 0; i < fractions.size(); ++i) {
        const double f = fractions[i];
        out[i] = f <= minimum ? minimum : f - std::min(deficit * f / larger, f - minimum);
    }
    return out;
}

int64_t TreemapLayout::microThreshold(int64_t totalBytes, const QRectF& rect) {
    const double area = rect.width() * rect.height();
    if (!(area > 0)) return 0;
    const double bytes = microPixel * microPixel * static_cast<double>(std::max<int64_t>(totalBytes, 1)) *
                         microSizeMultiplier / area;
    // A sliver of a rectangle can ask for more bytes than a 64-bit count holds.
    if (!(bytes < 9.2e18)) return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(1, static_cast<int64_t>(bytes));
}

bool TreemapLayout::allChildrenMicro(const FileNode& node, const QRectF& rect, bool disk, int cap,
                                     const BloatKeys& excludedBloat) {
    if (!node.isDirectory()) return false;
    return allMicro(node.visibleChildren(excludedBloat), rect, disk, cap);
}

std::vector<Placed> TreemapLayout::aggregateMicroTiles(const std::vector<Item>& items,
                                                       const std::vector<size_t>& microIndices, FileNode& parent,
                                                       const QRectF& rect, bool disk) {
    std::vector<bool> isMicro(items.size(), false);
    for (size_t i : microIndices)
        if (i < items.size()) isMicro[i] = true;

    int count = 0;
    int64_t aggregateBytes = 0, keptBytes = 0;
    std::array<int64_t, 10> byCategory{};
    std::vector<const Item*> kept;
    for (size_t i = 0; i < items.size(); ++i) {
        const int64_t bytes = weightBytes(*items[i].node, disk);
        if (isMicro[i]) {
            ++count;
            aggregateBytes += bytes;
            byCategory[FileTypeCategory::forName(items[i].node->name()).value()] += bytes;
        } else {
            kept.push_back(&items[i]);
            keptBytes += bytes;
        }
    }

    Item aggregate;
    aggregate.node = &parent;
    aggregate.isAggregate = true;
    aggregate.aggregateCount = count;
    aggregate.aggregateBytes = aggregateBytes;
    // Equal totals go to the category listed first.
    size_t best = 0;
    for (size_t c = 1; c < byCategory.size(); ++c)
        if (byCategory[c] > byCategory[best]) best = c;
    aggregate.aggregateCategory =
        byCategory[best] > 0 ? FileTypeCategory::allCases()[best] : FileTypeCategory(FileTypeCategory::other);
    aggregate.syntheticID = syntheticAggregateID(parent.id());

    if (kept.empty()) {
        Placed p;
        p.node = &parent;
        p.rect = rect;
        p.isAggregateTile = true;
        p.aggregateCount = aggregate.aggregateCount;
        p.aggregateBytes = aggregate.aggregateBytes;
        p.aggregateCategory = aggregate.aggregateCategory;
        p.syntheticID = aggregate.syntheticID;
        return {p};
    }

    const double total = static_cast<double>(std::max<int64_t>(keptBytes + aggregateBytes, 1));
    std::vector<Item> reweighed;
    reweighed.reserve(kept.size() + 1);
    for (const Item* item : kept) {
        Item r;
        r.node = item->node;
        r.weight = static_cast<double>(weightBytes(*item->node, disk)) / total;
        r.folderBodyCategory = item->folderBodyCategory;
        reweighed.push_back(std::move(r));
    }
    aggregate.weight = static_cast<double>(aggregateBytes) / total;
    reweighed.push_back(aggregate);

    std::vector<Placed> placed;
    placed.reserve(reweighed.size());
    squarify(reweighed, rect, placed);
    return placed;
}

FileTypeCategory TreemapLayout::folderCategory(const FileNode& folder, bool disk) {
    return TreemapFolderCategories::folderCategory(folder, disk);
}

}  // namespace kestrova
