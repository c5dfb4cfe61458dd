#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class SearchIndex;

// Builds the paths of entries of the search index below one of its folders, asked for in the
// index's order or shallowest first: the paths of the last few branches of folders are kept, so
// that a path costs only the names it does not share with a kept one, never a walk up to the top
// (the entries of chains of folders thousands of levels deep cost their depth once, not once
// each, even when the entries of two or more chains come in turns).
class IndexPaths {
public:
    IndexPaths(const SearchIndex& index, uint32_t top);

    // Appends the path of entry `i` below the top (names joined by '/'); false, with `out` as it
    // was, when the top is not one of its folders or a name on the way is not printable.
    bool append(uint32_t i, std::string& out);

    // Whether a name of the index (outside input) can be printed as one component of a path of
    // one line: not empty, not "." or "..", holding no '/', line feed or NUL.
    static bool printableName(std::string_view name);

private:
    // The path of a folder below the top, and its folders from the top down, each with where its
    // name ends in that path; `used` tells the least recently used branch.
    struct Branch {
        std::string path;
        std::vector<std::pair<uint32_t, size_t>> levels;
        uint64_t used = 0;
    };
    // The branch to extend below its level `keep` (0: the top), from `hit`, the branch holding
    // the deepest folder of the path (none when only the top is shared).
    Branch& branchBelow(Branch* hit, size_t keep);

    const SearchIndex& index_;
    const uint32_t top_;
    std::vector<Branch> branches_;
    uint64_t clock_ = 0;
    std::vector<uint32_t> chain_;
};

}  // namespace kestrova
