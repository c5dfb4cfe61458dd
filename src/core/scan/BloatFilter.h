#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct QuickWin;

// The developer-bloat categories (Node.js, native builds, build artifacts, Docker, caches), recognised
// by keywords in item names, which the user can hide from the visualisations and the quick wins.
class BloatFilter {
public:
    // One category; identified by its key.
    struct Item {
        std::string key;                    // display name, identity, and the key of the user's choice in settings
        std::string icon;                   // symbol name shown beside it
        std::vector<std::string> keywords;  // lower-case fragments; a name containing one belongs here
        std::string label = {};             // shown on its chip instead of the key when set; settings keep the key

        // What its chip reads: the label, else the key.
        const std::string& title() const { return label.empty() ? key : label; }
    };

    // The categories, built once, in the order their keywords are tried.
    static const std::vector<Item>& items();

    // The key of the category of an item name: the first keyword, walking items() and their
    // keywords in order, that occurs anywhere in the lower-cased name; nothing when none does.
    // The view points into items(). The name is raw bytes and need not be valid UTF-8.
    // Runs for every child of every visible folder: one pass over the name, no allocation for ASCII.
    static std::optional<std::string_view> categoryForName(std::string_view name);
    // The key of the category of a quick win: the same walk over its name, a space and its path.
    static std::optional<std::string_view> category(const QuickWin& win);
};

}  // namespace kestrova
