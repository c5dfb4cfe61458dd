/*
 * Parses an Info.plist's bytes with libplist and takes out CFBundleIdentifier; every failure on
 * the way (empty or oversized bytes, no parse, wrong node types) ends in nothing.
 */
#include "core/uninstaller/InfoPlist.h"

#include <plist/plist.h>

#include <cstdint>
#include <memory>

namespace kestrova {

std::optional<std::string> InfoPlist::bundleIdentifier(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
    plist_t root = nullptr;
    // The size was checked against kMaxBytes, so the cast cannot truncate; success is judged only
    // by root being set.
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    if (!root) return std::nullopt;
    // Frees the parsed tree on every return from here on.
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t item = plist_dict_get_item(root, "CFBundleIdentifier");
    if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (!text) return std::nullopt;
    return std::string(text, size_t(length));
}

}  // namespace kestrova
