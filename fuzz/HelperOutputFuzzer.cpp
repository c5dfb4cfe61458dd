// Feeds arbitrary bytes to the searcher's reader of the search helper's output, cut into pieces
// at places the input chooses. Checks that the answer is the same however the output was cut,
// holds at most the cap, only absolute paths without a line feed or a NUL byte, and comes
// shallowest first. The reader reads the status of live paths, whose sizes and times may change
// between the two readings: only the paths, names and kinds are compared.
#include "search/HelperOutputReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrova;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

int depth(std::string_view path) {
    int key = 0;
    for (size_t j = 0; j < path.size(); ++j)
        if (path[j] != '/' && (j == 0 || path[j - 1] == '/')) ++key;
    return key + (path.find("/node_modules/") != std::string_view::npos ? 100 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = size_t(data[0]) + 1;
    const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

    HelperOutputReader whole({}, {}, "/home/u/.local/share/Trash", 5);
    whole.feed(output);
    const auto expected = whole.finish();

    HelperOutputReader pieces({}, {}, "/home/u/.local/share/Trash", 5);
    for (size_t at = 0; at < output.size(); at += step) pieces.feed(output.substr(at, step));
    const auto got = pieces.finish();

    // The same items in the same order; their sizes and dates are read from the disk, where
    // something else may change a folder such as /tmp between the two readings.
    check(got.size() == expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        check(got[i].path == expected[i].path && got[i].name == expected[i].name && got[i].kind == expected[i].kind);
    check(got.size() <= 5);
    for (size_t i = 0; i < got.size(); ++i) {
        check(!got[i].path.empty() && got[i].path.front() == '/');
        check(got[i].path.find('\n') == std::string::npos);
        check(got[i].path.find('\0') == std::string::npos);
        if (i > 0) check(depth(got[i - 1].path) <= depth(got[i].path));
    }
    return 0;
}
