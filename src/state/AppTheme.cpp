/*
 * Maps each theme case to its settings string, its translated title and the colour scheme to
 * force, by indexing parallel tables with the enumeration value; fromRawValue turns the string
 * back into a case.
 */
#include "state/AppTheme.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace kestrova {

namespace {

// Both tables follow the order of Value: each is indexed by it, and fromRawValue casts a table
// index back into a case.
constexpr std::array<const char*, 3> kAppThemeRawValues = {"system", "light", "dark"};
constexpr std::array<const char*, 3> kAppThemeTitles = {"System", "Light", "Dark"};

}  // namespace

QString AppTheme::title() const { return QCoreApplication::translate("AppTheme", kAppThemeTitles[value_]); }
QString AppTheme::rawValue() const { return QString::fromLatin1(kAppThemeRawValues[value_]); }

std::optional<ColorScheme> AppTheme::colorScheme() const
{
    switch (value_) {
    case light:
        return ColorScheme::light;
    case dark:
        return ColorScheme::dark;
    case system:
        break;
    }
    return std::nullopt;
}

const std::array<AppTheme, 3>& AppTheme::allCases()
{
    static constexpr std::array<AppTheme, 3> cases = {system, light, dark};
    return cases;
}

std::optional<AppTheme> AppTheme::fromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < kAppThemeRawValues.size(); ++i) {
        if (raw == QLatin1String(kAppThemeRawValues[i]))
            return AppTheme(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
