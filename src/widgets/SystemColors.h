#pragma once

#include <QColor>
#include <QPalette>

namespace kestrova {

// The desktop's named colours (red, orange), brighter on dark backgrounds as system colours are.
class SystemColors {
public:
    // For queued and staged marks and for sizes that are about to go.
    static QColor red(const QPalette& palette);
    // For folder icons of the cleanup screens.
    static QColor orange(const QPalette& palette);
};

// The colour with its opacity set to `alpha` (0 to 1).
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace kestrova
