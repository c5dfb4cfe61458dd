// A program that only scans: it walks a folder and tags its files, as the benchmarks and tools on
// the core library do. The link test reads the libraries it needs.

#include "core/scan/DiskScanner.h"
#include "core/scan/ScanTree.h"
#include "core/tags/TagEngine.h"
#include "core/tags/TagRule.h"

#include <cstdio>

int main(int argc, char** argv) {
    const auto tree = kestrova::DiskScanner().scan(argc > 1 ? argv[1] : ".");
    const kestrova::TagRule everyFile;
    std::printf("%zu files\n", kestrova::TagEngine::matches(everyFile, tree->root()).size());
    return 0;
}
