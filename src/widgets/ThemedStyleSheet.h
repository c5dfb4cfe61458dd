#pragma once

#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

namespace kestrova {

// A widget's own style sheet that follows the theme. Qt polishes a widget that has a style sheet
// with the palette of that moment and keeps it, so after a theme change at run time such a
// widget went on drawing the old theme's text (light text on the light screen). Setting the
// sheet through here polishes the widget again, against the new palette, whenever the
// application's palette changes; the sheet itself is built anew from that palette, so colours
// taken from the theme follow it too. The widget keeps no palette of its own.
namespace ThemedStyleSheet {

using Builder = std::function<QString(const QPalette&)>;

void set(QWidget* widget, Builder build);
// A sheet that names no colour of the theme.
void set(QWidget* widget, const QString& sheet);

// The colour at that opacity (0 to 1) as a style sheet rgba() value.
QString rgba(const QColor& color, double alpha);

}  // namespace ThemedStyleSheet

}  // namespace kestrova
