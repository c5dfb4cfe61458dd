#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace kestrova {

// Symbols of the interface by their symbol names ("trash", "folder", "gearshape", ...): one
// table maps them to freedesktop icon names, and where the icon theme has none (the offscreen
// platform has no theme at all) a bundled glyph drawn in code stands in.
class Icons {
public:
    // The icon for a symbol name, tinted with `tint` when one is given (a bundled glyph always is).
    static QIcon symbol(const QString& symbolName, const QColor& tint = QColor());
    // The freedesktop icon name the table maps the symbol to (empty when none).
    static QString themeName(const QString& symbolName);
};

}  // namespace kestrova
