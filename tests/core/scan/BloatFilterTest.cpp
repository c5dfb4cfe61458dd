/*
 * Checks that a folder name maps to the key of the first bloat item, in table order, whose
 * lower-case keyword occurs anywhere in the Unicode-lowered name, and to no key otherwise. The
 * item table is checked chip by chip for key, title, icon, caught folders and near misses. Then
 * names from a fixed table, around length boundaries and at random go through both categoryForName
 * and referenceBloat, a plain re-walk of the same table, which must agree.
 */
#include "core/scan/BloatFilter.h"
#include "core/quickwins/QuickWin.h"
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

std::string bloatOf(std::string_view name)
{
    const auto key = BloatFilter::categoryForName(name);
    return key ? std::string(*key) : std::string("<none>");
}

// The chips in their order, with the keys the settings store, and what each catches: folders a
// developer would expect it to catch, and nearby names it must leave alone.
TEST(BloatFilter, ItemsCatchTheirFoldersAndLeaveTheirNeighbours)
{
    struct Chip {
        const char* key;
        const char* title;
        std::vector<std::string> caught;  // folders under a home
    };
    // Listed in the order of items(); the size is asserted first so indexing both arrays by i
    // cannot run past either.
    const Chip chips[] = {
        {"Node.js", "Node.js", {"web/shop/node_modules", ".npm", ".local/share/pnpm", ".yarn"}},
        {"Xcode", "Native builds", {"Library/Developer/Xcode/DerivedData", "Library/Developer/CoreSimulator"}},
        {"Build Artifacts", "Build Artifacts", {"code/app/target", "code/tool/__pycache__", "code/api/venv", ".gradle"}},
        {"Docker", "Docker", {".docker", ".local/share/containers"}},
        {"Caches", "Caches", {".cache/thumbnails", "Library/WebKit"}},
    };
    const auto& items = BloatFilter::items();
    ASSERT_EQ(items.size(), std::size(chips));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(chips[i].key);
        EXPECT_EQ(items[i].key, chips[i].key);
        EXPECT_EQ(items[i].title(), chips[i].title);
        EXPECT_FALSE(items[i].icon.empty());
        for (const std::string& rel : chips[i].caught) {
            QuickWin win;
            win.path = "/home/u/" + rel;
            // The last path component: for "web/shop/node_modules" that is "node_modules", and for
            // ".npm", which has no slash, rfind gives npos, npos + 1 wraps to 0 and the whole
            // string is kept.
            win.name = rel.substr(rel.rfind('/') + 1);
            EXPECT_EQ(BloatFilter::category(win), std::optional<std::string_view>(chips[i].key)) << win.path;
        }
        // No keyword is shadowed by an earlier chip, and each is matched as it is written.
        for (const std::string& keyword : items[i].keywords) {
            EXPECT_EQ(unicodeLower(keyword), keyword);
            EXPECT_EQ(bloatOf(keyword), chips[i].key) << keyword;
        }
    }
    // Near misses, misspellings and words sharing a few letters with a keyword, must fall in no
    // category.
    for (const char* neighbour : {"code/app/src", "Documents/npm-guide.pdf", "Music/podcast", "Pictures/simulation",
                                  "Pictures/gradient", "Movies/dock", "Desktop/containment", "Desktop/bulid", "Music/cach"}) {
        QuickWin win;
        win.path = std::string("/home/u/") + neighbour;
        win.name = win.path.substr(win.path.rfind('/') + 1);
        EXPECT_EQ(BloatFilter::category(win), std::nullopt) << win.path;
    }
    EXPECT_EQ(&BloatFilter::items(), &items);  // built once
}

// The bloat rules walked item by item, on a Unicode lower-casing of the whole name.
std::string referenceBloat(std::string_view name)
{
    // Items are tried in table order, so the first item with any matching keyword wins wherever in
    // the name its keyword stands.
    const std::string lowered = unicodeLower(name);
    for (const BloatFilter::Item& item : BloatFilter::items()) {
        for (const std::string& keyword : item.keywords) {
            if (lowered.find(keyword) != std::string::npos)
                return item.key;
        }
    }
    return "<none>";
}

// Literals are split after each hex escape so the next letter is not read as part of it; these
// cases show stray bytes neither hide a keyword after them nor let the halves of a split keyword
// match.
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
    // Checking the reference against the table too guards it before the random test relies on it.
    EXPECT_EQ(bloatOf(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(referenceBloat(c.name), c.expected) << "reference disagrees for \"" << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, BloatCases, ::testing::ValuesIn(kBloatCases));

TEST(BloatFilter, ResultPointsIntoTheTable)
{
    const auto key = BloatFilter::categoryForName("DerivedData");
    ASSERT_TRUE(key.has_value());
    // Equal data() pointers show the returned view refers into the table entry, item 1 being
    // Xcode, not into a copy.
    EXPECT_EQ(key->data(), BloatFilter::items()[1].key.data());
    const auto unicode = BloatFilter::categoryForName("\xC3\x9C" "cache");
    ASSERT_TRUE(unicode.has_value());
    EXPECT_EQ(unicode->data(), BloatFilter::items()[4].key.data());
}

TEST(BloatFilter, NamesAroundTheStackBufferLength)
{
    // Each length is the whole name's length, as tail holds five fewer characters: for 256 that is
    // 251 x's plus "BUILD". The keyword sits at the end, then at the start, on either side of 256.
    for (std::size_t length : {254u, 255u, 256u, 257u, 4096u}) {
        std::string tail(length - 5, 'x');
        EXPECT_EQ(bloatOf(tail + "BUILD"), "Build Artifacts") << length;
        EXPECT_EQ(bloatOf("Cache" + tail), "Caches") << length;
        EXPECT_EQ(bloatOf(tail + "abcde"), "<none>") << length;
    }
}

TEST(BloatFilter, AgreesWithTheReferenceOnRandomNames)
{
    // A fixed seed repeats the same 20000 names each run, and ASSERT stops at the first
    // disagreement, printing that name.
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = randomName(random);
        ASSERT_EQ(bloatOf(name), referenceBloat(name)) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kestrova
