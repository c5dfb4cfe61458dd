#pragma once

#include "state/SizeMode.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The sunburst's layout: the shown folder's subtree as rings of annular slices, each folder's
// children sharing out that folder's own angle range by weight. Angles are radians from the
// positive x axis towards positive y (clockwise on screen, −π/2 straight up) and are never
// normalised. Pure functions over a finished tree; safe on any thread.
class SunburstLayout {
public:
    // The bloat-category keys whose items are left out.
    using BloatKeys = std::set<std::string, std::less<>>;

    // One annular sector.
    struct Slice {
        int64_t id = 0;            // the node's id
        double innerRadius = 0;    // inner radius of its ring, points
        double outerRadius = 0;    // outer radius of its ring, points
        double startAngle = 0;     // where the sector begins, radians
        double endAngle = 0;       // where it ends
        int64_t depth = 0;         // its ring, 0 for the shown folder's children
    };

    // Slices of each ring in list order, which is also increasing angle: hit testing by
    // binary search instead of trying every slice.
    struct Rings {
        struct Ring {
            double inner = 0, outer = 0;
            std::vector<uint32_t> slices;  // indices into the slice list
        };
        std::vector<Ring> rings;
        double base = 0;  // the angle the first ring starts at
    };

    // A full turn.
    static constexpr double twoPi = 6.283185307179586;
    // The most children a folder may have for its narrow slices to be left out of a layout.
    static constexpr size_t mostChildrenCut = 4096;

    // The slices of the subtree of `root` in pre-order (a slice, then its subtree's slices, then
    // its next sibling's). The root's children share the full circle from `startAngle`; a
    // folder's children are laid out while `maxDepth` levels remain. Children weighing under one
    // byte are left out with their subtrees; siblings run largest first, equal weights in stored
    // order. `center` does not enter the result. A raised `stop` ends the walk early; `nodes`,
    // when given, receives each slice's node at the slice's index.
    // A folder whose slice spans less than `finestSpan` radians has the slices of its subtree
    // left out: none of them could span more. Such a narrow slice is left out as well where its
    // folder has at most mostChildrenCut children (finding it again lays them all out); beyond,
    // it is kept. `deepest`, when given, receives the ring (depth) of the deepest slice there
    // would be without that cut (-1 for none).
    static std::vector<Slice> layout(const FileNode& root, QPointF center, double innerRadius, double ringWidth,
                                     int maxDepth, double startAngle = -twoPi / 4, SizeMode sizeMode = SizeMode::logical,
                                     const BloatKeys& excludedBloat = {}, const std::atomic<bool>* stop = nullptr,
                                     std::vector<const FileNode*>* nodes = nullptr, double finestSpan = 0,
                                     int64_t* deepest = nullptr);

    // The slice that layout() without a cut gives `node` (nothing when it gives none), found by
    // laying out only the folders on the way down to it: a slice the cut left out.
    static std::optional<Slice> sliceOf(const FileNode& root, const FileNode& node, double innerRadius, double ringWidth,
                                        int maxDepth, double startAngle = -twoPi / 4,
                                        SizeMode sizeMode = SizeMode::logical, const BloatKeys& excludedBloat = {});

    // The slices layout() gives the children of `folder` beneath its slice `slice` (one ring
    // further out, `ringWidth` wide), in list order; `nodes`, when given, receives their nodes.
    static std::vector<Slice> childSlices(const FileNode& folder, const Slice& slice, double ringWidth,
                                          SizeMode sizeMode = SizeMode::logical, const BloatKeys& excludedBloat = {},
                                          std::vector<const FileNode*>* nodes = nullptr);

    // The id of the root (0 without one), "-", then the size's width and height truncated to whole
    // numbers and joined by "x" ("42-812x590").
    static QString key(const FileNode* root, QSizeF size, QPointF center);

    // True when the point at distance `r` and angle `theta` from the centre lies on the slice,
    // edges included. The angle is brought into [start, start + 2π), so a slice spanning the whole
    // circle answers everywhere on its ring.
    static bool contains(const Slice& slice, double r, double theta);

    // The per-ring index of a slice list made by layout().
    static Rings rings(const std::vector<Slice>& slices);

    // The index of the first slice in list order that contains the point at (dx, dy) from the
    // centre; nothing when none does.
    static std::optional<size_t> hit(const std::vector<Slice>& slices, const Rings& rings, double dx, double dy);
};

}  // namespace kestrova
