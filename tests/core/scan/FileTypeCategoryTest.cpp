/*
 * Checks FileTypeCategory: its ten cases in a fixed order with raw text, display name and colour,
 * parsing of raw text, the default and hashing, use in a switch, and how forName maps file names
 * to categories. The name mapping is checked three ways against referenceForName, a plain
 * step-by-step version of the rule: every key of referenceLists in lower and upper case, a table
 * of awkward names, and 20000 random names from test::randomName. The reference lowers with
 * test::unicodeLower, so forName must agree with it on Unicode case mapping as well as on dots.
 */
#include "core/scan/FileTypeCategory.h"
#include "core/scan/NameFragments.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using test::NameCase;
using test::randomName;
using test::unicodeLower;

// One expected row per case: raw is the stored text, display the shown label, and r, g, b the
// colour channels, compared with EXPECT_DOUBLE_EQ.
struct CategoryRow {
    FileTypeCategory::Value value;
    const char* raw;
    const char* display;
    double r, g, b;
};

// Rows are matched to allCases() by index, so allCases must return the cases in this order.
// project is the only case whose display text is plural while its raw text is not.
const CategoryRow kCategoryRows[] = {
    {FileTypeCategory::video, "video", "Video", 0.557, 0.141, 0.667},
    {FileTypeCategory::image, "image", "Image", 0.0, 0.675, 0.757},
    {FileTypeCategory::doc, "doc", "Doc", 0.984, 0.549, 0.0},
    {FileTypeCategory::dev, "dev", "Dev", 0.18, 0.8, 0.443},
    {FileTypeCategory::archive, "archive", "Archive", 0.851, 0.22, 0.227},
    {FileTypeCategory::audio, "audio", "Audio", 0.361, 0.42, 0.753},
    {FileTypeCategory::system, "system", "System", 0.29, 0.435, 0.647},
    {FileTypeCategory::code, "code", "Code", 0.161, 0.502, 0.725},
    {FileTypeCategory::project, "project", "Projects", 0.62, 0.482, 0.337},
    {FileTypeCategory::other, "other", "Other", 0.4, 0.5, 0.66},
};

TEST(FileTypeCategory, AllCasesInOrderWithNamesAndColours)
{
    const auto& all = FileTypeCategory::allCases();
    // ASSERT rather than EXPECT, because after a size mismatch the loop below would index past the
    // shorter array.
    ASSERT_EQ(all.size(), std::size(kCategoryRows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CategoryRow& row = kCategoryRows[i];
        const FileTypeCategory c = all[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(c.value(), row.value);
        // Compares the category object directly with a bare Value, separately from value().
        EXPECT_TRUE(c == row.value);
        EXPECT_EQ(c.rawValue(), row.raw);
        EXPECT_EQ(c.displayName(), row.display);
        EXPECT_DOUBLE_EQ(c.r(), row.r);
        EXPECT_DOUBLE_EQ(c.g(), row.g);
        EXPECT_DOUBLE_EQ(c.b(), row.b);
        // rgb() must give exactly the channels of the separate getters, in r, g, b order.
        const std::array<double, 3> expected = {row.r, row.g, row.b};
        EXPECT_EQ(c.rgb(), expected);
    }
}

TEST(FileTypeCategory, RawValueRoundTripsAndRejectsOtherText)
{
    for (FileTypeCategory c : FileTypeCategory::allCases()) {
        const auto back = FileTypeCategory::fromRawValue(c.rawValue());
        ASSERT_TRUE(back.has_value()) << c.rawValue();
        EXPECT_EQ(back->value(), c.value());
    }
    // fromRawValue accepts exact raw text only. Display names, other letter case, a trailing space
    // and the empty string all give no value.
    for (const char* text : {"", "Video", "VIDEO", "projects", "Projects", "video ", "unknown"})
        EXPECT_FALSE(FileTypeCategory::fromRawValue(text).has_value()) << '"' << text << '"';
}

TEST(FileTypeCategory, DefaultIsOtherAndHashingSeparatesCases)
{
    EXPECT_EQ(FileTypeCategory().value(), FileTypeCategory::other);
    std::set<std::size_t> hashes;
    for (FileTypeCategory c : FileTypeCategory::allCases())
        hashes.insert(std::hash<FileTypeCategory>{}(c));
    // Ten cases must give ten distinct hashes; any collision would leave fewer entries in the set.
    EXPECT_EQ(hashes.size(), 10u);
}

TEST(FileTypeCategory, WorksInSwitch)
{
    auto label = [](FileTypeCategory c) {
        // The object is used directly as a switch condition; the cases not listed take the default
        // branch.
        switch (c) {
        case FileTypeCategory::video: return "v";
        case FileTypeCategory::other: return "o";
        default: return "-";
        }
    };
    EXPECT_STREQ(label(FileTypeCategory::video), "v");
    EXPECT_STREQ(label(FileTypeCategory()), "o");
    EXPECT_STREQ(label(FileTypeCategory::dev), "-");
}

// The extension lists of the file-type categories, tried in this order.
struct KeyList {
    const char* category;
    std::vector<std::string> keys;
};

const std::vector<KeyList>& referenceLists()
{
    // Built once, on the first call. NoKeyIsInTwoLists shows that no key is in two lists, so
    // walking the lists in order never changes which list a key finds.
    static const std::vector<KeyList> lists = {
        {"video", {"mp4", "mov", "mkv", "m4v", "avi", "webm", "flv", "wmv", "3gp"}},
        {"image", {"jpg", "jpeg", "png", "heic", "heif", "gif", "webp", "tiff", "bmp", "svg", "raw", "ico", "psd"}},
        {"audio", {"mp3", "m4a", "wav", "aac", "flac", "ogg", "opus", "aiff", "wma"}},
        {"archive", {"dmg", "zip", "tar", "gz", "tgz", "7z", "rar", "bz2", "xz", "jar", "war", "iso", "pkg", "ipa"}},
        {"doc", {"pdf", "epub", "txt", "md", "markdown", "rtf", "doc", "docx", "pages", "ppt", "pptx", "key", "csv",
                 "log", "readme"}},
        {"code", {"js", "jsx", "py", "dylib", "app", "framework", "xcframework", "bundle", "kext", "plugin", "xpc",
                  "prefpane", "component", "swiftmodule", "exe", "dll", "so", "wasm", "o", "a", "bin"}},
        {"dev", {"swift", "ts", "tsx", "mjs", "cjs", "m", "mm", "c", "cpp", "h", "hpp", "go", "rb", "rs", "kt", "kts",
                 "sh", "zsh", "bash", "cs", "css", "scss", "sass", "less", "json", "yaml", "yml", "sql", "xml",
                 "vue", "html", "htm", "gradle", "plist", "entitlements", "xcconfig", "proto", "lock", "node"}},
    };
    return lists;
}

// The classification written out step by step: lower-case the whole name, split at every dot dropping
// empty pieces, take the last piece (or the whole name), walk the lists in order.
std::string referenceForName(std::string_view name)
{
    const std::string lowered = unicodeLower(name);
    std::vector<std::string> pieces;
    std::string current;
    // For ".zshrc" the pieces are just {"zshrc"}; for "report.pdf..." they are {"report", "pdf"},
    // which gives the key "pdf".
    for (char c : lowered) {
        if (c == '.') {
            if (!current.empty())
                pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        pieces.push_back(current);
    // No pieces means the name was empty or only dots. The key is then the lowered name itself,
    // which is in no list, so "..." and "" give other.
    const std::string key = pieces.empty() ? lowered : pieces.back();
    // The first list that holds the key wins; a key found in no list falls through to other.
    for (const KeyList& list : referenceLists()) {
        for (const std::string& k : list.keys) {
            if (k == key)
                return list.category;
        }
    }
    return "other";
}

// Returns the raw text so that forName and the reference can both be compared with plain strings.
std::string categoryOf(std::string_view name) { return std::string(FileTypeCategory::forName(name).rawValue()); }

TEST(FileTypeCategory, NoKeyIsInTwoLists)
{
    // insert(...).second is false when an earlier list already had the key.
    std::set<std::string> seen;
    for (const KeyList& list : referenceLists()) {
        for (const std::string& key : list.keys)
            EXPECT_TRUE(seen.insert(key).second) << key;
    }
}

TEST(FileTypeCategory, EveryKeyInAnyCaseGivesItsList)
{
    for (const KeyList& list : referenceLists()) {
        for (const std::string& key : list.keys) {
            std::string upper = key;
            for (char& c : upper)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            // Four checks for each key: as an extension, in upper case after a capitalised stem,
            // as a whole name with no dot, and with an underscore appended. The last must miss,
            // because a piece has to equal a key exactly, not just start with one.
            EXPECT_EQ(categoryOf("file." + key), list.category) << key;
            EXPECT_EQ(categoryOf("File." + upper), list.category) << upper;
            EXPECT_EQ(categoryOf(key), list.category) << "bare " << key;
            EXPECT_EQ(categoryOf(key + "_"), "other") << key << "_";
        }
    }
}

// Each name is paired with the raw category that forName and the reference must both give.
const NameCase kNameCases[] = {
    {"clip.MP4", "video"},
    {"VIDEO.MKV", "video"},
    {"backup.tar.gz", "archive"},
    {"Makefile", "other"},
    {"README", "doc"},
    {"readme", "doc"},
    {"node", "dev"},
    {"Cargo.lock", "dev"},
    {"package-lock.lock", "dev"},
    {"script.py", "code"},
    {"index.ts", "dev"},
    {".", "other"},
    {"..", "other"},
    {"...", "other"},
    {"", "other"},
    {"report.pdf.", "doc"},     // a trailing dot uses the piece before it
    {"report.pdf...", "doc"},
    {"a..png", "image"},
    {".zshrc", "other"},        // key zshrc
    {".zsh", "dev"},
    {"photo.JpEg", "image"},
    {"lib.A", "code"},
    {"x.entitlements", "dev"},  // the longest key
    {"x.xcframework", "code"},
    {"x.entitlementsx", "other"},
    {"x.averyveryverylongextension", "other"},
    {"Ünïcode.PNG", "image"},
    {"Ünïcode", "other"},
    {"film.MKV\xC3\xA9", "other"},
    {"\xFF", "other"},
    {"\xFF.png", "image"},
    {"photo.\xFF", "other"},
    {"photo.png\xFF", "other"},
    {"\xE2.jpg", "image"},         // a broken sequence before the dot
    {"notes.\xE2\x84\xAA" "EY", "doc"},  // KELVIN SIGN lower-cases to k: "key"
    {"x.\xE2\x84\xAA" "T", "dev"},       // "kt"
    {"x.\xC4\xB0SO", "other"},           // İ lower-cases to i and a combining dot
    {"x.\xC0\xAEpng", "other"},          // an overlong encoding of a dot is not a dot
};

class ForNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(ForNameCases, Categorises)
{
    const NameCase& c = GetParam();
    // Holding the reference to the table as well means a wrong reference cannot hide a wrong
    // forName in the random test.
    EXPECT_EQ(categoryOf(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(referenceForName(c.name), c.expected) << "reference disagrees for \"" << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, ForNameCases, ::testing::ValuesIn(kNameCases));

TEST(FileTypeCategory, NameWithEmbeddedNulIsNotAShorterKey)
{
    // The length is passed explicitly so the view keeps the NUL. The last piece is then "mp4"
    // followed by a NUL, which matches no key; in "a.\0" the last piece is a lone NUL.
    EXPECT_EQ(categoryOf(std::string_view("a.mp4\0", 6)), "other");
    EXPECT_EQ(categoryOf(std::string_view("a.\0", 3)), "other");
}

TEST(FileTypeCategory, NeverGivesFolderOnlyCategories)
{
    // forName never returns system or project, even for a name spelled as their raw text, because
    // neither word is in any key list.
    for (const char* name : {"system", "x.system", "project", "x.project", "projects"}) {
        const std::string got = categoryOf(name);
        EXPECT_NE(got, "system") << name;
        EXPECT_NE(got, "project") << name;
    }
}

TEST(FileTypeCategory, AgreesWithTheReferenceOnRandomNames)
{
    // The fixed seed gives the same 20000 names on every run. ASSERT stops at the first
    // disagreement and prints the name.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = randomName(random);
        ASSERT_EQ(categoryOf(name), referenceForName(name)) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kestrova
