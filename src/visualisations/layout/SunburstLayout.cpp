#include "visualisations/layout/SunburstLayout.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

struct Walk {
    const SunburstLayout::BloatKeys& hidden;
    SizeMode sizeMode;
    double ringWidth;
    const std::atomic<bool>* stop;
    std::vector<SunburstLayout::Slice>& out;
    std::vector<const FileNode*>* nodes;

    void lay(const FileNode& node, double a0, double span, double inner, int depthLeft, int64_t ring) {
        struct Weighted {
            const FileNode* node;
            int64_t weight;
        };
        std::vector<Weighted> kids;
        const std::vector<FileNode*> visible = node.visibleChildren(hidden);
        kids.reserve(visible.size());
        for (size_t i = 0; i < visible.size(); ++i) {
            if ((i & 4095) == 4095 && stop && stop->load(std::memory_order_relaxed)) return;
            const int64_t w = weightBasis(*visible[i], sizeMode);
            if (w >= 1) kids.push_back({visible[i], w});
        }
        if (kids.empty()) return;
        auto heavier = [](const Weighted& a, const Weighted& b) { return a.weight > b.weight; };
        // Folders store their children by logical size already: most lists need no sorting.
        if (!std::is_sorted(kids.begin(), kids.end(), heavier)) std::stable_sort(kids.begin(), kids.end(), heavier);
        double total = 0;
        for (const auto& k : kids) total += double(k.weight);
        double a = a0;
        for (const auto& k : kids) {
            if (stop && stop->load(std::memory_order_relaxed)) return;
            const double end = a + (double(k.weight) / total) * span;
            out.push_back({k.node->id(), inner, inner + ringWidth, a, end, ring});
            if (nodes) nodes->push_back(k.node);
            if (k.node->isDirectory() && depthLeft >= 1) lay(*k.node, a, end - a, inner + ringWidth, depthLeft - 1, ring + 1);
            a = end;
        }
    }
};

}  // namespace

std::vector<SunburstLayout::Slice> SunburstLayout::layout(const FileNode& root, QPointF, double innerRadius,
                                                          double ringWidth, int maxDepth, double startAngle,
                                                          SizeMode sizeMode, const BloatKeys& excludedBloat,
                                                          const std::atomic<bool>* stop,
                                                          std::vector<const FileNode*>* nodes) {
    std::vector<Slice> out;
    out.reserve(root.children().size());  // the first ring at least, so a wide folder grows no copies
    if (nodes) {
        nodes->clear();
        nodes->reserve(out.capacity());
    }
    Walk walk{excludedBloat, sizeMode, ringWidth, stop, out, nodes};
    walk.lay(root, startAngle, twoPi, innerRadius, maxDepth, 0);
    if (out.capacity() > out.size() + out.size() / 4) out.shrink_to_fit();
    return out;
}

QString SunburstLayout::key(const FileNode* root, QSizeF size, QPointF) {
    return QString::number(root ? root->id() : 0) + QLatin1Char('-') + QString::number(int64_t(size.width())) +
           QLatin1Char('x') + QString::number(int64_t(size.height()));
}

bool SunburstLayout::contains(const Slice& s, double r, double theta) {
    if (r < s.innerRadius || r > s.outerRadius) return false;
    double t = std::fmod(theta - s.startAngle, twoPi);
    if (t < 0) t += twoPi;
    return s.startAngle + t <= s.endAngle;
}

SunburstLayout::Rings SunburstLayout::rings(const std::vector<Slice>& slices) {
    Rings out;
    if (!slices.empty()) out.base = slices.front().startAngle;
    std::vector<size_t> counts;
    for (const Slice& s : slices) {
        const size_t ring = size_t(std::max<int64_t>(s.depth, 0));
        if (counts.size() <= ring) counts.resize(ring + 1);
        ++counts[ring];
    }
    out.rings.resize(counts.size());
    for (size_t ring = 0; ring < counts.size(); ++ring) out.rings[ring].slices.reserve(counts[ring]);
    for (size_t i = 0; i < slices.size(); ++i) {
        const Slice& s = slices[i];
        const size_t ring = size_t(std::max<int64_t>(s.depth, 0));
        Rings::Ring& target = out.rings[ring];
        if (target.slices.empty()) {
            target.inner = s.innerRadius;
            target.outer = s.outerRadius;
        }
        target.slices.push_back(uint32_t(i));
    }
    return out;
}

std::optional<size_t> SunburstLayout::hit(const std::vector<Slice>& slices, const Rings& rings, double dx, double dy) {
    const double r = std::hypot(dx, dy);
    // Every slice lies within one turn from the base angle: one normalisation serves them all.
    double t = std::fmod(std::atan2(dy, dx) - rings.base, twoPi);
    if (t < 0) t += twoPi;
    const double theta = rings.base + t;
    std::optional<size_t> best;
    for (const auto& ring : rings.rings) {
        if (r < ring.inner || r > ring.outer || ring.slices.empty()) continue;
        // The last slice starting at or before theta, and the one before it for a shared edge.
        auto it = std::upper_bound(ring.slices.begin(), ring.slices.end(), theta,
                                   [&](double value, uint32_t i) { return value < slices[i].startAngle; });
        if (it == ring.slices.begin()) continue;
        const size_t at = size_t(it - ring.slices.begin()) - 1;
        std::optional<size_t> found;
        if (at > 0 && theta <= slices[ring.slices[at - 1]].endAngle) found = ring.slices[at - 1];
        else if (theta <= slices[ring.slices[at]].endAngle) found = ring.slices[at];
        if (found && (!best || *found < *best)) best = found;
    }
    return best;
}

}  // namespace kestrova
