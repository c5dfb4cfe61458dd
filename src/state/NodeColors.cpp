/*
 * Derives every colour the views draw from one process-wide palette setting kept in an atomic,
 * which layout threads and the GUI thread read without locks. A folder's colour comes from an
 * FNV-1a hash of its path: under slate the hash picks one of eight fixed tiles, and under the
 * other palettes it picks one of eight hues, drawn at fixed saturation and brightness. Files take
 * their category's colour or a shared fallback, and backgrounds, tints and outlines switch on the
 * palette.
 */
#include "state/NodeColors.h"

#include "core/scan/FileNode.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPalette>

#include <array>
#include <atomic>

namespace kestrova {

namespace {

// Relaxed loads and stores: a reader only needs some stored palette, and no other data is
// published along with it.
std::atomic<AppPalette::Value> gActivePalette {AppPalette::slate};

using HueList = std::array<double, 8>;

// Eight hues per palette; a hash picks the position, so the order matters. Slate has no entry:
// its folders take the fixed tiles instead.
const HueList* huesFor(AppPalette palette)
{
    static const std::array<HueList, 5> table = {{
        {0.03, 0.10, 0.21, 0.36, 0.50, 0.60, 0.71, 0.88},  // default
        {0.06, 0.12, 0.18, 0.25, 0.33, 0.41, 0.07, 0.50},  // forest
        {0.50, 0.55, 0.58, 0.62, 0.66, 0.70, 0.52, 0.72},  // ocean
        {0.58, 0.64, 0.70, 0.75, 0.80, 0.85, 0.62, 0.72},  // midnight
        {0.15, 0.28, 0.42, 0.55, 0.68, 0.82, 0.95, 0.05},  // aurora
    }};
    switch (palette) {
    case AppPalette::defaultPalette: return &table[0];
    case AppPalette::forest: return &table[1];
    case AppPalette::ocean: return &table[2];
    case AppPalette::midnight: return &table[3];
    case AppPalette::aurora: return &table[4];
    case AppPalette::slate: break;
    }
    // Slate yields null, which hue() replaces with the default palette's row.
    return nullptr;
}

// Built once on first use and shared by every caller; it is indexed by the path's hash modulo
// eight.
const std::array<QColor, 8>& slateTiles()
{
    static const std::array<QColor, 8> tiles = {
        QColor::fromRgbF(0.24f, 0.35f, 0.50f), QColor::fromRgbF(0.29f, 0.49f, 0.35f),
        QColor::fromRgbF(0.49f, 0.42f, 0.35f), QColor::fromRgbF(0.22f, 0.25f, 0.32f),
        QColor::fromRgbF(0.29f, 0.33f, 0.39f), QColor::fromRgbF(0.29f, 0.36f, 0.42f),
        QColor::fromRgbF(0.54f, 0.58f, 0.64f), QColor::fromRgbF(0.18f, 0.23f, 0.31f),
    };
    return tiles;
}

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

QColor hsb(double h, double s, double b)
{
    return QColor::fromHsvF(static_cast<float>(h), static_cast<float>(s), static_cast<float>(b));
}

}  // namespace

AppPalette NodeColors::activePalette() { return gActivePalette.load(std::memory_order_relaxed); }

void NodeColors::setActivePalette(AppPalette palette) { gActivePalette.store(palette, std::memory_order_relaxed); }

uint64_t NodeColors::hash(std::string_view text)
{
    // Each byte is XORed in and then multiplied, so byte order matters: "ab" and "ba" hash
    // differently. The unsigned product wraps modulo 2^64, which is defined behaviour, and an
    // empty text returns the starting constant.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char byte : text) {
        h ^= byte;
        h *= 1099511628211ull;
    }
    return h;
}

double NodeColors::hue(std::string_view text)
{
    const HueList* hues = huesFor(activePalette());
    // Under slate there is no hue row, so the hues come from the default palette instead.
    if (!hues)
        hues = huesFor(AppPalette::defaultPalette);
    // For example, a hash of 21 picks position 21 % 8 = 5.
    return (*hues)[hash(text) % hues->size()];
}

QColor NodeColors::folderBase(const FileNode& node)
{
    // The full path, not just the name, so two folders of the same name in different places
    // usually differ.
    const std::string path = node.path();
    if (activePalette() == AppPalette::slate)
        return slateTiles()[hash(path) % 8];
    return hsb(hue(path), 0.55, 0.86);
}

std::optional<QColor> NodeColors::categoryAccent(std::string_view fileName)
{
    const FileTypeCategory category = FileTypeCategory::forName(fileName);
    // Other has a legend colour too, but here it yields nothing, so leafColor() falls back to
    // genericFileColor().
    if (category == FileTypeCategory::other)
        return std::nullopt;
    return legendColor(category);
}

QColor NodeColors::leafColor(const FileNode& node)
{
    if (node.isDirectory())
        return folderBase(node);
    // The category lookup folds case itself (Unicode-aware), so the name needs no lower-casing.
    return categoryAccent(node.name()).value_or(genericFileColor());
}

QColor NodeColors::genericFileColor()
{
    static const QColor color = rgb(0.40, 0.50, 0.66);
    return color;
}

QColor NodeColors::legendColor(FileTypeCategory category) { return rgb(category.r(), category.g(), category.b()); }

QColor NodeColors::shellTint(AppPalette palette)
{
    switch (palette) {
    case AppPalette::defaultPalette: return QColor(Qt::transparent);
    case AppPalette::forest: return hsb(0.32, 0.42, 0.50);
    case AppPalette::ocean: return hsb(0.56, 0.42, 0.58);
    case AppPalette::midnight: return hsb(0.70, 0.40, 0.56);
    case AppPalette::aurora: return hsb(0.82, 0.44, 0.62);
    case AppPalette::slate: break;
    }
    return rgb(0.22, 0.30, 0.42);
}

QColor NodeColors::canvasWash()
{
    switch (activePalette()) {
    case AppPalette::defaultPalette:
        // The desktop's text-background colour, which follows light and dark themes.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
        // When the running application is not a QGuiApplication, or none exists, there is no
        // desktop palette to ask.
        return QColor(Qt::white);
    case AppPalette::forest: return hsb(0.28, 0.18, 0.93);
    case AppPalette::ocean: return hsb(0.58, 0.16, 0.95);
    case AppPalette::midnight: return hsb(0.72, 0.14, 0.94);
    case AppPalette::aurora: return hsb(0.80, 0.12, 0.97);
    case AppPalette::slate: break;
    }
    return rgb(0.063, 0.071, 0.082);
}

QColor NodeColors::boundaryColor()
{
    if (activePalette() == AppPalette::slate)
        return rgb(0.03, 0.035, 0.04);
    // Other palettes outline tiles in black at 28% opacity, so the outline darkens whatever colour
    // lies beneath it.
    return rgb(0, 0, 0, 0.28);
}

QColor NodeColors::lightened(const QColor& color, double fraction)
{
    // An invalid colour is treated as white, so the result is white at any fraction.
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::white);
    const double keep = 1.0 - fraction;
    // Each channel moves linearly towards 1, and the input's alpha is dropped: red 0.2 at fraction
    // 0.5 gives 0.2 * 0.5 + 0.5 = 0.6.
    return rgb(c.redF() * keep + fraction, c.greenF() * keep + fraction, c.blueF() * keep + fraction);
}

QColor NodeColors::darkened(const QColor& color, double fraction)
{
    // An invalid colour counts as black and stays black; otherwise red 0.8 at fraction 0.5 becomes
    // 0.4.
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    const double keep = 1.0 - fraction;
    return rgb(c.redF() * keep, c.greenF() * keep, c.blueF() * keep);
}

QIcon NodeColors::icon(const FileNode& node)
{
    if (node.isDirectory())
        return QIcon::fromTheme(QStringLiteral("folder"));
    // By name only: sniffing the content would open the user's file (following links, possibly
    // on a slow mount) on the GUI thread just to draw a header.
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(node.path())),
                                                    QMimeDatabase::MatchExtension);
    // Falls back to the type's generic icon name when the theme lacks the specific one.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

}  // namespace kestrova
