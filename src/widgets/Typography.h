#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace kestrova {

// The text styles of the interface and the hierarchical foreground colours, so that every
// view sizes and tints its text the same way.
class Typography {
public:
    enum class Style { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };
    enum class Weight { regular, medium, semibold, bold, heavy };

    // The font of a text style; `monospacedDigits` keeps numbers from jittering as they change.
    static QFont font(Style style, Weight weight = Weight::regular, bool monospacedDigits = false);
    // The system font at a size in interface points (device-independent pixels).
    static QFont systemFont(double pointSize, Weight weight = Weight::regular);

    // Foreground colours: primary text, then two quieter levels, from the widget's palette.
    static QColor primary(const QPalette& palette);
    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
};

}  // namespace kestrova
