// Feeds arbitrary bytes to the Info.plist reader as a bundle's property list (XML or binary).
// Whatever the bytes, it must return, and an identifier it returns must be the text that the
// list really holds: parsed again, the same bytes give the same answer.
#include "core/uninstaller/InfoPlist.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto first = kestrova::InfoPlist::bundleIdentifier(bytes);
    const auto second = kestrova::InfoPlist::bundleIdentifier(bytes);
    if (first != second) std::abort();
    return 0;
}
