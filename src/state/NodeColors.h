#pragma once

#include "core/scan/FileTypeCategory.h"
#include "state/AppPalette.h"

#include <QColor>
#include <QIcon>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

class FileNode;

// The colour rules of the whole application: folders from a hash of their path under the active
// palette, files from their file-type category, and the backgrounds, tints and outlines that go
// with a palette. Nothing is cached per node, so a folder keeps its colour across scans as long
// as its path and the palette stay the same.
class NodeColors {
public:
    // The palette the rules below use; slate until the application state sets it. Layouts read
    // it on worker threads, so it is atomic.
    static AppPalette activePalette();
    // Written by the application state when the palette setting is read or changed.
    static void setActivePalette(AppPalette palette);

    // FNV-1a 64 over the bytes of the text.
    static uint64_t hash(std::string_view text);
    // One of the active palette's eight hues (0 to 1), picked by the text's hash.
    static double hue(std::string_view text);
    // A folder's colour from its full path: a slate tile under slate, otherwise the path's hue
    // at saturation 0.55 and brightness 0.86.
    static QColor folderBase(const FileNode& node);
    // The colour of the name's file-type category; nothing for other.
    static std::optional<QColor> categoryAccent(std::string_view fileName);
    // The colour of any node: folders by folderBase(), everything else (symbolic links to folders
    // included) by category, falling back to genericFileColor().
    static QColor leafColor(const FileNode& node);
    // The colour of a file of no known category.
    static QColor genericFileColor();
    // The category's own colour, other included, for legends.
    static QColor legendColor(FileTypeCategory category);
    // The window tint of a palette; fully transparent for the default palette.
    static QColor shellTint(AppPalette palette);
    // The background behind the visualisations under the active palette.
    static QColor canvasWash();
    // The outline of treemap tiles under the active palette.
    static QColor boundaryColor();
    // The colour mixed towards white by the fraction, opaque.
    static QColor lightened(const QColor& color, double fraction);
    // The colour scaled towards black by the fraction, opaque.
    static QColor darkened(const QColor& color, double fraction);
    // The desktop's icon for the node's kind of file; a null icon where the theme has none.
    static QIcon icon(const FileNode& node);
};

}  // namespace kestrova
