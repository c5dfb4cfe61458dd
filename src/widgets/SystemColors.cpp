/*
 * Picks each colour by the palette's window lightness: below 0.5 counts as dark and gets the
 * brighter variant.
 */
#include "widgets/SystemColors.h"

namespace kestrova {

namespace {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

}  // namespace

QColor SystemColors::red(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 69, 58) : QColor(215, 0, 21);
}

QColor SystemColors::orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

}  // namespace kestrova
