/*
 * Sums an application's leftover sizes and formats its total, copies plus leftovers, through
 * ByteFormatter.
 */
#include "core/uninstaller/UninstallableApp.h"

#include "core/scan/ByteFormatter.h"

namespace kestrova {

int64_t UninstallableApp::extraBytes() const {
    int64_t sum = 0;
    for (const UninstallComponent& c : components) sum += c.bytes;
    return sum;
}

std::string UninstallableApp::formattedTotal() const {
    return ByteFormatter::string(totalBytes(), 1);
}

}  // namespace kestrova
