/*
 * Reads the user's view choices from the settings store, falling back to a fixed default for each
 * one that is missing or not understood, and converts the bloat filters to and from their stored
 * form. read() starts from defaultBloatFilters(), so every known category is shown, and then hides
 * only those the store marks false; storedBloatFilters() writes a dictionary that read() accepts
 * again.
 */
#include "state/ViewSettings.h"

#include "core/scan/BloatFilter.h"

#include <algorithm>

namespace kestrova {

// Renaming a key leaves any value stored under the old one unread, so that choice falls back to
// its default.
const QString ViewSettings::themeKey = QStringLiteral("quillMoss.theme");
const QString ViewSettings::accentKey = QStringLiteral("quillMoss.accent");
const QString ViewSettings::paletteKey = QStringLiteral("quillMoss.palette");
const QString ViewSettings::sizeModeKey = QStringLiteral("quillMoss.sizeMode");
const QString ViewSettings::inspectorKey = QStringLiteral("quillMoss.inspectorVisible");
const QString ViewSettings::bloatKey = QStringLiteral("quillMoss.bloatFilters");

ViewSettings ViewSettings::read(const SettingsStore& store) {
    auto text = [&store](const QString& key) { return store.text(key).value_or(QString()); };
    ViewSettings settings;
    settings.theme = AppTheme::fromRawValue(text(themeKey)).value_or(AppTheme::dark);
    settings.accent = AccentChoice::fromRawValue(text(accentKey)).value_or(AccentChoice::blue);
    settings.palette = AppPalette::fromRawValue(text(paletteKey)).value_or(AppPalette::slate);
    // Any other text, an empty or missing value included, gives disk.
    settings.sizeMode = text(sizeModeKey) == QStringLiteral("logical") ? SizeMode::logical : SizeMode::disk;
    settings.inspectorVisible = store.boolean(inspectorKey).value_or(false);

    settings.bloatFilters = defaultBloatFilters();
    if (auto stored = store.dictionary(bloatKey)) {
        // A single non-boolean value discards the whole stored dictionary, leaving every category
        // shown.
        const bool allBooleans = std::all_of(stored->cbegin(), stored->cend(),
                                             [](const QVariant& v) { return v.typeId() == QMetaType::Bool; });
        if (allBooleans) {
            // Only known categories are visited, so a stored key no category has is ignored:
            // stored {a: false, x: false} over categories a and b hides a and shows b.
            for (auto& [key, shown] : settings.bloatFilters) {
                auto it = stored->constFind(QString::fromStdString(key));
                if (it != stored->cend() && !it->toBool()) shown = false;
            }
        }
    }
    return settings;
}

std::map<std::string, bool> ViewSettings::defaultBloatFilters() {
    std::map<std::string, bool> all;
    for (const auto& item : BloatFilter::items()) all[item.key] = true;
    return all;
}

QVariantMap ViewSettings::storedBloatFilters(const std::map<std::string, bool>& filters) {
    QVariantMap stored;
    for (const auto& [key, shown] : filters) stored.insert(QString::fromStdString(key), shown);
    return stored;
}

}  // namespace kestrova
