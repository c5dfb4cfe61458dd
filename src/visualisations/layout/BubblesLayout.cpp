/*
 * Lays out one folder's children as circles whose areas follow their weights. layout picks the
 * heaviest maxPacked visible children in a single pass over a bounded heap and scales their radii
 * against the total of every counted child. pack then places each circle in turn at the point
 * nearest the origin where it touches two earlier circles without overlapping any. A folder with a
 * single counted child instead shows it centred and recurses into it while depth remains. The stop
 * flag is checked in both loops.
 */
#include "visualisations/layout/BubblesLayout.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kestrova {

void BubblesLayout::pack(std::vector<Bubble>& c, const std::atomic<bool>* stop) {
    const size_t n = c.size();
    if (n == 0) return;
    // The first circle sits at the origin, and the second touches it on the positive x axis.
    c[0].center = QPointF(0, 0);
    if (n == 1) return;
    c[1].center = QPointF(c[0].radius + c[1].radius, 0);
    for (size_t i = 2; i < n; ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        const double ri = c[i].radius;
        auto valid = [&](double x, double y) {
            // Rejects a point only when it lies closer to an earlier centre than the two radii
            // summed minus the tolerance. Contact within the tolerance therefore passes, and a sum
            // that is not positive rejects nothing.
            for (size_t j = 0; j < i; ++j) {
                const double dx = x - c[j].center.x(), dy = y - c[j].center.y();
                const double least = c[j].radius + ri - tolerance;
                if (least > 0 && dx * dx + dy * dy < least * least) return false;
            }
            return true;
        };
        bool found = false;
        double bestX = 0, bestY = 0, bestDistance = 0;
        for (size_t a = 0; a < i; ++a) {
            for (size_t b = a + 1; b < i; ++b) {
                const double Ra = c[a].radius + ri, Rb = c[b].radius + ri;
                const double ax = c[a].center.x(), ay = c[a].center.y();
                const double ux0 = c[b].center.x() - ax, uy0 = c[b].center.y() - ay;
                const double d = std::hypot(ux0, uy0);
                // Skips coinciding centres (including a NaN distance) and pairs too far apart for
                // one circle to touch both.
                if (!(d > 0) || d > Ra + Rb) continue;
                // Centres at distance Ra from a and Rb from b lie where two circles cross. x is
                // the distance along a→b and h the offset across it. For example, with a at (0,0),
                // b at (4,0) and Ra = Rb = 3: x = (9 − 9 + 16)/8 = 2 and h = √5, giving (2,
                // ±2.24).
                const double x = (Ra * Ra - Rb * Rb + d * d) / (2 * d);
                // Clamping at 0 keeps a tiny negative value from rounding out of sqrt.
                const double h = std::sqrt(std::max(0.0, Ra * Ra - x * x));
                const double ux = ux0 / d, uy = uy0 / d;
                const double px = ax + x * ux, py = ay + x * uy;
                const double candidates[2][2] = {{px - uy * h, py + ux * h}, {px + uy * h, py - ux * h}};
                for (const auto& cand : candidates) {
                    // Distance from the origin, which is the first circle's centre.
                    const double distance = std::hypot(cand[0], cand[1]);
                    if (found && !(distance < bestDistance)) continue;  // only a strictly nearer one replaces
                    if (!valid(cand[0], cand[1])) continue;
                    found = true;
                    bestX = cand[0];
                    bestY = cand[1];
                    bestDistance = distance;
                }
            }
        }
        // When no pair offers a free spot, the circle is put beside the first one on the x axis.
        c[i].center = found ? QPointF(bestX, bestY) : QPointF(ri + c[0].radius, 0);
    }
}

std::vector<BubblesLayout::BubbleNode> BubblesLayout::layout(const FileNode& root, double R, int maxDepth,
                                                             SizeMode sizeMode, const BloatKeys& excludedBloat,
                                                             const std::atomic<bool>* stop) {
    struct Weighted {
        const FileNode* node;
        int64_t weight;
        size_t index;  // among the children kept
    };
    // Largest first, equal weights in stored order. Only the circles packed need their order:
    // one pass over the children keeps the largest in a bounded heap, its top the first to drop,
    // so that a folder of a million files costs no list of them.
    auto before = [](const Weighted& a, const Weighted& b) {
        // Heavier first, then earlier index. Used as the heap's ordering, this leaves the
        // lightest, latest child at the front.
        return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
    };
    std::vector<Weighted> largest;
    largest.reserve(maxPacked);
    size_t count = 0;
    double total = 0;
    const std::span<FileNode* const> children = root.children();
    for (size_t i = 0; i < children.size(); ++i) {
        // The stop flag is read once every 4096 children.
        if ((i & 4095) == 4095 && stop && stop->load(std::memory_order_relaxed)) return {};
        // A wide folder's children lie all over memory: fetch ahead of the walk.
        if (i + 8 < children.size()) __builtin_prefetch(children[i + 8]);
        const FileNode* child = children[i];
        if (!excludedBloat.empty() && child->isBloatHidden(excludedBloat)) continue;
        const int64_t w = weightBasis(*child, sizeMode);
        // Zero-weight children are neither counted nor drawn.
        if (w < 1) continue;
        total += double(w);
        // The index counts only kept children, so ties follow stored order among them.
        const Weighted k{child, w, count++};
        if (largest.size() < maxPacked) {
            largest.push_back(k);
            std::push_heap(largest.begin(), largest.end(), before);
        } else if (before(k, largest.front())) {
            std::pop_heap(largest.begin(), largest.end(), before);
            largest.back() = k;
            std::push_heap(largest.begin(), largest.end(), before);
        }
    }
    if (largest.empty()) return {};
    // sort_heap orders by `before`, so the list runs heaviest first.
    std::sort_heap(largest.begin(), largest.end(), before);
    const size_t packed = largest.size();

    std::vector<BubbleNode> out;
    // Exactly one counted child fills 0.9·R at the centre. A folder recurses at 0.7 of that radius
    // while maxDepth allows.
    if (count == 1) {
        const FileNode* node = largest[0].node;
        BubbleNode only{node, {node->id(), 0.9 * R, QPointF(0, 0)}, {}};
        if (node->isDirectory() && maxDepth >= 1)
            only.children = layout(*node, 0.7 * 0.9 * R, maxDepth - 1, sizeMode, excludedBloat, stop);
        out.push_back(std::move(only));
        return out;
    }

    total = std::max(total, 1.0);
    // The largest children are packed; the rest, too small to find among them, are left out.
    std::vector<Bubble> circles;
    circles.reserve(packed);
    for (size_t i = 0; i < packed; ++i)
        circles.push_back({largest[i].node->id(), std::sqrt(double(largest[i].weight) / total) * R * 0.9, QPointF()});
    pack(circles, stop);
    for (size_t i = 0; i < packed; ++i) out.push_back({largest[i].node, circles[i], {}});
    // Packing runs heaviest first, but the result is returned ordered by node id.
    std::stable_sort(out.begin(), out.end(), [](const BubbleNode& a, const BubbleNode& b) { return a.bubble.id < b.bubble.id; });
    return out;
}

}  // namespace kestrova
