/*
 * Checks the bundled symbol glyphs. Every symbol name the interface uses must exist in
 * SymbolGlyphs. Drawn through Icons::symbol as a button would draw it, each must paint a solid
 * area in exactly the requested tint. Different names must render to different images, and an
 * icon's disabled mode must be clearly fainter than its normal mode.
 */
#include "widgets/Icons.h"
#include "widgets/SymbolGlyphs.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Every symbol the interface names, by its symbol name.
const char* const kUsedSymbols[] = {
    // sections, visualisations, settings and toolbar
    "chart.pie", "magnifyingglass", "tag", "viewfinder", "trash", "rectangle.on.rectangle.angled", "app.dashed",
    "bolt", "clock.arrow.circlepath", "gauge", "wrench.and.screwdriver", "gearshape", "folder", "square.grid.3x3",
    "list.bullet.rectangle", "list.number", "calendar", "circle.hexagongrid", "flame", "bubble.left.and.bubble.right",
    "point.3.connected.trianglepath.dotted", "paintpalette", "info.circle", "xmark", "hand.raised", "arrow.clockwise",
    "level.up", "sidebar.left", "sidebar.right", "exclamationmark.triangle", "house", "doc", "xmark.circle",
    "checkmark.circle.fill", "desktopcomputer", "folder.badge.plus",
    // inspector, lists and search
    "eye", "arrow.up.forward.app", "chevron.right", "trash.fill", "trash.slash", "link", "photo", "doc.richtext",
    "archivebox", "chevron.left.forwardslash.chevron.right", "film", "music.note", "arrow.uturn.backward",
    "arrowshape.turn.up.right", "moon.stars.fill", "slider.horizontal.3", "sparkles", "checkmark", "arrow.right",
    "doc.on.doc", "arrow.up.to.line.compact", "xmark.circle.fill", "questionmark.folder", "app", "doc.fill",
    "opticaldiscdrive", "magnifyingglass.circle", "folder.fill", "hammer",
    // tools
    "macwindow.badge.plus", "shippingbox", "shippingbox.fill", "ellipsis.curlybraces", "arrow.triangle.2.circlepath",
    "checkmark.circle", "app.fill", "plus.circle", "f.cursive.circle", "checkmark.seal", "checkmark.seal.fill",
    "bolt.fill", "cpu", "memorychip", "wifi", "camera.viewfinder", "photo.badge.magnifyingglass", "camera.fill",
    "plus", "pencil", "circle.fill", "minus.circle",
};

// Counts pixels that are fully opaque and match the tint's RGB exactly; antialiased edge pixels
// are partly transparent and so are left out, leaving a count of the glyph's solid body.
int tintedPixels(const QImage& image, const QColor& tint) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.red() == tint.red() && c.green() == tint.green() && c.blue() == tint.blue()) ++count;
        }
    return count;
}

TEST(IconsTest, EverySymbolInUseHasABundledGlyphInItsTint) {
    // An uncommon tint, so that matching pixels can only come from the tinting and not from a
    // default black or white.
    const QColor tint(255, 90, 40);
    for (const char* name : kUsedSymbols) {
        EXPECT_TRUE(SymbolGlyphs::has(name)) << name;
        // Drawn through the same path a button uses; the offscreen platform has no icon theme.
        const QImage image = Icons::symbol(name, tint).pixmap(48, 48).toImage();
        // More than 20 exact-tint pixels out of 48 × 48 = 2304 rules out a glyph that is blank or
        // drawn in another colour.
        EXPECT_GT(tintedPixels(image, tint), 20) << name;
    }
}

TEST(IconsTest, GlyphsDifferAndDisabledOnesAreFainter) {
    const QColor tint(Qt::white);
    const QImage trash = SymbolGlyphs::render("trash", tint, {32, 32});
    // Comparing whole images catches two names that map to the same drawing.
    EXPECT_NE(trash, SymbolGlyphs::render("trash.fill", tint, {32, 32}));
    EXPECT_NE(trash, SymbolGlyphs::render("folder", tint, {32, 32}));

    const QIcon icon = Icons::symbol("trash", tint);
    const QImage normal = icon.pixmap(32, 32, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(32, 32, QIcon::Disabled).toImage();
    int maxNormal = 0;
    int maxDisabled = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            maxNormal = std::max(maxNormal, normal.pixelColor(x, y).alpha());
            maxDisabled = std::max(maxDisabled, disabled.pixelColor(x, y).alpha());
        }
    // The normal mode must reach full opacity somewhere, while the disabled mode must stay below
    // half opacity (128 of 255) at every pixel, so the whole glyph is dimmed.
    EXPECT_EQ(maxNormal, 255);
    EXPECT_LT(maxDisabled, 128);
}

}  // namespace
