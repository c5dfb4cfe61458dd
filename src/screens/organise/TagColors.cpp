#include "screens/organise/TagColors.h"

#include <array>

namespace kestrova {

namespace {

struct Rgb {
    int r, g, b;
};
// The desktop has no named system colours, so these are the familiar system hues in sRGB, in
// the order of TagColor's cases.
constexpr std::array<Rgb, 7> kColors = {Rgb{255, 59, 48},  Rgb{255, 149, 0},  Rgb{255, 204, 0}, Rgb{52, 199, 89},
                                        Rgb{0, 122, 255},  Rgb{175, 82, 222}, Rgb{142, 142, 147}};

}  // namespace

QColor TagColors::color(TagColor tag) {
    const Rgb c = kColors[tag.value()];
    return QColor(c.r, c.g, c.b);
}

QColor TagColors::colorOfRaw(std::string_view raw) {
    for (TagColor tag : {TagColor::red, TagColor::orange, TagColor::yellow, TagColor::green, TagColor::blue, TagColor::purple})
        if (raw == tag.rawValue()) return color(tag);
    return color(TagColor::gray);
}

QString TagColors::title(TagColor tag) {
    QString text = QString::fromLatin1(tag.rawValue().data(), qsizetype(tag.rawValue().size()));
    text[0] = text[0].toUpper();
    return text;
}

}  // namespace kestrova
