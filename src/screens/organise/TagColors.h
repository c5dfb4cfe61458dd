#pragma once

#include "core/tags/TagColor.h"

#include <QColor>
#include <QString>
#include <string_view>

namespace kestrova {

// How the tag colours look: each case in the system colour of the same name, fixed in sRGB.
class TagColors {
public:
    // The colour of a case.
    static QColor color(TagColor tag);
    // The colour a match's raw colour name stands for: one of the six named colours when the
    // text is exactly its name, gray for any other text.
    static QColor colorOfRaw(std::string_view raw);
    // The raw value with its first letter in upper case ("Purple"), as the colour menu lists it.
    static QString title(TagColor tag);
};

}  // namespace kestrova
