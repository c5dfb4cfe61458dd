#include "core/search/FileKindClassifier.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova {

namespace {

// The longest extension of the table ("sparsebundle").
constexpr size_t kLongestExtension = 12;

// An extension's first eight bytes as one number (the rest, if any, compared as text): looking
// one up compares numbers, not strings.
uint64_t extensionKey(std::string_view extension) {
    uint64_t key = 0;
    std::memcpy(&key, extension.data(), std::min<size_t>(extension.size(), sizeof key));
    return key;
}

struct ExtensionKind {
    uint64_t key;
    std::string_view extension;
    ResultKind kind;
};

// Extension (lower case, no dot) to kind, sorted by key; built once, read-only afterwards, and
// looked up with the name's own bytes: classifying millions of names copies none.
const std::vector<ExtensionKind>& extensionKinds() {
    static const std::vector<ExtensionKind> table = [] {
        std::vector<ExtensionKind> t;
        auto add = [&](ResultKind kind, std::initializer_list<std::string_view> exts) {
            for (std::string_view e : exts) t.push_back({extensionKey(e), e, kind});
        };
        add(ResultKind::video, {"mp4", "mkv", "mov", "avi", "webm", "m4v", "wmv", "flv"});
        add(ResultKind::audio, {"mp3", "wav", "aac", "flac", "m4a", "ogg", "wma", "aiff"});
        add(ResultKind::image, {"jpg", "jpeg", "png", "gif", "heic", "svg", "webp", "tiff", "bmp", "ico", "raw"});
        add(ResultKind::document,
            {"doc", "docx", "txt", "md", "rtf", "odt", "pages", "xls", "xlsx", "ppt", "pptx", "csv"});
        add(ResultKind::pdf, {"pdf"});
        add(ResultKind::archive, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz"});
        add(ResultKind::diskImage, {"dmg", "iso", "img", "sparseimage", "sparsebundle"});
        add(ResultKind::developer, {"js",    "ts",   "jsx", "tsx", "py", "json", "html", "css",  "scss", "swift", "java", "c",
                                    "cpp",   "h",    "go",  "rs",  "rb", "php",  "vue",  "yaml", "yml",  "sh",    "bash", "zsh"});
        for ([[maybe_unused]] const ExtensionKind& e : t) assert(e.extension.size() <= kLongestExtension);
        // Stable: of an extension named twice, the first set that names it wins.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        return t;
    }();
    return table;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether `s` ends with `suffix` (lower case), ASCII letters compared without case.
bool endsWithFolded(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    const char* end = s.data() + s.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lowerAscii(end[i]) != suffix[i]) return false;
    return true;
}

}  // namespace

ResultKind FileKindClassifier::classify(std::string_view name, bool isDir) {
    // Only ASCII letters are folded: every extension of the tables is ASCII, and a name's other
    // bytes (possibly not UTF-8) never decide its kind.
    const char last = name.empty() ? '\0' : lowerAscii(name.back());
    if ((last == 'p' && endsWithFolded(name, ".app")) || (last == 'e' && endsWithFolded(name, ".appimage"))) return ResultKind::application;
    if (isDir) return ResultKind::folder;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return ResultKind::other;
    std::array<char, kLongestExtension> lower{};
    const std::string_view extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), lower.begin(), lowerAscii);
    const std::string_view key(lower.data(), extension.size());
    const uint64_t number = extensionKey(key);
    const auto& table = extensionKinds();
    for (auto it = std::lower_bound(table.begin(), table.end(), number, [](const ExtensionKind& e, uint64_t k) { return e.key < k; });
         it != table.end() && it->key == number; ++it)
        if (it->extension == key) return it->kind;
    return ResultKind::other;
}

std::bitset<65536> FileKindClassifier::possibleEndings(ResultKind kind) {
    std::bitset<65536> endings;
    // Each extension with the dot before it, so that one of a single letter has two bytes too.
    auto add = [&](std::string_view extension) { endings.set(endingOf(std::string(".") + std::string(extension))); };
    if (kind == ResultKind::other) endings.set();
    if (kind == ResultKind::application) add("app"), add("appimage");
    for (const ExtensionKind& e : extensionKinds())
        if (e.kind == kind) add(e.extension);
    return endings;
}

}  // namespace kestrova
