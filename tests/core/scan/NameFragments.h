#pragma once

// Names shared by the tests of the name classifiers: a table row, and random names made of
// awkward fragments (dots, cases, broken and multi-byte UTF-8) to hold a classifier against a
// reference written out step by step.

#include <QByteArray>
#include <QString>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace kestrova::test {

struct NameCase {
    const char* name;
    const char* expected;
};

inline std::string unicodeLower(std::string_view name)
{
    const QByteArray lowered = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toUtf8();
    return std::string(lowered.constData(), static_cast<std::size_t>(lowered.size()));
}

// Random names built from awkward fragments agree with the step-by-step algorithm.
inline const char* const kFragments[] = {
    ".", "..", "a", "B", "mp4", "MP4", "Tar", "gz", "\xFF", "\xC3", "\xC3\xA9", "\xC3\x9C", "\xE2\x84\xAA",
    "ey", "T", "node", "NODE", "_Modules", "Build", "\xC4\xB0", "cache", "x", "DerivedData", "\xCE\xA3",
    "Docker", "doc", "readme", "entitlements", "-", " ", "\xE2", "\xF0\x9F\x98\x80", "h", "PY",
    "XCode", "com.", "ca", "CHE", "Web", "kit", "swiftpm", "pn", "pm", "Dist", "ven", "dor", "Targ", "et",
};

inline std::string randomName(std::mt19937& random)
{
    std::string name;
    const int count = static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i)
        name += kFragments[random() % std::size(kFragments)];
    return name;
}

}  // namespace kestrova::test
