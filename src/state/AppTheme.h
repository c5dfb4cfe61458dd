#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

// A light or dark appearance that the window can be forced into.
enum class ColorScheme { light, dark };

// The window appearance chosen in the settings.
class AppTheme {
public:
    // In the order of allCases().
    enum Value : uint8_t { system, light, dark };

    // Dark by default, the setting's default.
    constexpr AppTheme(Value v = dark) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the theme itself.
    constexpr operator Value() const { return value_; }

    // The name shown in the settings ("System").
    QString title() const;
    // The scheme to force; nothing for system, which follows the desktop.
    std::optional<ColorScheme> colorScheme() const;
    // The case name, the form stored in settings.
    QString rawValue() const;
    // The identity of the theme: its raw value.
    QString id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<AppTheme, 3>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<AppTheme> fromRawValue(QStringView raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::AppTheme> {
    std::size_t operator()(kestrova::AppTheme t) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(t.value()));
    }
};
