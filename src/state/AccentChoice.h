#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

// The accent colour of controls and highlights chosen in the settings.
class AccentChoice {
public:
    // In the order of allCases().
    enum Value : uint8_t { blue, purple, teal, orange, pink, green };

    // Blue by default, the setting's default.
    constexpr AccentChoice(Value v = blue) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the choice itself.
    constexpr operator Value() const { return value_; }

    // The raw value with its first letter in upper case ("Teal").
    QString title() const;
    // The system colour of the same name, in sRGB.
    QColor color() const;
    // The case name, the form stored in settings.
    QString rawValue() const;
    // The identity of the choice: its raw value.
    QString id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<AccentChoice, 6>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<AccentChoice> fromRawValue(QStringView raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::AccentChoice> {
    std::size_t operator()(kestrova::AccentChoice a) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(a.value()));
    }
};
