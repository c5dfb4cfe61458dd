#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Reads an application bundle's Info.plist, in the XML or the binary form, through libplist.
// The bytes come from outside (any folder named like a bundle), so every malformed input must
// end in nothing rather than in a crash.
class InfoPlist {
public:
    // Lists larger than this are not parsed: real ones are a few kilobytes.
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

    // The CFBundleIdentifier of the list as text; nothing when the bytes are not a property
    // list with a dictionary at the top, or it declares no identifier as a string.
    static std::optional<std::string> bundleIdentifier(std::string_view bytes);
};

}  // namespace kestrova
