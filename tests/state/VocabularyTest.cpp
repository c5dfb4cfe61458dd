/*
 * Pins the vocabulary of the app state: each enumeration-like type's raw values, their order,
 * titles, symbols, colours and, for SizeMode, which byte count it reads from a node. Three
 * templates work on any type E offering allCases, rawValue, fromRawValue and title, so each type
 * is checked by one call rather than by a copied block. The tests expect raw values to match
 * exactly, case and spacing included, and VisualizerType to use integers where the others use
 * strings.
 */
#include "core/scan/ScanTree.h"
#include "state/AccentChoice.h"
#include "state/AppPalette.h"
#include "state/AppSection.h"
#include "state/AppTheme.h"
#include "state/AppVersion.h"
#include "state/SizeMode.h"
#include "state/VisualizerType.h"

#include <gtest/gtest.h>

#include <utility>

using namespace kestrova;

namespace {

// The vocabulary types of the state (sections, views, themes, accents, size modes, palette) share
// one table of checks, rather than one near-copy per type.

// Every case of an enumeration comes back from its own raw value, and the list has no repeats.
template <typename E>
void expectRawValuesRoundTrip()
{
    // Each case's raw value must map back to that same case, and its value() must equal its index
    // in allCases.
    const auto& cases = E::allCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto back = E::fromRawValue(cases[i].rawValue());
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_EQ(*back, cases[i]);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].value()), i) << "allCases is in declaration order";
    }
}

template <typename E>
QStringList rawValues()
{
    QStringList out;
    // The list keeps allCases order, so a comparison below pins order as well as spelling.
    for (E e : E::allCases()) out << e.rawValue();
    return out;
}

template <typename E>
QStringList titles()
{
    QStringList out;
    for (E e : E::allCases()) out << e.title();
    return out;
}

}  // namespace

TEST(Vocabulary, RawValuesRoundTripInCaseOrder)
{
    expectRawValuesRoundTrip<AppSection>();
    expectRawValuesRoundTrip<VisualizerType>();
    expectRawValuesRoundTrip<AppTheme>();
    expectRawValuesRoundTrip<AccentChoice>();
    expectRawValuesRoundTrip<SizeMode>();
    expectRawValuesRoundTrip<AppPalette>();

    EXPECT_EQ(rawValues<AppSection>(),
              QStringList({"analysis", "search", "tagging", "screenshotRename", "cleanup", "duplicates",
                           "uninstaller", "quickWins", "snapshots", "monitor", "devCacheCleaner", "settings"}));
    EXPECT_EQ(rawValues<AppTheme>(), QStringList({"system", "light", "dark"}));
    EXPECT_EQ(rawValues<AccentChoice>(), QStringList({"blue", "purple", "teal", "orange", "pink", "green"}));
    EXPECT_EQ(rawValues<SizeMode>(), QStringList({"logical", "disk"}));
    EXPECT_EQ(rawValues<AppPalette>(), QStringList({"default", "forest", "ocean", "midnight", "aurora", "slate"}));
}

TEST(Vocabulary, RawValueMatchingIsExact)
{
    EXPECT_EQ(AppSection::fromRawValue(u"settings"), AppSection::settings);
    EXPECT_EQ(AppPalette::fromRawValue(u"default"), AppPalette::defaultPalette);
    // A capital letter, a trailing space, the empty string and a lower-cased inner word each find
    // no section.
    for (const char16_t* text : {u"Settings", u"settings ", u"", u"screenshotrename"})
        EXPECT_FALSE(AppSection::fromRawValue(text)) << QString::fromUtf16(text).toStdString();
    EXPECT_FALSE(AppTheme::fromRawValue(u"Dark"));
    EXPECT_FALSE(AccentChoice::fromRawValue(u"Teal"));
    EXPECT_FALSE(SizeMode::fromRawValue(u"Disk"));
    EXPECT_FALSE(AppPalette::fromRawValue(u"defaultPalette"));
    EXPECT_FALSE(AppPalette::fromRawValue(u"Default"));

    // VisualizerType's raw values are integers: 1 and 8 land on the second and ninth of its nine
    // cases, while 9 and -1 match none.
    EXPECT_EQ(VisualizerType::fromRawValue(1), VisualizerType::treemap);
    EXPECT_EQ(VisualizerType::fromRawValue(8), VisualizerType::mindMap);
    EXPECT_FALSE(VisualizerType::fromRawValue(9));
    EXPECT_FALSE(VisualizerType::fromRawValue(-1));
}

TEST(Vocabulary, SectionsThatNeedAScan)
{
    QStringList needing;
    // Collects the sections whose needsScan is true, in allCases order.
    for (AppSection s : AppSection::allCases())
        if (s.needsScan()) needing << s.rawValue();
    EXPECT_EQ(needing, QStringList({"search", "tagging", "cleanup", "duplicates", "quickWins"}));
}

TEST(Vocabulary, TitlesAndSymbols)
{
    // Titles are display text and differ from raw values, as "Folder Search" for "search".
    EXPECT_EQ(titles<AppSection>(),
              QStringList({"Analysis", "Folder Search", "Tagging", "Screenshot Rename", "Cleanup", "Duplicates",
                           "App Uninstaller", "Quick Wins", "Snapshots", "Monitor", "Dev Cache Cleaner", "Settings"}));
    // The symbol is compared as an exact string.
    EXPECT_EQ(AppSection(AppSection::duplicates).systemImage(), "rectangle.on.rectangle.angled");
    EXPECT_EQ(titles<VisualizerType>(), QStringList({"Folders", "Treemap", "List", "Top Sizes", "Age Map", "Sunburst",
                                                     "Flame", "Bubbles", "Mind Map"}));
    EXPECT_EQ(VisualizerType(VisualizerType::mindMap).systemImage(), "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(titles<AccentChoice>(), QStringList({"Blue", "Purple", "Teal", "Orange", "Pink", "Green"}));
    EXPECT_EQ(titles<SizeMode>(), QStringList({"Logical size", "Size on disk"}));
    EXPECT_EQ(titles<AppPalette>(), QStringList({"Default", "Forest", "Ocean", "Midnight", "Aurora", "Slate"}));
    EXPECT_EQ(AppPalette(AppPalette::midnight).subtitle(), "Twilight indigo & violet");
    EXPECT_STREQ(AppVersion::string, "1.2.0");
}

TEST(Vocabulary, ThemeColourSchemes)
{
    // The system theme gives no scheme at all; light and dark each give their own.
    EXPECT_FALSE(AppTheme(AppTheme::system).colorScheme().has_value());
    EXPECT_EQ(AppTheme(AppTheme::light).colorScheme(), ColorScheme::light);
    EXPECT_EQ(AppTheme(AppTheme::dark).colorScheme(), ColorScheme::dark);
}

TEST(Vocabulary, Colours)
{
    EXPECT_EQ(AccentChoice(AccentChoice::blue).color(), QColor(0, 122, 255));
    EXPECT_EQ(AccentChoice(AccentChoice::green).color(), QColor(52, 199, 89));
    EXPECT_EQ(AppPalette(AppPalette::defaultPalette).swatch(), QColor(88, 86, 214));
    // Slate's swatch is built from fractional components, so it is compared with a colour made
    // from the same floats.
    EXPECT_EQ(AppPalette(AppPalette::slate).swatch(), QColor::fromRgbF(0.24f, 0.35f, 0.5f));
    // Every palette swatch is fully opaque.
    for (AppPalette p : AppPalette::allCases()) EXPECT_EQ(p.swatch().alphaF(), 1.0f) << p.rawValue().toStdString();
}

TEST(Vocabulary, SizeModePicksTheByteCount)
{
    auto tree = ScanTree::create();
    FileNode::Init root;
    root.name = "root";
    root.isDirectory = true;
    FileNode* top = tree->newRoot(root, "/root");
    FileNode::Init file;
    file.name = "f";
    file.isRegularFile = true;
    file.logicalSize = 10;
    file.sizeOnDisk = 4096;
    top->addChild(tree->newNode(file));
    // After finalizeTree the root's byte counts come from its one file: 10 logical bytes and 4096
    // on disk, and each mode picks one of the two.
    top->finalizeTree();
    EXPECT_EQ(SizeMode(SizeMode::logical).bytes(*top), 10);
    EXPECT_EQ(SizeMode(SizeMode::disk).bytes(*top), 4096);
}
