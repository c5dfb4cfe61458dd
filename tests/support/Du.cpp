/*
 * Runs du through the shell on a single-quoted path and reads the first number it prints as the
 * byte count.
 */
#include "support/Du.h"

#include <cstdio>

namespace kestrova::test {

int64_t duBytes(const std::string& path) {
    std::string quoted = "'";
    // Each quote becomes '\'' so the shell reads the whole path as one word: a'b turns into
    // 'a'\''b'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE* pipe = ::popen(("du -s --block-size=1 " + quoted + " 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    long long bytes = -1;
    // stderr is discarded, so output with no number, such as for a missing path, gives -1.
    if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
    ::pclose(pipe);
    return bytes;
}

}  // namespace kestrova::test
