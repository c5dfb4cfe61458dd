#include "core/scan/BloatFilter.h"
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

TEST(BloatFilter, ItemsAreTheFixedTable)
{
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
        // Every chip reads its key but the native builds', which reads its label.
        EXPECT_EQ(items[i].title(), i == 1 ? std::string("Native builds") : items[i].key);
        keywordCount += items[i].keywords.size();
    }
    EXPECT_EQ(keywordCount, 27u);
    EXPECT_EQ(&BloatFilter::items(), &items);  // built once
}

std::string bloatOf(std::string_view name)
{
    const auto key = BloatFilter::categoryForName(name);
    return key ? std::string(*key) : std::string("<none>");
}

// The bloat rules walked item by item, on a Unicode lower-casing of the whole name.
std::string referenceBloat(std::string_view name)
{
    const std::string lowered = unicodeLower(name);
    for (const BloatFilter::Item& item : BloatFilter::items()) {
        for (const std::string& keyword : item.keywords) {
            if (lowered.find(keyword) != std::string::npos)
                return item.key;
        }
    }
    return "<none>";
}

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
    EXPECT_EQ(bloatOf(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(referenceBloat(c.name), c.expected) << "reference disagrees for \"" << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, BloatCases, ::testing::ValuesIn(kBloatCases));

TEST(BloatFilter, ResultPointsIntoTheTable)
{
    const auto key = BloatFilter::categoryForName("DerivedData");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->data(), BloatFilter::items()[1].key.data());
    const auto unicode = BloatFilter::categoryForName("\xC3\x9C" "cache");
    ASSERT_TRUE(unicode.has_value());
    EXPECT_EQ(unicode->data(), BloatFilter::items()[4].key.data());
}

TEST(BloatFilter, NamesAroundTheStackBufferLength)
{
    for (std::size_t length : {254u, 255u, 256u, 257u, 4096u}) {
        std::string tail(length - 5, 'x');
        EXPECT_EQ(bloatOf(tail + "BUILD"), "Build Artifacts") << length;
        EXPECT_EQ(bloatOf("Cache" + tail), "Caches") << length;
        EXPECT_EQ(bloatOf(tail + "abcde"), "<none>") << length;
    }
}

TEST(BloatFilter, AgreesWithTheReferenceOnRandomNames)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = randomName(random);
        ASSERT_EQ(bloatOf(name), referenceBloat(name)) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace kestrova
