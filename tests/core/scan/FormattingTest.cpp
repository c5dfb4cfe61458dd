/*
 * Checks byte formatting, file-type naming and bloat naming against fixed tables and against plain
 * versions written here. ByteFormatter::string scales a byte count by 1024 up to PB and prints a
 * chosen number of fraction digits. It is held to snprintf's output and must not take a decimal
 * comma from either the C++ global locale or the C locale; grouped inserts a comma every three
 * digits. FileTypeCategory::forName and BloatFilter::categoryForName are each compared with a
 * reference built on unicodeLower, over name tables and 20000 random names from randomName.
 * BloatFilter::items is also checked as one fixed table.
 */
#include "core/scan/BloatFilter.h"
#include "core/scan/ByteFormatter.h"
#include "core/scan/FileTypeCategory.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

// ---------------------------------------------------------------------------------------------
// ByteFormatter

struct BytesCase {
    // The input byte count.
    int64_t bytes;
    // How many fraction digits are asked for.
    int digits;
    // The exact text expected.
    const char* expected;
};

// Binary multiples: each unit is 1024 times the one before it, the same step the formatter scales
// by.
constexpr int64_t KB = 1024;
constexpr int64_t MB = KB * 1024;
constexpr int64_t GB = MB * 1024;
constexpr int64_t TB = GB * 1024;
constexpr int64_t PB = TB * 1024;

// Reading the table: values from 0 to 1023 and every negative value print as whole bytes with no
// fraction, even -1024 PB. 1536 / 1024 = 1.5 gives "1.5 KB". 1048575 / 1024 = 1023.999..., so the
// unit is fixed at KB before rounding turns the value into 1024.0. INT64_MAX / 1024^5 is just
// under 8192, so it stays in PB and rounds to 8192.0.
const BytesCase kBytesCases[] = {
    {0, 1, "0 B"},
    {-5, 1, "-5 B"},
    {1, 1, "1 B"},
    {1023, 1, "1023 B"},
    {1024, 1, "1.0 KB"},
    {1024, 0, "1 KB"},
    {1536, 2, "1.50 KB"},
    {1536, 1, "1.5 KB"},
    {1536, 0, "2 KB"},  // a tie rounds to even, as printf does
    {1280, 1, "1.2 KB"},  // 1.25 exactly: to even
    {1792, 1, "1.8 KB"},  // 1.75 exactly: to even
    {1126, 1, "1.1 KB"},
    {1048575, 1, "1024.0 KB"},  // just below a boundary keeps the smaller unit
    {MB, 1, "1.0 MB"},
    {GB, 1, "1.0 GB"},
    {5 * GB / 2, 3, "2.500 GB"},
    {TB, 1, "1.0 TB"},
    {PB, 1, "1.0 PB"},
    {1024 * PB, 1, "1024.0 PB"},  // never beyond PB
    {std::numeric_limits<int64_t>::max(), 1, "8192.0 PB"},
    {std::numeric_limits<int64_t>::min(), 1, "-9223372036854775808 B"},
    {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808 B"},
    {-1024 * PB, 1, "-1152921504606846976 B"},
    {1023, 0, "1023 B"},  // fraction digits do not apply to bytes
    {1536, -1, "2 KB"},   // a negative count of digits is none
    {1024, 4, "1.0000 KB"},
};

class ByteFormatterCases : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ByteFormatterCases, Formats)
{
    const BytesCase& c = GetParam();
    // The message streams bytes and digits so that a failing row can be found in the table.
    EXPECT_EQ(ByteFormatter::string(c.bytes, c.digits), c.expected) << c.bytes << " bytes, " << c.digits << " digits";
}

INSTANTIATE_TEST_SUITE_P(Table, ByteFormatterCases, ::testing::ValuesIn(kBytesCases));

TEST(ByteFormatter, DefaultsToOneFractionDigit)
{
    // With no digit count, scaled values get one fraction digit; plain bytes still print whole.
    EXPECT_EQ(ByteFormatter::string(1536), "1.5 KB");
    EXPECT_EQ(ByteFormatter::string(0), "0 B");
}

// The same numbers as printf's "%.Nf %s" in the C locale, for many values and digit counts,
// including more digits than a double carries.
TEST(ByteFormatter, MatchesCPrintf)
{
    // Index 0 is bytes. The reference below starts at index 1 because every value it formats is at
    // least 1024.
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    std::mt19937_64 random(20240611);
    std::vector<int64_t> values = {1024, 1025, 4095, 1048575, 1048577, 123456789, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::max() - 1, PB - 1, PB + 1};
    for (int i = 0; i < 300; ++i) {
        const int shift = static_cast<int>(random() % 54);
        // Shifting right by 10 to 63 bits spreads the values over every unit, and adding 1024
        // keeps each one at KB or above.
        values.push_back(static_cast<int64_t>(1024 + (random() >> (10 + shift))));
    }
    for (int64_t bytes : values) {
        double value = static_cast<double>(bytes) / 1024.0;
        int unit = 1;
        while (value >= 1024.0 && unit < 5) {
            value /= 1024.0;
            ++unit;
        }
        // Digit counts up to 80 go well past the significant digits a double carries, so the
        // formatter must print there the same digits printf prints.
        for (int digits : {0, 1, 2, 3, 7, 17, 52, 59, 60, 61, 80}) {
            // 256 bytes hold the largest case: a whole part of at most four digits, a point, 80
            // digits, a space and the unit.
            char expected[256];
            std::snprintf(expected, sizeof expected, "%.*f %s", digits, value, units[unit]);
            ASSERT_EQ(ByteFormatter::string(bytes, digits), expected) << bytes << " bytes, " << digits << " digits";
        }
    }
}

TEST(ByteFormatter, CountsAreGroupedInThrees)
{
    // A comma goes every three digits from the right, and the minus sign stays in front. INT64_MIN
    // has no positive int64 counterpart, so its digits cannot come from negating it.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {150271, "150,271"},
        {1234567, "1,234,567"},
        {-1024, "-1,024"},
        {-999, "-999"},
        {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [count, expected] : cases) EXPECT_EQ(ByteFormatter::grouped(count), expected) << count;
}

// Qt sets the process locale from the environment; a decimal comma must not leak in, whether
// the C++ global locale or the C locale carries it.
TEST(ByteFormatter, IgnoresTheGlobalCppLocale)
{
    // A numpunct facet with a decimal comma, a dot between thousands and groups of three. Any
    // output that went through the global locale's number formatting would show them.
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // locale::global returns the locale it replaces, which is restored at the end. The locale
    // built here owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(ByteFormatter::string(1536, 2), "1.50 KB");
    // 1234567890123 / 1024^4 is about 1.12, so one digit gives 1.1. The next case is 1000000 /
    // 1024 = 976.5625, which gives 976.6.
    EXPECT_EQ(ByteFormatter::string(1234567890123), "1.1 TB");
    EXPECT_EQ(ByteFormatter::string(1000000), "976.6 KB");
    // Below 1024 the value stays in bytes and gets no thousands separator.
    EXPECT_EQ(ByteFormatter::string(1000), "1000 B");
    EXPECT_EQ(ByteFormatter::grouped(1234567), "1,234,567");
    // This line still runs when an EXPECT above fails, because EXPECT does not leave the test. An
    // ASSERT placed above it would skip the restore.
    std::locale::global(previous);
}

TEST(ByteFormatter, IgnoresTheCLocale)
{
    // Copied at once, because the next setlocale call may overwrite the string that setlocale
    // returns.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    // Locale names differ between systems, so several spellings of comma-decimal locales are tried
    // and the first one accepted is kept.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    }
    // When no name is accepted, setlocale has left the locale as it was, so skipping needs no
    // restore.
    if (!found)
        GTEST_SKIP() << "no C locale with a decimal comma is installed";
    EXPECT_EQ(ByteFormatter::string(1536, 2), "1.50 KB") << found;
    EXPECT_EQ(ByteFormatter::string(1000), "1000 B") << found;
    EXPECT_EQ(ByteFormatter::grouped(1234567), "1,234,567") << found;
    // Puts back the locale saved above so that later tests run under it.
    std::setlocale(LC_ALL, previous.c_str());
}

// ---------------------------------------------------------------------------------------------
// FileTypeCategory

struct CategoryRow {
    // Expected raw text, display text and colour for one case, in the order allCases returns.
    FileTypeCategory::Value value;
    const char* raw;
    const char* display;
    double r, g, b;
};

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
    // Checked first so that the index loop cannot pass the end of either sequence.
    ASSERT_EQ(all.size(), std::size(kCategoryRows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CategoryRow& row = kCategoryRows[i];
        const FileTypeCategory c = all[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(c.value(), row.value);
        EXPECT_TRUE(c == row.value);
        EXPECT_EQ(c.rawValue(), row.raw);
        EXPECT_EQ(c.displayName(), row.display);
        EXPECT_DOUBLE_EQ(c.r(), row.r);
        EXPECT_DOUBLE_EQ(c.g(), row.g);
        EXPECT_DOUBLE_EQ(c.b(), row.b);
        const std::array<double, 3> expected = {row.r, row.g, row.b};
        // rgb() must match the separate channel getters exactly.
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
    // Display names, other letter case, a trailing space and empty text must all fail to parse.
    for (const char* text : {"", "Video", "VIDEO", "projects", "Projects", "video ", "unknown"})
        EXPECT_FALSE(FileTypeCategory::fromRawValue(text).has_value()) << '"' << text << '"';
}

TEST(FileTypeCategory, DefaultIsOtherAndHashingSeparatesCases)
{
    EXPECT_EQ(FileTypeCategory().value(), FileTypeCategory::other);
    std::set<std::size_t> hashes;
    for (FileTypeCategory c : FileTypeCategory::allCases())
        hashes.insert(std::hash<FileTypeCategory>{}(c));
    // Ten cases must give ten distinct hashes.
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

// The extension lists as the Part gives them, tried in this order.
struct KeyList {
    const char* category;
    std::vector<std::string> keys;
};

const std::vector<KeyList>& referenceLists()
{
    // A function-local static, built on the first call and shared afterwards. No key is in two
    // lists, as NoKeyIsInTwoLists checks, so the order of the lists never decides a result.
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

// Lower-cases the name through Qt. It decodes UTF-8 with the explicit length so that embedded NULs
// stay, applies QString's Unicode lower-casing, and encodes back to UTF-8. Bytes that are not
// valid UTF-8 decode to replacement characters, so they come back as different, non-ASCII bytes
// that can never be part of a key.
std::string unicodeLower(std::string_view name)
{
    const QByteArray lowered = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toUtf8();
    return std::string(lowered.constData(), static_cast<std::size_t>(lowered.size()));
}

// The Part's algorithm step by step: lower-case the whole name, split at every dot dropping
// empty pieces, take the last piece (or the whole name), walk the lists in order.
std::string referenceForName(std::string_view name)
{
    // Example: "a..png" lowers to itself and splits into {"a", "png"}, with the empty piece
    // between the dots dropped, so the key is "png".
    const std::string lowered = unicodeLower(name);
    std::vector<std::string> pieces;
    std::string current;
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
    // Empty or all-dot names have no pieces and fall back to the whole lowered name, which is in
    // no list.
    const std::string key = pieces.empty() ? lowered : pieces.back();
    // The lists are tried in order and the first match wins; anything else is other.
    for (const KeyList& list : referenceLists()) {
        for (const std::string& k : list.keys) {
            if (k == key)
                return list.category;
        }
    }
    return "other";
}

// The raw text of forName's answer, so that it compares with the reference's strings.
std::string categoryOf(std::string_view name) { return std::string(FileTypeCategory::forName(name).rawValue()); }

TEST(FileTypeCategory, NoKeyIsInTwoLists)
{
    std::set<std::string> seen;
    // A duplicate makes insert's second member false, and the failure message names the key.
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
            // ASCII upper-casing: 32 is subtracted from each lower-case letter, and digits and
            // other bytes stay as they are.
            for (char& c : upper)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            // The key after a stem, in upper case after a capitalised stem, alone as a whole name,
            // and with an underscore appended. The last must miss, because a piece has to equal a
            // key exactly.
            EXPECT_EQ(categoryOf("file." + key), list.category) << key;
            EXPECT_EQ(categoryOf("File." + upper), list.category) << upper;
            EXPECT_EQ(categoryOf(key), list.category) << "bare " << key;
            EXPECT_EQ(categoryOf(key + "_"), "other") << key << "_";
        }
    }
}

struct NameCase {
    const char* name;
    const char* expected;
};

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
    // Both sides must match the table, so the reference that the random test relies on is itself
    // checked.
    EXPECT_EQ(categoryOf(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(referenceForName(c.name), c.expected) << "reference disagrees for \"" << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, ForNameCases, ::testing::ValuesIn(kNameCases));

TEST(FileTypeCategory, NameWithEmbeddedNulIsNotAShorterKey)
{
    // The explicit lengths keep the NUL in the view. It becomes part of the last piece, so neither
    // name reduces to a real key.
    EXPECT_EQ(categoryOf(std::string_view("a.mp4\0", 6)), "other");
    EXPECT_EQ(categoryOf(std::string_view("a.\0", 3)), "other");
}

TEST(FileTypeCategory, NeverGivesFolderOnlyCategories)
{
    // None of these names gives system or project, because those words are in no key list.
    for (const char* name : {"system", "x.system", "project", "x.project", "projects"}) {
        const std::string got = categoryOf(name);
        EXPECT_NE(got, "system") << name;
        EXPECT_NE(got, "project") << name;
    }
}

// Random names built from awkward fragments agree with the step-by-step algorithm.
const char* const kFragments[] = {
    ".", "..", "a", "B", "mp4", "MP4", "Tar", "gz", "\xFF", "\xC3", "\xC3\xA9", "\xC3\x9C", "\xE2\x84\xAA",
    "ey", "T", "node", "NODE", "_Modules", "Build", "\xC4\xB0", "cache", "x", "DerivedData", "\xCE\xA3",
    "Docker", "doc", "readme", "entitlements", "-", " ", "\xE2", "\xF0\x9F\x98\x80", "h", "PY",
    "XCode", "com.", "ca", "CHE", "Web", "kit", "swiftpm", "pn", "pm", "Dist", "ven", "dor", "Targ", "et",
};

// Joins 0 to 8 fragments (random() % 9), so empty names occur. Joining can also split or complete
// multi-byte sequences across fragment borders.
std::string randomName(std::mt19937& random)
{
    std::string name;
    const int count = static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i)
        name += kFragments[random() % std::size(kFragments)];
    return name;
}

TEST(FileTypeCategory, AgreesWithTheReferenceOnRandomNames)
{
    // The fixed seed gives the same 20000 names on every run, and ASSERT stops at the first
    // mismatch.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = randomName(random);
        ASSERT_EQ(categoryOf(name), referenceForName(name)) << '"' << name << '"';
    }
}

// ---------------------------------------------------------------------------------------------
// BloatFilter

TEST(BloatFilter, ItemsAreTheFixedTable)
{
    // Expected key, icon name and keywords for one item, in the order items() returns.
    struct Row {
        const char* key;
        const char* icon;
        std::vector<std::string> keywords;
    };
    const std::vector<Row> expected = {
        {"Node.js", "ellipsis.curlybraces", {"node_modules", ".npm", "pnpm", "yarn", "node"}},
        {"Xcode", "hammer", {"xcode", "deriveddata", "simulator", "devicesupport", "archives"}},
        {"Build Artifacts",
         "shippingbox",
         {"build", "dist", "target", "pods", "carthage", "__pycache__", "venv", "vendor", "gradle", ".swiftpm",
          "bazel"}},
        {"Docker", "shippingbox.fill", {"docker", "containers", "com.docker"}},
        {"Caches", "arrow.triangle.2.circlepath", {"cache", "webkit", "autosave"}},
    };
    const auto& items = BloatFilter::items();
    ASSERT_EQ(items.size(), expected.size());
    std::size_t keywordCount = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].key, expected[i].key);
        EXPECT_EQ(items[i].icon, expected[i].icon);
        EXPECT_EQ(items[i].keywords, expected[i].keywords);
        // Every chip reads its key but the native builds', whose key names another system.
        EXPECT_EQ(items[i].title(), i == 1 ? std::string("Native builds") : items[i].key);
        keywordCount += items[i].keywords.size();
    }
    // 5 + 5 + 11 + 3 + 3 keywords across the five items.
    EXPECT_EQ(keywordCount, 27u);
    // A second call must return the same object, not a newly built table.
    EXPECT_EQ(&BloatFilter::items(), &items);  // built once
}

std::string bloatOf(std::string_view name)
{
    const auto key = BloatFilter::categoryForName(name);
    return key ? std::string(*key) : std::string("<none>");
}

// The Part's walk over the items, on a Unicode lower-casing of the whole name.
std::string referenceBloat(std::string_view name)
{
    // Lowers the whole name, then tests each item's keywords in order as plain substrings. The
    // first item with any keyword found wins, not the keyword that stands earliest in the name. So
    // "cache-of-xcode" is Xcode, because the Xcode item comes before Caches.
    const std::string lowered = unicodeLower(name);
    for (const BloatFilter::Item& item : BloatFilter::items()) {
        for (const std::string& keyword : item.keywords) {
            if (lowered.find(keyword) != std::string::npos)
                return item.key;
        }
    }
    return "<none>";
}

// "docker-node" gives Node.js because the Node.js item is tried before Docker, even though
// "docker" stands first in the name.
const NameCase kBloatCases[] = {
    {"DerivedData", "Xcode"},
    {"Caches", "Caches"},
    {"Documents", "<none>"},
    {"", "<none>"},
    {"node_modules", "Node.js"},
    {"NODE_MODULES", "Node.js"},
    {".npm", "Node.js"},
    {"buildings", "Build Artifacts"},  // a plain substring test
    {"build", "Build Artifacts"},
    {"src", "<none>"},
    {"xcode-cache", "Xcode"},          // item order decides overlaps
    {"cache-of-xcode", "Xcode"},       // wherever the keywords stand in the name
    {"yarn-node_modules", "Node.js"},
    {"builddocker", "Build Artifacts"},
    {"docker-node", "Node.js"},
    {"com.docker.helper", "Docker"},
    {"__pycache__", "Build Artifacts"},  // before Caches
    {"WebKit", "Caches"},
    {"Ünïcode-Cache", "Caches"},
    {"Ünïcode", "<none>"},
    {"\xFF\xFE" "build", "Build Artifacts"},
    {"nod\xFF" "e", "<none>"},
    {"\xFF", "<none>"},
    {"DOC\xE2\x84\xAA" "ER", "Docker"},  // KELVIN SIGN lower-cases to k
    {"Autosave Information", "Caches"},
};

class BloatCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(BloatCases, Categorises)
{
    const NameCase& c = GetParam();
    // The filter and the reference must both give the expected key.
    EXPECT_EQ(bloatOf(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(referenceBloat(c.name), c.expected) << "reference disagrees for \"" << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, BloatCases, ::testing::ValuesIn(kBloatCases));

TEST(BloatFilter, ResultPointsIntoTheTable)
{
    // The returned view must point into the key stored in items(), not into a copy, so it stays
    // valid as long as the table does. The second, non-ASCII name must do the same.
    const auto key = BloatFilter::categoryForName("DerivedData");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->data(), BloatFilter::items()[1].key.data());
    const auto unicode = BloatFilter::categoryForName("\xC3\x9C" "cache");
    ASSERT_TRUE(unicode.has_value());
    EXPECT_EQ(unicode->data(), BloatFilter::items()[4].key.data());
}

TEST(BloatFilter, NamesAroundTheStackBufferLength)
{
    // The lengths sit around 255 and 256, plus one much longer. length - 5 x's plus the five added
    // letters make each name exactly length bytes, with a keyword at the end, at the start, or
    // absent.
    for (std::size_t length : {254u, 255u, 256u, 257u, 4096u}) {
        std::string tail(length - 5, 'x');
        EXPECT_EQ(bloatOf(tail + "BUILD"), "Build Artifacts") << length;
        EXPECT_EQ(bloatOf("Cache" + tail), "Caches") << length;
        EXPECT_EQ(bloatOf(tail + "abcde"), "<none>") << length;
    }
}

TEST(BloatFilter, AgreesWithTheReferenceOnRandomNames)
{
    // The same random name generator as the category test, with its own seed, checked against
    // referenceBloat.
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = randomName(random);
        ASSERT_EQ(bloatOf(name), referenceBloat(name)) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kestrova
