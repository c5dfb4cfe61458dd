#include "core/scan/BloatFilter.h"

#include "core/quickwins/QuickWin.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrova {

namespace {

// Rather than 27 substring searches, one pass over the name: at each position only the keywords
// that start with that byte are compared. The first keyword in walk order that occurs anywhere is
// the occurring keyword of lowest index, so the pass keeps the lowest index found so far.
// Bytes are lower-cased as they are compared; the keywords are lower-case ASCII.
struct KeywordIndex {
    std::vector<std::string_view> texts;  // every keyword, in walk order
    std::vector<std::string_view> keys;   // the key of each keyword's item
    std::vector<uint8_t> byFirstByte;     // keyword indices grouped by first byte, ascending in each group
    std::array<uint8_t, 257> groupStart{};  // group of byte c is byFirstByte[groupStart[c], groupStart[c + 1])
};

const KeywordIndex& keywordIndex()
{
    static const KeywordIndex index = [] {
        KeywordIndex built;
        for (const BloatFilter::Item& item : BloatFilter::items()) {
            for (const std::string& keyword : item.keywords) {
                built.texts.push_back(keyword);
                built.keys.push_back(item.key);
            }
        }
        std::array<std::vector<uint8_t>, 256> groups;
        for (std::size_t i = 0; i < built.texts.size(); ++i)
            groups[static_cast<unsigned char>(built.texts[i].front())].push_back(static_cast<uint8_t>(i));
        for (std::size_t c = 0; c < 256; ++c) {
            built.groupStart[c] = static_cast<uint8_t>(built.byFirstByte.size());
            built.byFirstByte.insert(built.byFirstByte.end(), groups[c].begin(), groups[c].end());
        }
        built.groupStart[256] = static_cast<uint8_t>(built.byFirstByte.size());
        return built;
    }();
    return index;
}

constexpr unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether the keyword occurs at pos in the name, compared case-insensitively for ASCII.
bool occursAt(std::string_view name, std::size_t pos, std::string_view keyword)
{
    if (name.size() - pos < keyword.size())
        return false;
    for (std::size_t i = 1; i < keyword.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(name[pos + i])) != static_cast<unsigned char>(keyword[i]))
            return false;
    }
    return true;
}

std::optional<std::string_view> firstMatch(std::string_view name)
{
    const KeywordIndex& index = keywordIndex();
    std::size_t best = index.texts.size();
    for (std::size_t pos = 0; pos < name.size() && best > 0; ++pos) {
        const unsigned char c = asciiLower(static_cast<unsigned char>(name[pos]));
        for (std::size_t g = index.groupStart[c]; g < index.groupStart[c + 1]; ++g) {
            const std::size_t k = index.byFirstByte[g];
            if (k >= best)
                break;  // the rest of the group comes later in walk order
            if (occursAt(name, pos, index.texts[k])) {
                best = k;
                break;
            }
        }
    }
    if (best == index.texts.size())
        return std::nullopt;
    return index.keys[best];
}

}  // namespace

const std::vector<BloatFilter::Item>& BloatFilter::items()
{
    static const std::vector<Item> table = {
        {"Node.js", "ellipsis.curlybraces", {"node_modules", ".npm", "pnpm", "yarn", "node"}},
        // The key stays as stored in the settings; the chip names what it is here.
        {"Xcode", "hammer", {"xcode", "deriveddata", "simulator", "devicesupport", "archives"}, "Native builds"},
        {"Build Artifacts",
         "shippingbox",
         {"build", "dist", "target", "pods", "carthage", "__pycache__", "venv", "vendor", "gradle", ".swiftpm",
          "bazel"}},
        {"Docker", "shippingbox.fill", {"docker", "containers", "com.docker"}},
        {"Caches", "arrow.triangle.2.circlepath", {"cache", "webkit", "autosave"}},
    };
    return table;
}

std::optional<std::string_view> BloatFilter::categoryForName(std::string_view name)
{
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Unicode lower-casing: a few characters become ASCII letters (KELVIN SIGN to k), so
            // a keyword can match across them. Bytes that are not UTF-8 become U+FFFD.
            const QByteArray lowered =
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toUtf8();
            return firstMatch(std::string_view(lowered.constData(), static_cast<std::size_t>(lowered.size())));
        }
    }
    // ASCII: lower-cased on the fly, so no copy of the name at any length.
    return firstMatch(name);
}

std::optional<std::string_view> BloatFilter::category(const QuickWin& win)
{
    return categoryForName(win.name + ' ' + win.path);
}

}  // namespace kestrova
