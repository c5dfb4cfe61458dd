#pragma once

#include "state/SizeMode.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The mind map's layout: up to three bands of fixed width fanning out over a half disc, from
// straight up (−π/2) to straight down (π/2); each level splits its parent's angle range among the
// parent's children by weight, in their stored order. Angles are radians towards positive y (y
// down). Pure functions over a finished tree; safe on any thread.
class MindMapLayout {
public:
    // The bloat-category keys whose items are left out.
    using BloatKeys = std::set<std::string, std::less<>>;

    // One band segment.
    struct Band {
        const FileNode* node = nullptr;
        double inner = 0;         // inner radius, points
        double outer = 0;         // outer radius (inner + 70)
        double start = 0;         // start angle, radians
        double end = 0;           // end angle
        double weight = 0;        // the node's share of its parent's weight among its siblings
        bool hasChildren = false;  // a folder with a visible child of at least one byte

        // The angle the band spans.
        double arcLength() const { return end - start; }
        // The angle halfway along it.
        double mid() const { return (start + end) / 2; }
    };

    // Bands of each level sorted by start angle, for hit testing by binary search.
    struct Levels {
        struct Level {
            double inner = 0, outer = 0;
            std::vector<uint32_t> bands;  // indices into the band list, by start angle
        };
        std::vector<Level> levels;
    };

    // Inner radius of the first level.
    static constexpr double firstRadius = 8;
    // Width of every level.
    static constexpr double bandWidth = 70;
    // Levels laid out.
    static constexpr int maxDepth = 3;

    // The bands of the subtree of `root`, depth first with the most recently pushed folder first:
    // all of the root's children, then the children of its last folder child that has children,
    // and so on. Children under one byte are left out with their subtrees. A folder whose band
    // would span less than `finestSpan` points along the outer edge of the outermost level keeps
    // its band (with hasChildren), but its subtree's bands are left out: none of them could span
    // more, and a folder of hundreds of thousands of files would otherwise take as many bands
    // that never show. A raised `stop` ends the work early.
    static std::vector<Band> bands(const FileNode& root, SizeMode sizeMode, const BloatKeys& excludedBloat,
                                   const std::atomic<bool>* stop = nullptr, double finestSpan = 0);

    // The per-level index of a band list.
    static Levels levels(const std::vector<Band>& bands);

    // The index of the band hit by a point at (dx, dy) from the centre, the last in list order
    // when several are: a point left of the centre hits nothing; radii and angles include their
    // bounds.
    static std::optional<size_t> hit(const std::vector<Band>& bands, const Levels& levels, double dx, double dy);
};

}  // namespace kestrova
