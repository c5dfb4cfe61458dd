#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrova {

// What a tag condition tests of a file: its name, extension, folder, size or content.
class TagConditionType {
public:
    // In the order of allCases(), which is also the order of the editor's menu.
    enum Value : uint8_t {
        filenameContains,
        filenameStartsWith,
        filenameEndsWith,
        extensionIs,
        folderContains,
        sizeGT,
        sizeLT,
        contentContains
    };

    // "Filename contains" by default, the kind of a new condition.
    constexpr TagConditionType(Value v = filenameContains) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the type itself.
    constexpr operator Value() const { return value_; }

    // The case name, the form stored in the rule list ("extensionIs").
    std::string_view rawValue() const;
    // The identity of the type: its raw value.
    std::string_view id() const { return rawValue(); }
    // The name the editor's menu and the summaries show ("Extension is").
    std::string_view title() const;
    // The value a new condition of this type starts with ("pdf", "100 MB" or empty).
    std::string_view defaultValue() const;

    // Every case, in declaration order.
    static const std::array<TagConditionType, 8>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<TagConditionType> fromRawValue(std::string_view raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::TagConditionType> {
    std::size_t operator()(kestrova::TagConditionType t) const noexcept { return std::hash<uint8_t>{}(t.value()); }
};
