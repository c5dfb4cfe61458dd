#include "core/search/FileKindClassifier.h"

#include <string>
#include <unordered_map>

namespace kestrova {

namespace {

// Extension (lower case, no dot) to kind; built once, read-only afterwards.
const std::unordered_map<std::string, ResultKind>& extensionKinds() {
    static const std::unordered_map<std::string, ResultKind> table = [] {
        std::unordered_map<std::string, ResultKind> t;
        auto add = [&](ResultKind kind, std::initializer_list<const char*> exts) {
            for (const char* e : exts) t.emplace(e, kind);  // the first set that names one wins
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
        return t;
    }();
    return table;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

ResultKind FileKindClassifier::classify(std::string_view name, bool isDir) {
    // Only ASCII letters are folded: every extension of the tables is ASCII, and a name's other
    // bytes (possibly not UTF-8) never decide its kind.
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (endsWith(lower, ".app") || endsWith(lower, ".appimage")) return ResultKind::application;
    if (isDir) return ResultKind::folder;
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return ResultKind::other;
    const auto& table = extensionKinds();
    auto it = table.find(lower.substr(dot + 1));
    return it == table.end() ? ResultKind::other : it->second;
}

}  // namespace kestrova
