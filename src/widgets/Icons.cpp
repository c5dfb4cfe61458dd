/*
 * Turns symbol names into QIcons. symbol() looks the name up in themeName's table. With a tint, it
 * uses the theme's "-symbolic" variant recoloured through TintedThemeEngine, or else GlyphEngine
 * drawing the bundled glyph in the tint. Without a tint, it returns the theme icon as is, or a
 * GlyphEngine that reads the application's text colour whenever it draws. Both engines render
 * pixmaps in device pixels and apply the disabled opacity themselves.
 */
#include "widgets/Icons.h"

#include "widgets/SymbolGlyphs.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <cmath>

namespace kestrova {

namespace {

// Opacity of an icon drawn for a disabled control.
constexpr double kDisabledOpacity = 0.35;

// Only Disabled changes the colour: an opaque colour drops to alpha 0.35. Active and Selected draw
// like Normal.
QColor modeColor(QColor color, QIcon::Mode mode) {
    if (mode == QIcon::Disabled) color.setAlphaF(float(color.alphaF() * kDisabledOpacity));
    return color;
}

// Draws a bundled glyph at whatever size is asked, so icons stay sharp in every button, row and
// scale factor. Without a tint the glyph takes the application's text colour when it is drawn.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(QString name, QColor tint) : name_(std::move(name)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The pixmap is asked for in device pixels and drawn back into the logical rect, so it
        // stays sharp on scaled screens. For example, a 16×16 rect at ratio 2 asks for 32×32. A
        // painter without a device counts as ratio 1.
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // Read at every request rather than at construction, so an untinted glyph follows palette
        // changes.
        const QColor base = tint_.isValid() ? tint_ : QGuiApplication::palette().color(QPalette::WindowText);
        const QColor color = modeColor(base, mode);
        // The key holds the size and the final colour; for example, 32×32 in opaque black is
        // "32x32/#ff000000". After a palette change the new colour misses the cache and is
        // rendered afresh.
        const QString key = QString::number(size.width()) + 'x' + QString::number(size.height()) + '/' + color.name(QColor::HexArgb);
        if (auto it = cache_.constFind(key); it != cache_.constEnd()) return it.value();
        QPixmap pm = QPixmap::fromImage(SymbolGlyphs::render(name_, color, size));
        // Once more than 16 entries exist the cache is emptied before inserting, so it never holds
        // more than 17 pixmaps.
        if (cache_.size() > 16) cache_.clear();
        cache_.insert(key, pm);
        return pm;
    }

    // The glyph is drawn at whatever size is asked, so no size is rounded to a stored one.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy carries the cached pixmaps along with the name and tint.
    QIconEngine* clone() const override { return new GlyphEngine(*this); }
    QString key() const override { return QStringLiteral("kestrova-glyph"); }
    QString iconName() override { return name_; }

private:
    QString name_;
    QColor tint_;
    QHash<QString, QPixmap> cache_;
};

// A symbolic theme icon recoloured in the tint: the theme's own drawing, in our colour.
class TintedThemeEngine : public QIconEngine {
public:
    TintedThemeEngine(QIcon icon, QColor tint) : icon_(std::move(icon)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Nothing is cached here: each request paints the theme icon again.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // Drawn in Normal mode so the theme's own disabled look does not stack with modeColor's
        // opacity.
        icon_.paint(&p, QRect(QPoint(), size), Qt::AlignCenter, QIcon::Normal, state);
        // SourceIn keeps the drawing's coverage and replaces its colours with the tint, so
        // antialiased edges survive.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), modeColor(tint_, mode));
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Sizes follow the theme icon, which may offer only some of them.
        return icon_.actualSize(size, mode, state);
    }
    QIconEngine* clone() const override { return new TintedThemeEngine(*this); }
    QString key() const override { return QStringLiteral("kestrova-tinted"); }

private:
    QIcon icon_;
    QColor tint_;
};

}  // namespace

QString Icons::themeName(const QString& symbolName) {
    // Freedesktop icon names where the standard set (or the common themes) has an icon that
    // means the same thing; symbols without a fitting one are left out and use their glyph.
    static const QHash<QString, QString> table = {
        {"folder", "folder"},
        {"folder.fill", "folder"},
        {"folder.badge.plus", "folder-new"},
        {"doc", "text-x-generic"},
        {"doc.fill", "text-x-generic"},
        {"doc.richtext", "x-office-document"},
        {"doc.on.doc", "edit-copy"},
        {"link", "emblem-symbolic-link"},
        {"photo", "image-x-generic"},
        {"film", "video-x-generic"},
        {"music.note", "audio-x-generic"},
        {"archivebox", "package-x-generic"},
        {"shippingbox", "package-x-generic"},
        {"shippingbox.fill", "package-x-generic"},
        {"opticaldiscdrive", "drive-optical"},
        {"app", "application-x-executable"},
        {"app.fill", "application-x-executable"},
        {"trash", "user-trash"},
        {"trash.fill", "user-trash-full"},
        {"gearshape", "preferences-system"},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.right", "go-next"},
        {"chevron.right", "go-next"},
        {"level.up", "go-up"},
        {"arrow.up.to.line.compact", "go-top"},
        {"arrow.up.forward.app", "document-open"},
        {"arrowshape.turn.up.right", "document-open"},
        {"magnifyingglass", "edit-find"},
        {"magnifyingglass.circle", "system-search"},
        {"eye", "document-preview"},
        {"xmark", "window-close"},
        {"xmark.circle", "process-stop"},
        {"xmark.circle.fill", "edit-clear"},
        {"checkmark", "object-select"},
        {"plus", "list-add"},
        {"plus.circle", "list-add"},
        {"minus.circle", "list-remove"},
        {"pencil", "document-edit"},
        {"info.circle", "dialog-information"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"house", "user-home"},
        {"house.fill", "user-home"},
        {"desktopcomputer", "computer"},
        {"calendar", "x-office-calendar"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"camera.fill", "camera-photo"},
        {"wifi", "network-wireless"},
        {"gauge", "utilities-system-monitor"},
        {"moon.stars.fill", "weather-clear-night"},
        {"rectangle.on.rectangle.angled", "edit-copy"},
        {"paintpalette", "preferences-desktop-theme"},
        {"hand.raised", "security-high"},
        {"chevron.left.forwardslash.chevron.right", "text-x-script"},
    };
    // An unknown symbol name yields an empty string, which symbol() reads as having no theme icon.
    return table.value(symbolName);
}

QIcon Icons::symbol(const QString& symbolName, const QColor& tint) {
    const QString name = themeName(symbolName);
    if (tint.isValid()) {
        // A tinted symbol must take the tint, so only a theme's monochrome drawing can serve.
        if (!name.isEmpty()) {
            // For example, "trash" maps to "user-trash" and is tried here as
            // "user-trash-symbolic".
            const QString symbolic = name + QStringLiteral("-symbolic");
            if (QIcon::hasThemeIcon(symbolic)) return QIcon(new TintedThemeEngine(QIcon::fromTheme(symbolic), tint));
        }
        return QIcon(new GlyphEngine(symbolName, tint));
    }
    // Untinted, the theme's full-colour icon is used as is. Only a name missing from the table, or
    // an icon missing from the theme, falls back to the glyph.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // An invalid QColor makes the engine take the palette's WindowText each time it draws.
    return QIcon(new GlyphEngine(symbolName, QColor()));
}

}  // namespace kestrova
