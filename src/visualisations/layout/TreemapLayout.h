#pragma once

#include "core/scan/FileTypeCategory.h"

#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class FileNode;

// The treemap's layout: the shown folder's subtree as one flat list of tiles, drawn in list
// order. The shown folder's children are laid in two bands (the well-known user folders at the
// bottom), every folder tile is subdivided below a header strip down to three levels, items too
// small to see are merged into one tile per folder, and the whole list stays within maxSlices.
// Pure functions over a finished tree; no state, safe on any thread. Slices point into the tree,
// so whoever keeps them keeps the tree's std::shared_ptr too.
class TreemapLayout {
public:
    // The bloat-category keys whose items are left out.
    using BloatKeys = std::set<std::string, std::less<>>;

    // Most slices one layout returns; every append checks it.
    static constexpr int maxSlices = 12000;
    // Most children of one folder that a partition lays out (the largest ones).
    static constexpr int childrenPerNode = 600;
    // Smallest folder tile, in square points, that is subdivided.
    static constexpr double minimumRecurseArea = 400;
    // A placed tile becomes a slice only when both its sides exceed this.
    static constexpr double minSliceDimension = 0.75;
    // Tallest folder header strip.
    static constexpr double headerHeight = 16;
    // Deepest slice depth; folders at this depth are not subdivided.
    static constexpr int maxContainerDepth = 3;
    // Inset of a folder's content area on every side.
    static constexpr double nestedPadding = 1;
    // An item whose tile would cover less than microPixel² square points is micro.
    static constexpr double microPixel = 8;
    // The size fold's threshold is the bytes worth this many micro areas.
    static constexpr double microSizeMultiplier = 3;
    // Lower clamp of the top band's share of the height; the upper clamp is 1 minus this.
    static constexpr double topZoneFloorFrac = 0.33;
    // Smallest share of one tile in the bottom band.
    static constexpr double bandMinorFloorFrac = 0.18;
    // Children of the shown folder laid in the bottom band (exact, case-sensitive names).
    static constexpr std::array<std::string_view, 2> bottomZoneNames{"Library", "Documents"};

    // One laid-out tile.
    struct Slice {
        int64_t id = 0;                                      // the node's id, or an aggregate tile's synthetic id
        int64_t nodeID = 0;                                  // the node the slice stands for (an aggregate: its folder)
        FileNode* node = nullptr;                            // that node
        QRectF rect;                                         // in the layout rectangle's coordinates, y downwards
        int depth = 0;                                       // 0 for top-level tiles, up to maxContainerDepth
        bool isFolder = false;                               // the node is a directory
        std::optional<std::string> labelOverride;            // a collapsed chain's folder names, its first included, joined by " / "
        std::optional<FileTypeCategory> folderBodyCategory;  // a folder's body colour category
        bool isAggregateTile = false;
        int aggregateCount = 0;                              // merged items
        int64_t aggregateBytes = 0;                          // their weight bytes
        FileTypeCategory aggregateCategory = FileTypeCategory::other;  // holds most of the merged bytes
        int rootIndex = 0;                                   // a depth-0 tile's position among all band tiles
    };

    // One tile produced by a partition.
    struct Placed {
        FileNode* node = nullptr;  // the node; for an aggregate tile the folder owning the micro items
        QRectF rect;
        std::optional<FileTypeCategory> folderBodyCategory;
        bool isAggregateTile = false;
        int aggregateCount = 0;
        int64_t aggregateBytes = 0;
        FileTypeCategory aggregateCategory = FileTypeCategory::other;
        int64_t syntheticID = 0;  // 0 when there is none
    };

    // A weighted input of squarify(): the item's share of its partition and what its tile carries.
    struct Item {
        FileNode* node = nullptr;
        double weight = 0;
        std::optional<FileTypeCategory> folderBodyCategory;
        bool isAggregate = false;
        int aggregateCount = 0;
        int64_t aggregateBytes = 0;
        FileTypeCategory aggregateCategory = FileTypeCategory::other;
        int64_t syntheticID = 0;
    };

    // The layout of `root`'s visible subtree in `rect` (origin and canvas size). `disk` weighs by
    // allocated bytes; `applySizeFold` (set when the scan root is shown) hides the children of
    // folders whose children are all tiny; `excludedBloat` hides those bloat categories.
    static std::vector<Slice> layoutSlate(FileNode& root, const QRectF& rect, bool disk, bool applySizeFold,
                                          const BloatKeys& excludedBloat);

    // Subdivides one folder tile into `out`, slices at `depth`. `budget` is the most slices the
    // call may add and drops by one per slice: each level is appended whole before any of its
    // folders is entered (a level that does not fit leaves the folder closed), and what is left
    // is shared among those folders by area. `chainNames` are the folders entered through
    // one-child chains so far.
    static void subdivideSquarify(FileNode& node, const QRectF& rect, int depth, bool disk, int& budget,
                                  const std::vector<std::string>& chainNames, bool applySizeFold,
                                  const BloatKeys& excludedBloat, std::vector<Slice>& out);

    // Lays out one set of siblings in `rect`: the largest childrenPerNode of them, each tile at least
    // `minItemFrac` of the area when that is positive, micro items merged when `aggregateMicro` is
    // set (and also items below the byte threshold when `foldBySize` is set).
    static std::vector<Placed> partition(std::span<FileNode* const> children, FileNode& parent, const QRectF& rect,
                                         bool disk, double minItemFrac, bool aggregateMicro, bool foldBySize);

    // Squarified placement of the items in `rect`, in order, appended to `out`; tiles half a point
    // or less on a side are dropped.
    static void squarify(const std::vector<Item>& items, const QRectF& rect, std::vector<Placed>& out);

    // Raises every fraction below `minimum` to it, taking the difference from the larger ones in
    // proportion; when none is larger, scales them all to `total`.
    static std::vector<double> enforceMinimum(const std::vector<double>& fractions, double minimum, double total);

    // The bytes below which an item would cover less than microSizeMultiplier micro areas of `rect`
    // when `totalBytes` fill it; 0 for an empty rectangle.
    static int64_t microThreshold(int64_t totalBytes, const QRectF& rect);

    // Whether a folder's first `cap` visible children (stored order) all fall below the size-fold
    // threshold of `rect`; false for a non-folder or fewer than two visible children.
    static bool allChildrenMicro(const FileNode& node, const QRectF& rect, bool disk, int cap,
                                 const BloatKeys& excludedBloat);

    // Merges the items at `microIndices` into one aggregate tile of `parent`, placed last; the
    // others keep their order. A partition that is all micro becomes one tile filling `rect`.
    static std::vector<Placed> aggregateMicroTiles(const std::vector<Item>& items,
                                                   const std::vector<size_t>& microIndices, FileNode& parent,
                                                   const QRectF& rect, bool disk);

    // The id of a folder's aggregate tile, distinct from every node id.
    static int64_t syntheticAggregateID(int64_t folderID) { return -(folderID + 1000003); }

    // The colour category of a folder tile (see TreemapFolderCategories).
    static FileTypeCategory folderCategory(const FileNode& folder, bool disk);
};

}  // namespace kestrova
