/*
 * Converts a colour to its stored name through one table indexed by the enumeration value, and
 * converts a name back by a linear search of that table.
 */
#include "core/tags/TagColor.h"

namespace kestrova {

namespace {

// Indexed by Value, so this order must follow the enum's declaration order, or stored rules read
// back as other colours.
constexpr std::array<std::string_view, 7> kColorRawValues = {"red", "orange", "yellow", "green", "blue", "purple", "gray"};

}  // namespace

std::string_view TagColor::rawValue() const { return kColorRawValues[value_]; }

const std::array<TagColor, 7>& TagColor::allCases() {
    static constexpr std::array<TagColor, 7> cases = {red, orange, yellow, green, blue, purple, gray};
    return cases;
}

std::optional<TagColor> TagColor::fromRawValue(std::string_view raw) {
    for (size_t i = 0; i < kColorRawValues.size(); ++i)
        if (raw == kColorRawValues[i]) return TagColor(static_cast<Value>(i));
    return std::nullopt;
}

}  // namespace kestrova
