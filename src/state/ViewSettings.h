#pragma once

#include "platform/SettingsStore.h"
#include "state/AccentChoice.h"
#include "state/AppPalette.h"
#include "state/AppTheme.h"
#include "state/SizeMode.h"

#include <QString>
#include <QVariantMap>
#include <map>
#include <string>

namespace kestrova {

// The user's choices of how the views look and what they leave out, and how the settings file
// keeps them: each one's key and stored form, and its default where the file has none or one
// that is not understood.
struct ViewSettings {
    // Light, dark, or as the desktop is.
    AppTheme theme = AppTheme::dark;
    // The colour of controls and highlights.
    AccentChoice accent = AccentChoice::blue;
    // The colours of the visualisations.
    AppPalette palette = AppPalette::slate;
    // The byte count the views weigh and label: logical, or allocated on disk.
    SizeMode sizeMode = SizeMode::disk;
    // Whether the inspector pane shows.
    bool inspectorVisible = false;
    // Bloat category key to shown (true) or hidden (false).
    std::map<std::string, bool> bloatFilters;

    // The key each choice is stored under.
    static const QString themeKey;
    static const QString accentKey;
    static const QString paletteKey;
    static const QString sizeModeKey;
    static const QString inspectorKey;
    static const QString bloatKey;

    // Every choice as the store holds it. Bloat filters are taken only when every stored value is
    // a boolean; a category the store does not name is shown.
    static ViewSettings read(const SettingsStore& store);
    // Every bloat category, shown.
    static std::map<std::string, bool> defaultBloatFilters();
    // The bloat filters in their stored form.
    static QVariantMap storedBloatFilters(const std::map<std::string, bool>& filters);
};

}  // namespace kestrova
