/*
 * Maps colour names and result kinds to the colours, badge symbols and chip words that the search
 * panel paints. named chooses between two fixed variants of each colour by the lightness of the
 * palette's window colour, so callers pass the palette of the widget being drawn. gray is
 * identical in both variants. badgeSymbol and badgeColor pair each ResultKind with a symbol name
 * and a Name. kindChipText gives the word shown on a kind filter's chip.
 */
#include "search/panel/SearchColors.h"

namespace kestrova {

QColor SearchColors::named(Name name, const QPalette& palette) {
    // A window colour with lightness 0.12 picks the dark variants, while exactly 0.5 counts as
    // light.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    switch (name) {
    case Name::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Name::green: return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case Name::purple: return dark ? QColor(191, 90, 242) : QColor(162, 61, 212);
    case Name::pink: return dark ? QColor(255, 55, 95) : QColor(230, 45, 85);
    case Name::orange: return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    case Name::red: return dark ? QColor(255, 69, 58) : QColor(215, 0, 21);
    case Name::cyan: return dark ? QColor(100, 210, 255) : QColor(0, 150, 200);
    case Name::yellow: return dark ? QColor(255, 214, 10) : QColor(200, 150, 0);
    case Name::mint: return dark ? QColor(102, 212, 207) : QColor(0, 160, 150);
    case Name::indigo: return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    case Name::gray: return QColor(142, 142, 147);
    }
    // Reached only for a value outside the enum, which falls back to the same gray.
    return QColor(142, 142, 147);
}

QString SearchColors::badgeSymbol(ResultKind kind) {
    switch (kind) {
    case ResultKind::folder: return QStringLiteral("folder");
    case ResultKind::image: return QStringLiteral("photo");
    case ResultKind::video: return QStringLiteral("film");
    case ResultKind::audio: return QStringLiteral("music.note");
    case ResultKind::document: return QStringLiteral("doc.richtext");
    case ResultKind::pdf: return QStringLiteral("doc.fill");
    case ResultKind::application: return QStringLiteral("app");
    case ResultKind::archive: return QStringLiteral("archivebox");
    case ResultKind::developer: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ResultKind::diskImage: return QStringLiteral("opticaldiscdrive");
    case ResultKind::other: return QStringLiteral("doc");
    }
    // Reached only for a value outside the enum, which falls back to the generic symbol that other
    // also uses.
    return QStringLiteral("doc");
}

SearchColors::Name SearchColors::badgeColor(ResultKind kind) {
    switch (kind) {
    case ResultKind::folder: return Name::blue;
    case ResultKind::image: return Name::green;
    case ResultKind::video: return Name::purple;
    case ResultKind::audio: return Name::pink;
    case ResultKind::document: return Name::orange;
    case ResultKind::pdf: return Name::red;
    case ResultKind::application: return Name::cyan;
    case ResultKind::archive: return Name::yellow;
    case ResultKind::developer: return Name::mint;
    case ResultKind::diskImage: return Name::indigo;
    case ResultKind::other: return Name::gray;
    }
    return Name::gray;
}

// The chip word need not match the enum's name: document reads "doc", application reads "app" and
// developer reads "code".
QString SearchColors::kindChipText(SearchFilterKind kind) {
    switch (kind) {
    case SearchFilterKind::folder: return QStringLiteral("folder");
    case SearchFilterKind::image: return QStringLiteral("image");
    case SearchFilterKind::video: return QStringLiteral("video");
    case SearchFilterKind::audio: return QStringLiteral("audio");
    case SearchFilterKind::document: return QStringLiteral("doc");
    case SearchFilterKind::pdf: return QStringLiteral("pdf");
    case SearchFilterKind::application: return QStringLiteral("app");
    case SearchFilterKind::archive: return QStringLiteral("archive");
    case SearchFilterKind::developer: return QStringLiteral("code");
    }
    // A value outside the listed kinds yields an empty word, which becomes a chip with no text.
    return {};
}

}  // namespace kestrova
