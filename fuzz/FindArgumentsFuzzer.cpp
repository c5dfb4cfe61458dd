// Feeds the search helper's argument parser arbitrary argument lists: the input is cut at NUL
// bytes into arguments. Checks that a command line it accepts has an absolute scope, and that
// matching any name against an accepted query is safe.
#include "finder/FindQuery.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back().push_back(char(data[i]));
    }
    const auto query = FindQuery::fromArguments(args, 1700000000);
    if (!query) return 0;
    if (query->scope().empty() || query->scope().front() != '/') std::abort();
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_size = 1234;
    for (const std::string& name : {args.back(), std::string("R\xC3\xA9sum\xC3\xA9.pdf"), std::string("\xFF\xFE")})
        (void)query->matches(name, st);
    return 0;
}
