/*
 * Turns a scanned tree into flame-graph rectangles in two stages. rows() walks the tree one depth
 * at a time, building one band per depth and keeping only the heaviest items of each band. place()
 * then lays those bands out on one width scale. layout() ties the two together: the canvas height
 * sets the depth and the canvas width caps each band, so items that could never show are neither
 * stored nor sorted.
 */
#include "visualisations/layout/FlameLayout.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

int FlameLayout::bandCount(double height) {
    // For example, a height of 400 gives trunc(376 / 34) = 11 bands, and any height below 58 still
    // gets one band.
    return std::max(1, int(std::trunc((height - reservedHeight) / rowHeight)));
}

size_t FlameLayout::visibleLimit(double width) {
    // The negated comparison also catches a NaN width. For example, a width of 504 allows
    // floor(500 / 5) + 2 = 102 items.
    if (!(width > leftMargin)) return 2;
    return size_t(std::floor((width - leftMargin) / (minimumWidth + gap))) + 2;
}

std::vector<std::vector<FlameLayout::RowSlice>> FlameLayout::rows(const FileNode& root, int maxDepth, SizeMode sizeMode,
                                                                  const BloatKeys& excludedBloat, size_t keep,
                                                                  const std::atomic<bool>* stop) {
    // The walk numbers each item in walk order, which breaks the last ties.
    struct Entry {
        const FileNode* node;
        int64_t bytes;
        size_t order;
    };
    auto before = [](const Entry& a, const Entry& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        const int names = a.node->name().compare(b.node->name());
        if (names != 0) return names < 0;
        return a.order < b.order;
    };
    // Each band keeps only its `keep` first entries, in a heap whose front is the last of them:
    // a folder of a million files then costs a few hundred entries, not a copy of the whole band.
    std::vector<std::vector<Entry>> bands;
    std::vector<const FileNode*> level{&root};
    size_t order = 0;
    for (int depth = 1; depth <= maxDepth && !level.empty(); ++depth) {
        std::vector<const FileNode*> next;
        std::vector<Entry> band;
        bool any = false;
        for (const FileNode* node : level) {
            if (stop && stop->load(std::memory_order_relaxed)) return {};
            for (const FileNode* child : node->children()) {
                if (!excludedBloat.empty() && child->isBloatHidden(excludedBloat)) continue;
                const int64_t bytes = weightBasis(*child, sizeMode);
                if (bytes <= 0) continue;
                any = true;
                if (child->isDirectory()) next.push_back(child);
                const Entry entry{child, bytes, order++};
                if (band.size() < keep) {
                    band.push_back(entry);
                    std::push_heap(band.begin(), band.end(), before);
                } else if (keep > 0 && before(entry, band.front())) {
                    std::pop_heap(band.begin(), band.end(), before);
                    band.back() = entry;
                    std::push_heap(band.begin(), band.end(), before);
                }
            }
        }
        // The walk stops at the first depth with no item of positive weight, so no empty band is
        // ever returned.
        if (!any) break;
        bands.push_back(std::move(band));
        level.swap(next);
    }
    std::vector<std::vector<RowSlice>> out;
    out.reserve(bands.size());
    for (auto& band : bands) {
        if (stop && stop->load(std::memory_order_relaxed)) return {};
        // With the same comparator, sort_heap leaves the band in ascending order under before:
        // heaviest first.
        std::sort_heap(band.begin(), band.end(), before);
        std::vector<RowSlice> row;
        row.reserve(band.size());
        for (const Entry& e : band) row.push_back({e.node, e.bytes});
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<FlameLayout::RectSlice> FlameLayout::place(const std::vector<std::vector<RowSlice>>& bands, double width) {
    int64_t largest = 0;
    for (const auto& band : bands)
        for (const auto& slice : band) largest = std::max(largest, slice.bytes);
    // Every width is measured against the single heaviest item of all bands. The value 1 only
    // keeps the division defined when the bands hold nothing.
    const double scale = largest > 0 ? double(largest) : 1.0;
    std::vector<RectSlice> out;
    for (size_t i = 0; i < bands.size(); ++i) {
        double x = leftMargin;
        const double y = rowHeight * double(i) + firstBandTop;
        for (const auto& slice : bands[i]) {
            if (x >= width) break;  // nothing further fits in this band
            // For example, at width 800 and scale 1000, an item of 250 bytes is 200 wide, while an
            // item of 1 byte computes to 0.8 and is raised to 2.
            const double w = std::max(width * double(slice.bytes) / scale, minimumWidth);
            const double shown = std::min(w, width - x);
            // A slice cut down to 1 point or less at the edge is dropped. x still advances past
            // the width, which then ends the band.
            if (shown > 1) out.push_back({slice.node, QRectF(x, y, shown, bandHeight)});
            x += shown + gap;
        }
    }
    return out;
}

std::vector<FlameLayout::RectSlice> FlameLayout::layout(const FileNode& root, double width, double height,
                                                        SizeMode sizeMode, const BloatKeys& excludedBloat,
                                                        const std::atomic<bool>* stop) {
    const auto bands = rows(root, bandCount(height), sizeMode, excludedBloat, visibleLimit(width), stop);
    return place(bands, width);
}

}  // namespace kestrova
