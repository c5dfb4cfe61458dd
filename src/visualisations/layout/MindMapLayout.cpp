#include "visualisations/layout/MindMapLayout.h"

#include "core/scan/FileNode.h"
#include "platform/LargePages.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kestrova {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

std::vector<MindMapLayout::Band> MindMapLayout::bands(const FileNode& root, SizeMode sizeMode,
                                                      const BloatKeys& hidden, const std::atomic<bool>* stop,
                                                      double finestSpan) {
    struct Entry {
        const FileNode* node;
        int depth;
        double a0, a1, r;
    };
    auto shown = [&](const FileNode& c) { return hidden.empty() || !c.isBloatHidden(hidden); };
    auto hasVisibleChild = [&](const FileNode& node) {
        for (const FileNode* c : node.children())
            if (shown(*c) && weightBasis(*c, sizeMode) >= 1) return true;
        return false;
    };
    auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
    constexpr double outermostEdge = firstRadius + maxDepth * bandWidth;
    // Each folder's bands are appended in one pass over its children, a band's weight holding the
    // child's bytes until the folder's total is known; a second pass over the new bands, not over
    // the children again, turns bytes into angles.
    std::vector<Band> out;
    std::vector<Entry> stack{{&root, 1, -kHalfPi, kHalfPi, firstRadius}};
    while (!stack.empty()) {
        if (stopped()) return out;
        const Entry e = stack.back();
        stack.pop_back();
        if (e.depth > maxDepth) continue;
        const std::span<FileNode* const> children = e.node->children();
        const size_t n = children.size();
        const size_t first = out.size();
        LargePages::reserve(out, first + n);
        double total = 0;
        for (size_t i = 0; i < n; ++i) {
            if ((i & 4095) == 4095 && stopped()) {
                out.resize(first);  // only finished folders' bands
                return out;
            }
            // A wide folder's children lie all over memory: fetch ahead of the walk.
            if (i + 8 < n) __builtin_prefetch(children[i + 8]);
            const FileNode* c = children[i];
            if (!shown(*c)) continue;
            const int64_t w = weightBasis(*c, sizeMode);
            if (w < 1) continue;
            const bool folder = c->isDirectory() && hasVisibleChild(*c);
            out.push_back({c, e.r, e.r + bandWidth, 0, 0, double(w), folder});
            total += double(w);
        }
        if (!(total > 0)) continue;
        double a = e.a0;
        for (size_t i = first; i < out.size(); ++i) {
            Band& b = out[i];
            const double bytes = b.weight;
            b.start = a;
            b.end = a + (e.a1 - e.a0) * bytes / total;
            b.weight = bytes / total;
            const bool wideEnough = (b.end - b.start) * outermostEdge >= finestSpan;
            if (b.hasChildren && e.depth <= 2 && wideEnough)
                stack.push_back({b.node, e.depth + 1, b.start, b.end, e.r + bandWidth});
            a = b.end;
        }
    }
    return out;
}

MindMapLayout::Levels MindMapLayout::levels(const std::vector<Band>& bands) {
    // Bands of a level share their inner radius; levels in order of first appearance.
    Levels out;
    std::vector<size_t> counts;
    std::vector<uint32_t> levelOf(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        size_t level = 0;
        while (level < out.levels.size() && out.levels[level].inner != bands[i].inner) ++level;
        if (level == out.levels.size()) {
            out.levels.push_back({bands[i].inner, bands[i].outer, {}});
            counts.push_back(0);
        }
        ++counts[level];
        levelOf[i] = uint32_t(level);
    }
    for (size_t level = 0; level < counts.size(); ++level) LargePages::reserve(out.levels[level].bands, counts[level]);
    for (size_t i = 0; i < bands.size(); ++i) out.levels[levelOf[i]].bands.push_back(uint32_t(i));
    for (auto& level : out.levels) {
        // Equal starts keep list order, so the last of a run is the one drawn on top.
        auto byStart = [&](uint32_t a, uint32_t b) { return bands[a].start < bands[b].start; };
        if (!std::is_sorted(level.bands.begin(), level.bands.end(), byStart))
            std::stable_sort(level.bands.begin(), level.bands.end(), byStart);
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
