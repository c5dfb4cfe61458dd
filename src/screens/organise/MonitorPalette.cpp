/*
 * Maps each palette entry to a fixed colour and builds translucent whites. color() indexes one
 * static table whose order follows the declaration order of MonitorPalette::Color, so an entry
 * added to the enum needs its colour at the same place in the table.
 */
#include "screens/organise/MonitorPalette.h"

#include <array>

namespace kestrova {

QColor MonitorPalette::color(Color c) {
    // Built once on first use; the 19 entries match the 19 enumerators one for one.
    static const std::array<QColor, 19> colors = {
        QColor::fromRgbF(0.545f, 0.361f, 0.965f), QColor::fromRgbF(0.655f, 0.545f, 0.98f),
        QColor::fromRgbF(0.976f, 0.451f, 0.086f), QColor::fromRgbF(0.231f, 0.51f, 0.965f),
        QColor::fromRgbF(0.133f, 0.827f, 0.933f), QColor::fromRgbF(0.063f, 0.725f, 0.506f),
        QColor::fromRgbF(0.973f, 0.443f, 0.443f), QColor::fromRgbF(0.918f, 0.702f, 0.031f),
        QColor::fromRgbF(0.133f, 0.773f, 0.373f), QColor::fromRgbF(0.376f, 0.647f, 0.965f),
        QColor::fromRgbF(0.98f, 0.98f, 0.98f),    QColor::fromRgbF(0.631f, 0.631f, 0.667f),
        QColor::fromRgbF(0.612f, 0.639f, 0.686f), QColor::fromRgbF(0.145f, 0.145f, 0.165f),
        QColor::fromRgbF(0.145f, 0.145f, 0.169f), QColor::fromRgbF(0.094f, 0.094f, 0.106f),
        QColor::fromRgbF(0.102f, 0.102f, 0.118f), QColor::fromRgbF(0.165f, 0.165f, 0.188f),
        QColor::fromRgbF(0.043f, 0.043f, 0.051f),
    };
    // The enumerator's underlying value is its position in the table.
    return colors[size_t(c)];
}

QColor MonitorPalette::white(double opacity) {
    QColor w(Qt::white);
    // Only the alpha changes; the colour stays pure white.
    w.setAlphaF(float(opacity));
    return w;
}

}  // namespace kestrova
