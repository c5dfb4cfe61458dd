// Feeds arbitrary bytes to the reader of the search index file. An index it accepts is then
// read everywhere a query reads it: every record's names, every folder's entries, the path of
// every entry up to the root, and a look-up of each name in its folder.
#include "../tools/SearchIndex.h"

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
    for (uint32_t i = 0; i < index->size(); ++i) {
        total += index->name(i).size() + index->folded(i).size();
        path.clear();
        index->appendRelativePath(0, i, path);
        if (i > 0) {
            const auto found = index->child(index->record(i).parent, index->name(i));
            if (!found || index->name(*found) != index->name(i)) std::abort();
        }
    }
    if (total > size) std::abort();
    return 0;
}
