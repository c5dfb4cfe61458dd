#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

// The nine visualisations of the Analysis section, stored by their position (0 to 8).
class VisualizerType {
public:
    // In the order of allCases(); the raw value is the position.
    enum Value : uint8_t { folders, treemap, list, topSizes, ageMap, sunburst, flame, bubbles, mindMap };

    // The treemap by default, the visualisation every launch starts with.
    constexpr VisualizerType(Value v = treemap) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the type itself.
    constexpr operator Value() const { return value_; }

    // The name shown in the visualisation picker ("Top Sizes").
    QString title() const;
    // The symbol name shown beside the title.
    QString systemImage() const;
    // The position in allCases(), 0 to 8.
    int rawValue() const { return static_cast<int>(value_); }
    // The identity of the type: its raw value.
    int id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<VisualizerType, 9>& allCases();
    // The case at that position, or nothing outside 0 to 8.
    static std::optional<VisualizerType> fromRawValue(int raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::VisualizerType> {
    std::size_t operator()(kestrova::VisualizerType t) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(t.value()));
    }
};
