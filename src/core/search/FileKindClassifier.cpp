#include "core/search/FileKindClassifier.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// The longest extension of the table ("sparsebundle").
constexpr size_t kLongestExtension = 12;

using ExtensionKind = std::pair<std::string_view, ResultKind>;

// Extension (lower case, no dot) to kind, sorted by extension; built once, read-only afterwards,
// and looked up with a view of the name's own bytes: classifying millions of names copies none.
const std::vector<ExtensionKind>& extensionKinds() {
    static const std::vector<ExtensionKind> table = [] {
        std::vector<ExtensionKind> t;
        auto add = [&](ResultKind kind, std::initializer_list<std::string_view> exts) {
            for (std::string_view e : exts) t.emplace_back(e, kind);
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
        for ([[maybe_unused]] const auto& [extension, kind] : t) assert(extension.size() <= kLongestExtension);
        // Stable: of an extension named twice, the first set that names it wins.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return t;
    }();
    return table;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether `s` ends with `suffix` (lower case), ASCII letters compared without case.
bool endsWithFolded(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    const std::string_view end = s.substr(s.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) { return lowerAscii(a) == b; });
}

}  // namespace

ResultKind FileKindClassifier::classify(std::string_view name, bool isDir) {
    // Only ASCII letters are folded: every extension of the tables is ASCII, and a name's other
    // bytes (possibly not UTF-8) never decide its kind.
    if (endsWithFolded(name, ".app") || endsWithFolded(name, ".appimage")) return ResultKind::application;
    if (isDir) return ResultKind::folder;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 > kLongestExtension) return ResultKind::other;
    std::array<char, kLongestExtension> lower{};
    const std::string_view extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), lower.begin(), lowerAscii);
    const std::string_view key(lower.data(), extension.size());
    const auto& table = extensionKinds();
    const auto it = std::lower_bound(table.begin(), table.end(), key, [](const ExtensionKind& e, std::string_view k) { return e.first < k; });
    return it != table.end() && it->first == key ? it->second : ResultKind::other;
}

}  // namespace kestrova
