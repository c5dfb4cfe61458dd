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
// index's order: the path of the last folder is kept, so that a path costs only the names it
// does not share with the one before, never a walk up to the top (the entries of a chain of
// folders thousands of levels deep cost its depth once, not once each).
class IndexPaths {
public:
    IndexPaths(const SearchIndex& index, uint32_t top) : index_(index), top_(top) {}

    // Appends the path of entry `i` below the top (names joined by '/'); false, with `out` as it
    // was, when the top is not one of its folders or a name on the way is not printable.
    bool append(uint32_t i, std::string& out);

    // Whether a name of the index (outside input) can be printed as one component of a path of
    // one line: not empty, not "." or "..", holding no '/', line feed or NUL.
    static bool printableName(std::string_view name);

private:
    const SearchIndex& index_;
    const uint32_t top_;
    // The path of the last folder below the top, and its folders from the top down, each with
    // where its name ends in that path.
    std::string folderPath_;
    std::vector<std::pair<uint32_t, size_t>> levels_;
    std::vector<uint32_t> chain_;
};

}  // namespace kestrova
