#include "visualisations/layout/BubblesLayout.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

void BubblesLayout::pack(std::vector<Bubble>& c, const std::atomic<bool>* stop) {
    const size_t n = c.size();
    if (n == 0) return;
    c[0].center = QPointF(0, 0);
    if (n == 1) return;
    c[1].center = QPointF(c[0].radius + c[1].radius, 0);
    for (size_t i = 2; i < n; ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        const double ri = c[i].radius;
        auto valid = [&](double x, double y) {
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
                if (!(d > 0) || d > Ra + Rb) continue;
                const double x = (Ra * Ra - Rb * Rb + d * d) / (2 * d);
                const double h = std::sqrt(std::max(0.0, Ra * Ra - x * x));
                const double ux = ux0 / d, uy = uy0 / d;
                const double px = ax + x * ux, py = ay + x * uy;
                const double candidates[2][2] = {{px - uy * h, py + ux * h}, {px + uy * h, py - ux * h}};
                for (const auto& cand : candidates) {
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
        c[i].center = found ? QPointF(bestX, bestY) : QPointF(ri + c[0].radius, 0);
    }
}

std::vector<BubblesLayout::BubbleNode> BubblesLayout::layout(const FileNode& root, double R, int maxDepth,
                                                             SizeMode sizeMode, const BloatKeys& excludedBloat,
                                                             const std::atomic<bool>* stop) {
    struct Weighted {
        const FileNode* node;
        int64_t weight;
    };
    std::vector<Weighted> kids;
    for (const FileNode* child : root.visibleChildren(excludedBloat)) {
        const int64_t w = weightBasis(*child, sizeMode);
        if (w >= 1) kids.push_back({child, w});
    }
    if (kids.empty()) return {};
    // Largest first, equal weights in stored order. Only the circles packed need their order:
    // the largest are picked out without sorting the rest.
    std::vector<size_t> order(kids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto byIndex = [&](size_t a, size_t b) {
        if (kids[a].weight != kids[b].weight) return kids[a].weight > kids[b].weight;
        return a < b;
    };
    const size_t packed = std::min(kids.size(), maxPacked);
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(packed), order.end(), byIndex);
    std::vector<Weighted> largest;
    largest.reserve(packed);
    for (size_t i = 0; i < packed; ++i) largest.push_back(kids[order[i]]);

    std::vector<BubbleNode> out;
    if (kids.size() == 1) {
        BubbleNode only{kids[0].node, {kids[0].node->id(), 0.9 * R, QPointF(0, 0)}, {}};
        if (kids[0].node->isDirectory() && maxDepth >= 1)
            only.children = layout(*kids[0].node, 0.7 * 0.9 * R, maxDepth - 1, sizeMode, excludedBloat, stop);
        out.push_back(std::move(only));
        return out;
    }

    double total = 0;
    for (const auto& k : kids) total += double(std::max<int64_t>(k.weight, 1));
    total = std::max(total, 1.0);
    // The largest children are packed; the rest, too small to find among them, are left out.
    std::vector<Bubble> circles;
    circles.reserve(packed);
    for (size_t i = 0; i < packed; ++i)
        circles.push_back({largest[i].node->id(), std::sqrt(double(largest[i].weight) / total) * R * 0.9, QPointF()});
    pack(circles, stop);
    for (size_t i = 0; i < packed; ++i) out.push_back({largest[i].node, circles[i], {}});
    std::stable_sort(out.begin(), out.end(), [](const BubbleNode& a, const BubbleNode& b) { return a.bubble.id < b.bubble.id; });
    return out;
}

}  // namespace kestrova
