#include "visualisations/layout/MindMapLayout.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrova {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

std::vector<MindMapLayout::Band> MindMapLayout::bands(const FileNode& root, SizeMode sizeMode,
                                                      const BloatKeys& hidden, const std::atomic<bool>* stop) {
    struct Entry {
        const FileNode* node;
        int depth;
        double a0, a1, r;
    };
    struct Weighted {
        const FileNode* node;
        int64_t weight;
    };
    auto hasVisibleChild = [&](const FileNode& node) {
        for (const FileNode* c : node.visibleChildren(hidden))
            if (weightBasis(*c, sizeMode) >= 1) return true;
        return false;
    };
    std::vector<Band> out;
    std::vector<Entry> stack{{&root, 1, -kHalfPi, kHalfPi, firstRadius}};
    std::vector<Weighted> kept;
    while (!stack.empty()) {
        if (stop && stop->load(std::memory_order_relaxed)) return out;
        const Entry e = stack.back();
        stack.pop_back();
        if (e.depth > maxDepth) continue;
        kept.clear();
        double total = 0;
        for (const FileNode* c : e.node->visibleChildren(hidden)) {
            const int64_t w = weightBasis(*c, sizeMode);
            if (w < 1) continue;
            kept.push_back({c, w});
            total += double(w);
        }
        if (!(total > 0)) continue;
        double a = e.a0;
        for (size_t i = 0; i < kept.size(); ++i) {
            if ((i & 1023) == 1023 && stop && stop->load(std::memory_order_relaxed)) return out;
            const auto& k = kept[i];
            const bool children = k.node->isDirectory() && hasVisibleChild(*k.node);
            const double end = a + (e.a1 - e.a0) * double(k.weight) / total;
            out.push_back({k.node, e.r, e.r + bandWidth, a, end, double(k.weight) / total, children});
            if (children && e.depth <= 2) stack.push_back({k.node, e.depth + 1, a, end, e.r + bandWidth});
            a = end;
        }
    }
    return out;
}

MindMapLayout::Levels MindMapLayout::levels(const std::vector<Band>& bands) {
    std::map<double, size_t> byInner;
    Levels out;
    for (size_t i = 0; i < bands.size(); ++i) {
        auto [it, added] = byInner.emplace(bands[i].inner, out.levels.size());
        if (added) out.levels.push_back({bands[i].inner, bands[i].outer, {}});
        out.levels[it->second].bands.push_back(uint32_t(i));
    }
    for (auto& level : out.levels) {
        // Equal starts keep list order, so the last of a run is the one drawn on top.
        std::stable_sort(level.bands.begin(), level.bands.end(),
                         [&](uint32_t a, uint32_t b) { return bands[a].start < bands[b].start; });
        level.bands.shrink_to_fit();
    }
    return out;
}

std::optional<size_t> MindMapLayout::hit(const std::vector<Band>& bands, const Levels& levels, double dx, double dy) {
    if (dx < 0) return std::nullopt;
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    std::optional<size_t> best;
    for (const auto& level : levels.levels) {
        if (r < level.inner || r > level.outer) continue;
        auto it = std::upper_bound(level.bands.begin(), level.bands.end(), theta,
                                   [&](double value, uint32_t i) { return value < bands[i].start; });
        // Bands of one level do not overlap, apart from shared edges and zero-width bands: look
        // back over those starting at theta and the one before them.
        while (it != level.bands.begin()) {
            --it;
            const Band& b = bands[*it];
            if (theta <= b.end && (!best || *it > *best)) best = *it;
            if (b.start < theta) break;
        }
    }
    return best;
}

}  // namespace kestrova
