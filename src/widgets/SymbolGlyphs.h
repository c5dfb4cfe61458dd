#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

namespace kestrova {

// The bundled line glyphs behind Icons: one small drawing per symbol name, made for a 24 × 24
// grid and tinted with one colour, so that every symbol has a clean stand-in where the desktop's
// icon theme has none.
class SymbolGlyphs {
public:
    // True when a glyph of that name is bundled.
    static bool has(const QString& name);
    // Every bundled name.
    static QStringList names();
    // Draws the glyph into the 24 × 24 box at the painter's origin. Cut-outs clear the pixels
    // below, so paint onto a transparent layer. An unknown name draws a neutral rounded square.
    static void paint(QPainter& painter, const QString& name, const QColor& color);
    // The glyph centred in an image of the given size in device pixels, transparent elsewhere.
    static QImage render(const QString& name, const QColor& color, const QSize& pixelSize);
};

}  // namespace kestrova
