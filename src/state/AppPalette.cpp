/*
 * Maps each palette case to its stored raw value, a translated title and subtitle, and a preview
 * colour. Lookups use tables indexed by the enumeration value, and fromRawValue walks the same
 * table in reverse.
 */
#include "state/AppPalette.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace kestrova {

namespace {

// All three tables are indexed by value_, so their order must match the enumeration.
constexpr std::array<const char*, 6> kAppPaletteRawValues = {"default", "forest", "ocean", "midnight", "aurora", "slate"};
constexpr std::array<const char*, 6> kAppPaletteTitles = {"Default", "Forest", "Ocean", "Midnight", "Aurora", "Slate"};
constexpr std::array<const char*, 6> kSubtitles = {"Curated mixed hues",       "Nature-inspired greens",
                                                   "Deep blue oceanic",        "Twilight indigo & violet",
                                                   "Soft pastel gradients",    "Dark slate tones"};

}  // namespace

// Translation uses the "AppPalette" context, so the same English word can be translated
// differently elsewhere.
QString AppPalette::title() const { return QCoreApplication::translate("AppPalette", kAppPaletteTitles[value_]); }
QString AppPalette::subtitle() const { return QCoreApplication::translate("AppPalette", kSubtitles[value_]); }
QString AppPalette::rawValue() const { return QString::fromLatin1(kAppPaletteRawValues[value_]); }

QColor AppPalette::swatch() const
{
    switch (value_) {
    case defaultPalette:
        return QColor(88, 86, 214);  // the system indigo
    case forest:
        return QColor::fromRgbF(0.3f, 0.62f, 0.4f);
    case ocean:
        return QColor::fromRgbF(0.3f, 0.55f, 0.9f);
    case midnight:
        return QColor::fromRgbF(0.45f, 0.4f, 0.85f);
    case aurora:
        return QColor::fromRgbF(0.75f, 0.45f, 0.8f);
    // Slate breaks out of the switch and takes the return after it, so every case yields a colour.
    case slate:
        break;
    }
    return QColor::fromRgbF(0.24f, 0.35f, 0.5f);
}

const std::array<AppPalette, 6>& AppPalette::allCases()
{
    static constexpr std::array<AppPalette, 6> cases = {defaultPalette, forest, ocean, midnight, aurora, slate};
    return cases;
}

std::optional<AppPalette> AppPalette::fromRawValue(QStringView raw)
{
    // A case-sensitive linear scan: "Forest" yields nothing, while "forest" yields forest.
    for (std::size_t i = 0; i < kAppPaletteRawValues.size(); ++i) {
        if (raw == QLatin1String(kAppPaletteRawValues[i]))
            return AppPalette(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
