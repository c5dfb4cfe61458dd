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

// The colour palette of the visualisations; the active one is held by NodeColors.
class AppPalette {
public:
    // In the order of allCases(). defaultPalette's raw value is "default".
    enum Value : uint8_t { defaultPalette, forest, ocean, midnight, aurora, slate };

    // Slate by default, the setting's default.
    constexpr AppPalette(Value v = slate) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the palette itself.
    constexpr operator Value() const { return value_; }

    // The name shown in the settings' palette list ("Midnight").
    QString title() const;
    // The line under the title ("Twilight indigo & violet").
    QString subtitle() const;
    // The preview colour of the palette list.
    QColor swatch() const;
    // The case name ("default" for defaultPalette), the form stored in settings.
    QString rawValue() const;
    // The identity of the palette: its raw value.
    QString id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<AppPalette, 6>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<AppPalette> fromRawValue(QStringView raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::AppPalette> {
    std::size_t operator()(kestrova::AppPalette p) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(p.value()));
    }
};
