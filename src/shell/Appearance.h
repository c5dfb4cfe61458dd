#pragma once

#include "state/AccentChoice.h"
#include "state/AppTheme.h"

#include <QPalette>

namespace kestrova {

// The look of the whole application: the widget style, and a palette for the chosen theme with
// the accent colour in its highlight roles.
class Appearance {
public:
    // The palette for the theme and accent; the system theme starts from the desktop's palette.
    static QPalette palette(AppTheme theme, AccentChoice accent);
    // Applies style and palette to the application and every window in it.
    static void apply(AppTheme theme, AccentChoice accent);
};

}  // namespace kestrova
