#include "state/VisibleScanTree.h"

#include "core/scan/FileNode.h"

#include <utility>

namespace kestrova {

namespace {

// A pending row: its children vector is sized and filled before the entry is pushed, so the
// addresses of the rows inside it stay valid while they wait on the stack.
struct Pending {
    const VisibleScanTree* source;  // copy only
    VisibleScanTree* target;
};

}  // namespace

VisibleScanTree::VisibleScanTree(const FileNode* root, const std::set<std::string, std::less<>>& hiding)
    : node(root)
{
    if (!root)
        return;
    std::vector<VisibleScanTree*> stack {this};
    while (!stack.empty()) {
        VisibleScanTree* row = stack.back();
        stack.pop_back();
        // The visible children, counted first so each level takes one exact allocation and no
        // temporary list (a million-row outline is mostly these small allocations).
        const auto kids = row->node->children();
        std::size_t visible = 0;
        for (const FileNode* kid : kids)
            visible += !kid->isBloatHidden(hiding);
        if (visible == 0)
            continue;  // children stays absent
        auto& rows = row->children.emplace();
        rows.reserve(visible);
        for (const FileNode* kid : kids)
            if (!kid->isBloatHidden(hiding))
                rows.push_back(VisibleScanTree(RowOnly {}, kid));
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            stack.push_back(&*it);
    }
}

VisibleScanTree::VisibleScanTree(const VisibleScanTree& other) : node(other.node)
{
    std::vector<Pending> stack {{&other, this}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (!p.source->children)
            continue;
        const auto& from = *p.source->children;
        auto& rows = p.target->children.emplace();
        rows.reserve(from.size());
        for (const VisibleScanTree& child : from)
            rows.push_back(VisibleScanTree(RowOnly {}, child.node));
        for (std::size_t i = from.size(); i-- > 0;)
            stack.push_back({&from[i], &rows[i]});
    }
}

VisibleScanTree::VisibleScanTree(VisibleScanTree&& other) noexcept
    : node(other.node), children(std::move(other.children))
{
    other.children.reset();
}

VisibleScanTree& VisibleScanTree::operator=(const VisibleScanTree& other)
{
    if (this != &other)
        *this = VisibleScanTree(other);
    return *this;
}

VisibleScanTree& VisibleScanTree::operator=(VisibleScanTree&& other) noexcept
{
    if (this != &other) {
        // Take the other row first: it may be one of the rows below this one.
        VisibleScanTree taken(std::move(other));
        dismantle();
        node = taken.node;
        children = std::move(taken.children);
        taken.children.reset();
    }
    return *this;
}

VisibleScanTree::~VisibleScanTree() { dismantle(); }

void VisibleScanTree::dismantle() noexcept
{
    if (!children)
        return;
    // Each level's rows lose their children to the work list before the level is freed, so the
    // rows freed here never have children of their own.
    std::vector<std::vector<VisibleScanTree>> work;
    work.push_back(std::move(*children));
    children.reset();
    while (!work.empty()) {
        std::vector<VisibleScanTree> level = std::move(work.back());
        work.pop_back();
        for (VisibleScanTree& row : level) {
            if (row.children) {
                work.push_back(std::move(*row.children));
                row.children.reset();
            }
        }
    }
}

int64_t VisibleScanTree::id() const { return node->id(); }

}  // namespace kestrova
