/*
 * Maps each accent case to its stored raw value, its title and its sRGB colour through tables
 * indexed by the enumeration value.
 */
#include "state/AccentChoice.h"

#include <QLatin1String>

namespace kestrova {

namespace {

// Indexed by value_ and cast back in fromRawValue, so the order must match the enumeration
// exactly.
constexpr std::array<const char*, 6> kAccentChoiceRawValues = {"blue", "purple", "teal", "orange", "pink", "green"};

struct Rgb {
    int r, g, b;
};
// The desktop has no named system colours, so these are the familiar system hues in sRGB.
constexpr std::array<Rgb, 6> kColors = {
    Rgb {0, 122, 255}, Rgb {175, 82, 222}, Rgb {48, 176, 199}, Rgb {255, 149, 0}, Rgb {255, 45, 85}, Rgb {52, 199, 89}};

}  // namespace

QString AccentChoice::rawValue() const { return QString::fromLatin1(kAccentChoiceRawValues[value_]); }

QString AccentChoice::title() const
{
    QString text = rawValue();
    // Upper-cases only the first character, so "teal" becomes "Teal". No raw value is empty, so
    // index 0 always exists.
    text[0] = text[0].toUpper();
    return text;
}

QColor AccentChoice::color() const
{
    const Rgb c = kColors[value_];
    return QColor(c.r, c.g, c.b);
}

const std::array<AccentChoice, 6>& AccentChoice::allCases()
{
    static constexpr std::array<AccentChoice, 6> cases = {blue, purple, teal, orange, pink, green};
    return cases;
}

std::optional<AccentChoice> AccentChoice::fromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < kAccentChoiceRawValues.size(); ++i) {
        if (raw == QLatin1String(kAccentChoiceRawValues[i]))
            return AccentChoice(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
