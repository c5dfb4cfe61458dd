#pragma once

#include <QColor>

namespace kestrova {

// The System monitor's own dark palette: the screen looks the same whatever the appearance,
// accent and visualisation palette settings are.
class MonitorPalette {
public:
    enum class Color {
        violet,       // screen title, process title symbol, user series, app memory
        lightPurple,  // "User:"
        orange,       // the kernel's memory
        blue,         // cached memory, send series, upload arrow
        cyan,         // receive series
        mint,         // free memory
        salmon,       // "Sys:", system series
        yellow,       // battery level, power source
        green,        // download arrow, battery health
        cyanUI,       // processor column of the process rows
        nearWhite,    // figures, values, process names, process title
        zinc,         // secondary texts
        memoryGray,   // memory column of the process rows
        pillBg,       // rank pills
        badgeBg,      // icon and arrow badges
        cardBg,       // process rows
        cardShell,    // card fill
        cardBorder,   // card outline
        screenBg,     // screen background
    };
    // The opaque sRGB colour of a palette entry.
    static QColor color(Color c);
    // White at an opacity: 0.12 for the battery track, 0.06 for stat boxes, 0.08 for the chart rule.
    static QColor white(double opacity);
};

}  // namespace kestrova
