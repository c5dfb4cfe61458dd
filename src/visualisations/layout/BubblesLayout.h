#pragma once

#include "state/SizeMode.h"

#include <QPointF>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The bubbles' layout: a node's children as circles whose areas follow their weights, packed
// greedily around the origin, each as near to it as it can sit without overlapping the others by
// more than half a unit. A lone child becomes one large circle with its own children nested in
// it. Pure functions over a finished tree; safe on any thread.
class BubblesLayout {
public:
    // The bloat-category keys whose items are left out.
    using BloatKeys = std::set<std::string, std::less<>>;

    // One circle, in layout units.
    struct Bubble {
        int64_t id = 0;  // the node's id
        double radius = 0;
        QPointF center;
    };

    // A circle with its node and the circles nested in it (in the same coordinates, not relative).
    struct BubbleNode {
        const FileNode* node = nullptr;
        Bubble bubble;
        std::vector<BubbleNode> children;
    };

    // Most circles one level packs exactly: the largest children. Radii still share out the
    // weight of all children; the smaller ones are left out.
    static constexpr size_t maxPacked = 150;
    // Overlap tolerated between two circles, in layout units.
    static constexpr double tolerance = 0.5;

    // The circles of the children of `root`, ordered by node id. Children weighing under one byte
    // are left out. One child gets a circle of 0.9 × containerRadius at the origin with, for a
    // folder while `maxDepth` ≥ 1, its own children nested at 0.63 × containerRadius; two or more
    // share 0.9 × containerRadius by area and carry nothing nested. A raised `stop` ends the
    // packing early.
    static std::vector<BubbleNode> layout(const FileNode& root, double containerRadius, int maxDepth,
                                          SizeMode sizeMode = SizeMode::logical, const BloatKeys& excludedBloat = {},
                                          const std::atomic<bool>* stop = nullptr);

    // Places circles in their order: the first at the origin, the second touching it on the
    // right, each further one at the candidate nearest the origin among the places touching two
    // placed circles (the first found wins a tie), or right of the first circle when none fits.
    static void pack(std::vector<Bubble>& circles, const std::atomic<bool>* stop = nullptr);
};

}  // namespace kestrova
