#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrova {

// The colour of a tag. The engine gives it no meaning; the Tag rules screen draws each case in
// the system colour of the same name.
class TagColor {
public:
    // In the order of allCases(), which is also the order of the editor's colour menu.
    enum Value : uint8_t { red, orange, yellow, green, blue, purple, gray };

    // Blue by default, the colour of a new rule.
    constexpr TagColor(Value v = blue) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the colour itself.
    constexpr operator Value() const { return value_; }

    // The case name, the form stored in the rule list and carried by a match ("blue").
    std::string_view rawValue() const;
    // The identity of the colour: its raw value.
    std::string_view id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<TagColor, 7>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<TagColor> fromRawValue(std::string_view raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::TagColor> {
    std::size_t operator()(kestrova::TagColor c) const noexcept { return std::hash<uint8_t>{}(c.value()); }
};
