// Feeds arbitrary bytes to the reader of the search index file. An index it accepts is then
// read everywhere a query reads it: every entry's names, kind and parent, the path of every
// entry up to the root, a look-up of each name in its folder, every folder's record, and the
// blocks that may hold a word with the entry at each byte of their names; and as a refresh reads
// the old index it builds on: each folder's entries as one run, and the records of its children.
// The paths a query prints, built from the last folder's path, must be those of the walk up.
#include "finder/IndexPaths.h"
#include "finder/SearchIndex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is mapped page-aligned; so is this copy.
    std::vector<uint64_t> aligned((size + 7) / 8);
    if (size > 0) std::memcpy(aligned.data(), data, size);
    const auto index = SearchIndex::fromBytes(std::string_view(reinterpret_cast<const char*>(aligned.data()), size));
    if (!index) return 0;
    size_t total = 0;
    std::string path;
    const uint32_t count = index->size();
    for (uint32_t i = 0; i < count; ++i) {
        total += index->name(i).size() + index->folded(i).size() + index->type(i);
        path.clear();
        index->appendRelativePath(0, i, path);
        const uint32_t parent = index->parent(i);
        if (parent != SearchIndex::kNone && parent >= i) std::abort();
        if (parent != SearchIndex::kNone) {
            const auto found = index->child(parent, index->name(i));
            if (found && index->name(*found) != index->name(i)) std::abort();
        }
    }
    IndexPaths paths(*index, 0);
    std::string incremental;
    for (uint32_t i = 1; i < count; ++i) {
        path.clear();
        incremental.clear();
        const bool walked = index->appendRelativePath(0, i, path);
        // The printer may refuse a path the walk up gives (a name no folder can hold), never print another.
        if (paths.append(i, incremental) && (!walked || incremental != path)) std::abort();
    }
    for (uint32_t f = 0; f < index->folderCount(); ++f)
        if (const SearchIndex::Folder* r = index->folderAt(f)) {
            if (r->contentsEnd > count) std::abort();
            total += r->childCount > 0;
            if (r->childCount == 0) continue;
            for (const bool checkEach : {true, false})
                if (const auto run = index->run(r->firstChild, r->firstChild + r->childCount, checkEach)) {
                    // Every byte of the run is read, as a copy of it does.
                    for (const char c : run->names) total += uint8_t(c);
                    for (const char c : run->folded) total += uint8_t(c);
                    for (uint32_t k = 0; k < r->childCount; ++k)
                        total += run->nameEnds[k] + run->foldedEnds[k] + run->types[k] + uint64_t(run->sizes[k]) + uint64_t(run->modified[k]);
                }
            const uint32_t first = index->firstFolderFrom(r->firstChild);
            if (first > index->folderCount()) std::abort();
        }
    for (const std::string_view word : {std::string_view("ab"), std::string_view("abc"), std::string_view("a\xff\x01")}) {
        for (const auto& [from, to] : index->blocksHolding(word, 0, count)) {
            if (from >= to || to > count) std::abort();
            const std::string_view run = index->foldedRun(from, to);
            for (size_t k = 0; k < run.size(); k += 7) {
                const auto at = index->entryAtFolded(run.data() + k, from, to);
                if (at && (*at < from || *at >= to)) std::abort();
            }
        }
    }
    (void)total;
    return 0;
}
