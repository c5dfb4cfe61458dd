#pragma once

#include <QString>

namespace kestrova {

// The one place where texts that name parts of another desktop are put in this desktop's words
// ("Reveal in Finder" reads "Reveal in File Manager"). Every other text is shown as written.
class PlatformTexts {
public:
    // The text with every adapted phrase replaced.
    static QString adapt(const QString& text);
};

}  // namespace kestrova
