#include "core/scan/ScanTree.h"
#include "state/AccentChoice.h"
#include "state/AppPalette.h"
#include "state/AppSection.h"
#include "state/AppTheme.h"
#include "state/AppVersion.h"
#include "state/LockedFlag.h"
#include "state/SizeMode.h"
#include "state/VisibleScanTree.h"
#include "state/VisualizerType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

using namespace kestrova;

namespace {

// Every case of an enumeration comes back from its own raw value, and the list has no repeats.
template <typename E>
void expectRawValuesRoundTrip()
{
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
    for (const char16_t* text : {u"Settings", u"settings ", u"", u"screenshotrename"})
        EXPECT_FALSE(AppSection::fromRawValue(text)) << QString::fromUtf16(text).toStdString();
    EXPECT_FALSE(AppTheme::fromRawValue(u"Dark"));
    EXPECT_FALSE(AccentChoice::fromRawValue(u"Teal"));
    EXPECT_FALSE(SizeMode::fromRawValue(u"Disk"));
    EXPECT_FALSE(AppPalette::fromRawValue(u"defaultPalette"));
    EXPECT_FALSE(AppPalette::fromRawValue(u"Default"));

    EXPECT_EQ(VisualizerType::fromRawValue(1), VisualizerType::treemap);
    EXPECT_EQ(VisualizerType::fromRawValue(8), VisualizerType::mindMap);
    EXPECT_FALSE(VisualizerType::fromRawValue(9));
    EXPECT_FALSE(VisualizerType::fromRawValue(-1));
}

TEST(Vocabulary, SectionsThatNeedAScan)
{
    QStringList needing;
    for (AppSection s : AppSection::allCases())
        if (s.needsScan()) needing << s.rawValue();
    EXPECT_EQ(needing, QStringList({"search", "tagging", "cleanup", "duplicates", "quickWins"}));
}

TEST(Vocabulary, TitlesAndSymbols)
{
    EXPECT_EQ(titles<AppSection>(),
              QStringList({"Analysis", "Folder Search", "Tagging", "Screenshot Rename", "Cleanup", "Duplicates",
                           "App Uninstaller", "Quick Wins", "Snapshots", "Monitor", "Dev Cache Cleaner", "Settings"}));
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
    EXPECT_FALSE(AppTheme(AppTheme::system).colorScheme().has_value());
    EXPECT_EQ(AppTheme(AppTheme::light).colorScheme(), ColorScheme::light);
    EXPECT_EQ(AppTheme(AppTheme::dark).colorScheme(), ColorScheme::dark);
}

TEST(Vocabulary, Colours)
{
    EXPECT_EQ(AccentChoice(AccentChoice::blue).color(), QColor(0, 122, 255));
    EXPECT_EQ(AccentChoice(AccentChoice::green).color(), QColor(52, 199, 89));
    EXPECT_EQ(AppPalette(AppPalette::defaultPalette).swatch(), QColor(88, 86, 214));
    EXPECT_EQ(AppPalette(AppPalette::slate).swatch(), QColor::fromRgbF(0.24f, 0.35f, 0.5f));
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
    top->finalizeTree();
    EXPECT_EQ(SizeMode(SizeMode::logical).bytes(*top), 10);
    EXPECT_EQ(SizeMode(SizeMode::disk).bytes(*top), 4096);
}

// ---- Outline rows -------------------------------------------------------------------------

namespace {

class VisibleScanTreeTest : public ::testing::Test {
protected:
    FileNode* add(FileNode* parent, std::string_view name, bool isFolder)
    {
        FileNode::Init init;
        init.id = ++lastId;
        init.name = name;
        init.isDirectory = isFolder;
        init.isRegularFile = !isFolder;
        init.logicalSize = isFolder ? 0 : 100 - lastId;  // keeps the listing order after finishing
        FileNode* node = tree->newNode(init);
        parent->addChild(node);
        return node;
    }

    // Pre-order text of the rows: a name per row, "[" … "]" around present children.
    static std::string outline(const VisibleScanTree& row)
    {
        std::string out(row.node->name());
        if (row.children) {
            out += "[";
            for (const auto& c : *row.children) out += outline(c) + " ";
            out += "]";
        }
        return out;
    }

    std::shared_ptr<ScanTree> tree = ScanTree::create();
    int64_t lastId = 0;
};

}  // namespace

TEST_F(VisibleScanTreeTest, HidesBloatFoldersAndLeavesChildrenAbsentRatherThanEmpty)
{
    FileNode::Init r;
    r.name = "proj";
    r.isDirectory = true;
    FileNode* root = tree->newRoot(r, "/proj");
    FileNode* app = add(root, "app", true);
    add(app, "node_modules", true);  // the folder's only child, hidden below
    add(app->children()[0], "left-pad.js", false);
    FileNode* src = add(root, "src", true);
    add(src, "main.c", false);
    add(root, "empty", true);
    add(root, "readme.md", false);
    root->finalizeTree();

    const std::set<std::string, std::less<>> nothingHidden;
    EXPECT_EQ(outline(VisibleScanTree(root, nothingHidden)),
              "proj[app[node_modules[left-pad.js ] ] src[main.c ] readme.md empty ]");

    const std::set<std::string, std::less<>> hideNode {"Node.js"};
    VisibleScanTree rows(root, hideNode);
    EXPECT_EQ(outline(rows), "proj[app src[main.c ] readme.md empty ]");
    ASSERT_TRUE(rows.children);
    const VisibleScanTree& appRow = (*rows.children)[0];
    EXPECT_EQ(appRow.id(), app->id());
    EXPECT_FALSE(appRow.children.has_value()) << "a folder whose children are all hidden is a leaf";
    EXPECT_FALSE((*rows.children)[3].children.has_value()) << "an empty folder is a leaf";

    // Copies are deep and independent; moves leave the source childless.
    VisibleScanTree copy = rows;
    EXPECT_EQ(outline(copy), outline(rows));
    EXPECT_NE(&(*copy.children)[1], &(*rows.children)[1]);
    VisibleScanTree moved = std::move(copy);
    EXPECT_EQ(outline(moved), outline(rows));
    EXPECT_FALSE(copy.children.has_value());

    // Assigning a row's own descendant to it keeps the descendant's rows.
    moved = std::move((*moved.children)[1]);
    EXPECT_EQ(outline(moved), "src[main.c ]");
    moved = rows;
    EXPECT_EQ(outline(moved), outline(rows));
}

TEST_F(VisibleScanTreeTest, VeryDeepChainsBuildCopyAndDestroyWithoutRecursion)
{
    constexpr int depth = 100000;
    FileNode::Init r;
    r.name = "deep";
    r.isDirectory = true;
    FileNode* root = tree->newRoot(r, "/deep");
    FileNode* at = root;
    for (int i = 0; i < depth; ++i) at = add(at, "d", true);
    add(at, "bottom.txt", false);
    root->finalizeTree();

    auto rows = std::make_unique<VisibleScanTree>(root, std::set<std::string, std::less<>> {});
    auto copy = std::make_unique<VisibleScanTree>(*rows);
    rows.reset();

    int levels = 0;
    const VisibleScanTree* row = copy.get();
    while (row->children) {
        ASSERT_EQ(row->children->size(), 1u);
        row = &row->children->front();
        ++levels;
    }
    EXPECT_EQ(levels, depth + 1);
    EXPECT_EQ(row->node->name(), "bottom.txt");

    *copy = VisibleScanTree(root, {});  // replacing a deep outline frees the old one iteratively
    copy.reset();
}

// ---- LockedFlag ---------------------------------------------------------------------------

TEST(LockedFlag, StartsFalseAndASetOnOneThreadIsSeenOnAnother)
{
    LockedFlag flag;
    EXPECT_FALSE(flag.get());

    std::thread writer([&] { flag.set(true); });
    writer.join();
    EXPECT_TRUE(flag.get());

    // The cancellation pattern: a worker polls until the GUI side sets the flag.
    flag.set(false);
    std::atomic<bool> started {false};
    std::thread worker([&] {
        started = true;
        while (!flag.get()) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    flag.set(true);
    worker.join();
    EXPECT_TRUE(flag.get());
}
