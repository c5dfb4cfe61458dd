#pragma once

#include "state/SizeMode.h"

#include <QRectF>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The flame graph's layout: band 0 holds the shown folder's children, band k the children of
// every folder listed in band k − 1. Each band runs largest first from the left edge and is cut at
// the right edge; every width shares one scale, the largest item of the whole graph, which spans
// the full width. Pure functions over a finished tree; safe on any thread.
class FlameLayout {
public:
    // The bloat-category keys whose items are left out.
    using BloatKeys = std::set<std::string, std::less<>>;

    // One item of a band and its weight under the size basis.
    struct RowSlice {
        const FileNode* node = nullptr;
        int64_t bytes = 0;
    };

    // One placed item, in canvas coordinates.
    struct RectSlice {
        const FileNode* node = nullptr;
        QRectF rect;
    };

    // Vertical distance between bands.
    static constexpr double rowHeight = 34;
    // Height kept free of bands.
    static constexpr double reservedHeight = 24;
    // Top of band 0.
    static constexpr double firstBandTop = 8;
    // Height of a band's rectangles.
    static constexpr double bandHeight = rowHeight - 3;
    // Left edge of every band.
    static constexpr double leftMargin = 4;
    // Gap between neighbouring items.
    static constexpr double gap = 3;
    // Narrowest item before the edge cut.
    static constexpr double minimumWidth = 2;

    // Bands a canvas of this height holds: ⌊(height − 24) / 34⌋, at least 1.
    static int bandCount(double height);

    // Most items of one band that can show on a canvas of this width: every item takes at least
    // its minimum width and a gap, so the rest of a band is never looked at.
    static size_t visibleLimit(double width);

    // The bands, band 0 first, each sorted larger bytes first, equal bytes by name, then in walk
    // order. Items weighing 0 or less are left out with everything under them; files, links and
    // other non-folders are listed but not descended into. Only the first `keep` items of each
    // band are returned (selected, not sorted whole). A raised `stop` ends the walk early.
    static std::vector<std::vector<RowSlice>> rows(const FileNode& root, int maxDepth, SizeMode sizeMode,
                                                   const BloatKeys& excludedBloat, size_t keep = SIZE_MAX,
                                                   const std::atomic<bool>* stop = nullptr);

    // Places the bands on a canvas of this width: widths scaled by the largest item, at least 2,
    // cut at the right edge; items 1 point wide or less are dropped.
    static std::vector<RectSlice> place(const std::vector<std::vector<RowSlice>>& bands, double width);

    // rows() then place() for a canvas of this size.
    static std::vector<RectSlice> layout(const FileNode& root, double width, double height, SizeMode sizeMode,
                                         const BloatKeys& excludedBloat, const std::atomic<bool>* stop = nullptr);
};

}  // namespace kestrova
