#include "visualisations/layout/SunburstLayout.h"

#include "core/scan/FileNode.h"
#include "platform/LargePages.h"
#include "visualisations/layout/WeightBasis.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kestrova {

namespace {

// Lays out a subtree straight into the output, so that a wide folder costs one pass over its
// children and no buffer of its own: a folder's kept children are appended in stored order (a
// slice's depth holding its weight until the angles are known), sorted only when the folder's
// order is not by weight already, and given their angles in place. Only when some of them are
// folders with rings of their own does the rest of the run move aside, so that each subtree
// follows its folder's slice. A folder narrower than `finest` loses its rings, and its subtree is
// only looked at as far as it could still add a deeper ring; the narrow slices themselves go too
// where the folder they are in has few enough children to be laid out again on a hover.
struct Walk {
    using Slice = SunburstLayout::Slice;

    // A kept child that has rings of its own to lay out, at its slice's index.
    struct Folder {
        size_t at;
        const FileNode* node;
    };

    const SunburstLayout::BloatKeys& hidden;
    SizeMode sizeMode;
    double ringWidth;
    double finest;
    const std::atomic<bool>* stop;
    std::vector<Slice>& out;
    std::vector<const FileNode*>* nodes;
    int64_t deepest = -1;  // the deepest ring so far, left-out rings included
    // Buffers shared by the whole walk, each open folder's part above its parent's.
    std::vector<Folder> folders;
    std::vector<Slice> aside;
    std::vector<const FileNode*> asideNodes;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

    bool kept(const FileNode& c) const {
        return (hidden.empty() || !c.isBloatHidden(hidden)) && weightBasis(c, sizeMode) >= 1;
    }

    // Raises `deepest` to the deepest ring that lay(node, ..., depthLeft, ring) would fill,
    // reading no further than it takes to settle that.
    void reach(const FileNode& node, int depthLeft, int64_t ring) {
        if (ring + depthLeft <= deepest) return;
        // A folder without folders beneath can only fill the ring of its children.
        const bool flat = depthLeft < 1 || (node.hasCounts() && node.directoryCount() < 2);
        if (flat && ring <= deepest) return;
        const std::span<FileNode* const> children = node.children();
        for (size_t i = 0; i < children.size(); ++i) {
            if ((i & 4095) == 4095 && stopped()) return;
            const FileNode* c = children[i];
            if (!kept(*c)) continue;
            deepest = std::max(deepest, ring);
            if (flat) return;
            if (c->isDirectory()) reach(*c, depthLeft - 1, ring + 1);
            if (ring + depthLeft <= deepest) return;
        }
    }

    // Drops what the folder whose slices begin at `from` appended; the walk is over.
    void abandon(size_t from, size_t foldersFrom) {
        folders.resize(foldersFrom);
        out.resize(from);
        if (nodes) nodes->resize(from);
    }

    // Puts out[from, to) (and its nodes) in order of decreasing weight, equal weights in stored
    // order, and moves the folders' indices along.
    void sortByWeight(size_t from, size_t to, size_t foldersFrom) {
        std::vector<uint32_t> order(to - from);
        for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return out[from + a].depth > out[from + b].depth; });
        const std::vector<Slice> stored(out.begin() + std::ptrdiff_t(from), out.begin() + std::ptrdiff_t(to));
        for (size_t i = 0; i < order.size(); ++i) out[from + i] = stored[order[i]];
        if (nodes) {
            const std::vector<const FileNode*> storedNodes(nodes->begin() + std::ptrdiff_t(from), nodes->end());
            for (size_t i = 0; i < order.size(); ++i) (*nodes)[from + i] = storedNodes[order[i]];
        }
        if (folders.size() == foldersFrom) return;
        std::vector<uint32_t> rank(order.size());
        for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = uint32_t(i);
        for (size_t f = foldersFrom; f < folders.size(); ++f) folders[f].at = from + rank[folders[f].at - from];
        std::sort(folders.begin() + std::ptrdiff_t(foldersFrom), folders.end(),
                  [](const Folder& a, const Folder& b) { return a.at < b.at; });
    }

    void lay(const FileNode& node, double a0, double span, double inner, int depthLeft, int64_t ring) {
        const size_t first = out.size();
        const size_t foldersFrom = folders.size();
        const std::span<FileNode* const> children = node.children();
        const size_t n = children.size();
        LargePages::reserve(out, first + n);
        if (nodes) LargePages::reserve(*nodes, first + n);
        double total = 0;
        bool sorted = true;
        int64_t previous = INT64_MAX;
        for (size_t i = 0; i < n; ++i) {
            if ((i & 4095) == 4095 && stopped()) return abandon(first, foldersFrom);
            // A wide folder's children lie all over memory: fetch ahead of the walk.
            if (i + 8 < n) __builtin_prefetch(children[i + 8]);
            const FileNode* c = children[i];
            if (!hidden.empty() && c->isBloatHidden(hidden)) continue;
            const int64_t w = weightBasis(*c, sizeMode);
            if (w < 1) continue;
            sorted = sorted && w <= previous;
            previous = w;
            total += double(w);
            out.push_back({c->id(), inner, inner + ringWidth, 0, 0, w});
            if (nodes) nodes->push_back(c);
            if (depthLeft >= 1 && c->isDirectory()) folders.push_back({out.size() - 1, c});
        }
        size_t last = out.size();
        if (stopped()) return abandon(first, foldersFrom);
        // Folders store their children by logical size already: most lists need no sorting.
        if (!sorted) sortByWeight(first, last, foldersFrom);
        double a = a0;
        for (size_t i = first; i < last; ++i) {
            Slice& s = out[i];
            const double end = a + (double(s.depth) / total) * span;
            s.startAngle = a;
            s.endAngle = end;
            s.depth = ring;
            a = end;
        }
        if (last > first) deepest = std::max(deepest, ring);
        // Folders too narrow for their rings: only how deep those would go is wanted.
        if (finest > 0) {
            size_t keep = foldersFrom;
            for (size_t f = foldersFrom; f < folders.size(); ++f) {
                const Slice& s = out[folders[f].at];
                if (s.endAngle - s.startAngle < finest) reach(*folders[f].node, depthLeft - 1, ring + 1);
                else folders[keep++] = folders[f];
            }
            folders.resize(keep);
            if (stopped()) return abandon(first, foldersFrom);
            // Nor are the narrow slices kept, none of which could be drawn, unless finding one
            // again would take laying out a crowd.
            if (n <= SunburstLayout::mostChildrenCut) {
                size_t kept = first;
                size_t folder = foldersFrom;
                for (size_t i = first; i < last; ++i) {
                    if (out[i].endAngle - out[i].startAngle < finest) continue;
                    if (folder < folders.size() && folders[folder].at == i) folders[folder++].at = kept;
                    out[kept] = out[i];
                    if (nodes) (*nodes)[kept] = (*nodes)[i];
                    ++kept;
                }
                last = kept;
                out.resize(last);
                if (nodes) nodes->resize(last);
            }
        }
        if (folders.size() == foldersFrom) return;

        // The slices past the first folder with rings wait aside and come back one by one, each
        // folder's subtree right after its slice.
        const size_t split = folders[foldersFrom].at + 1;
        const size_t asideFrom = aside.size();
        LargePages::reserve(aside, asideFrom + (last - split));
        aside.insert(aside.end(), out.begin() + std::ptrdiff_t(split), out.end());
        out.resize(split);
        if (nodes) {
            LargePages::reserve(asideNodes, asideFrom + (last - split));
            asideNodes.insert(asideNodes.end(), nodes->begin() + std::ptrdiff_t(split), nodes->end());
            nodes->resize(split);
        }
        size_t next = foldersFrom;
        for (size_t i = split - 1; i < last; ++i) {
            if (i >= split) {
                if (stopped()) break;
                out.push_back(aside[asideFrom + (i - split)]);
                if (nodes) nodes->push_back(asideNodes[asideFrom + (i - split)]);
            }
            if (next < folders.size() && folders[next].at == i) {
                const Folder f = folders[next++];
                const Slice s = out.back();
                lay(*f.node, s.startAngle, s.endAngle - s.startAngle, inner + ringWidth, depthLeft - 1, ring + 1);
                LargePages::reserve(out, out.size() + (last - 1 - i));
                if (nodes) LargePages::reserve(*nodes, out.size() + (last - 1 - i));
            }
        }
        aside.resize(asideFrom);
        if (nodes) asideNodes.resize(asideFrom);
        folders.resize(foldersFrom);
    }
};

}  // namespace

std::vector<SunburstLayout::Slice> SunburstLayout::layout(const FileNode& root, QPointF, double innerRadius,
                                                          double ringWidth, int maxDepth, double startAngle,
                                                          SizeMode sizeMode, const BloatKeys& excludedBloat,
                                                          const std::atomic<bool>* stop,
                                                          std::vector<const FileNode*>* nodes, double finestSpan,
                                                          int64_t* deepest) {
    std::vector<Slice> out;
    if (nodes) nodes->clear();
    Walk walk{excludedBloat, sizeMode, ringWidth, finestSpan, stop, out, nodes, -1, {}, {}, {}};
    walk.lay(root, startAngle, twoPi, innerRadius, maxDepth, 0);
    if (deepest) *deepest = walk.deepest;
    // Room left over from growing is given back once it passes a quarter of the slices.
    if (out.capacity() > out.size() + out.size() / 4) {
        std::vector<Slice> exact;
        LargePages::reserve(exact, out.size());
        exact.assign(out.begin(), out.end());
        out.swap(exact);
    }
    return out;
}

std::optional<SunburstLayout::Slice> SunburstLayout::sliceOf(const FileNode& root, const FileNode& node,
                                                             double innerRadius, double ringWidth, int maxDepth,
                                                             double startAngle, SizeMode sizeMode,
                                                             const BloatKeys& excludedBloat) {
    std::vector<const FileNode*> path;  // from the node up to a child of the root
    for (const FileNode* p = &node; p != &root; p = p->parent()) {
        if (!p || int64_t(path.size()) > int64_t(maxDepth)) return std::nullopt;
        path.push_back(p);
    }
    if (path.empty()) return std::nullopt;
    // Each folder on the way is laid out one ring deep, over the range layout() gives it.
    std::optional<Slice> found;
    const FileNode* folder = &root;
    double a0 = startAngle, span = twoPi, inner = innerRadius;
    for (int64_t ring = 0; !path.empty(); ++ring) {
        std::vector<Slice> out;
        std::vector<const FileNode*> nodes;
        Walk walk{excludedBloat, sizeMode, ringWidth, 0, nullptr, out, &nodes, -1, {}, {}, {}};
        walk.lay(*folder, a0, span, inner, 0, ring);
        const auto at = std::find(nodes.begin(), nodes.end(), path.back());
        if (at == nodes.end()) return std::nullopt;
        found = out[size_t(at - nodes.begin())];
        folder = path.back();
        path.pop_back();
        a0 = found->startAngle;
        span = found->endAngle - found->startAngle;
        inner += ringWidth;
    }
    return found;
}

std::vector<SunburstLayout::Slice> SunburstLayout::childSlices(const FileNode& folder, const Slice& slice,
                                                                double ringWidth, SizeMode sizeMode,
                                                                const BloatKeys& excludedBloat,
                                                                std::vector<const FileNode*>* nodes) {
    std::vector<Slice> out;
    if (nodes) nodes->clear();
    Walk walk{excludedBloat, sizeMode, ringWidth, 0, nullptr, out, nodes, -1, {}, {}, {}};
    walk.lay(folder, slice.startAngle, slice.endAngle - slice.startAngle, slice.outerRadius, 0, slice.depth + 1);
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
    for (size_t ring = 0; ring < counts.size(); ++ring) LargePages::reserve(out.rings[ring].slices, counts[ring]);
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
