/*
 * Tests NodeColors, which colours scan-tree nodes under a process-wide active palette. Folders
 * take a colour chosen from a hash of their full path, and files take the colour of their
 * file-type category. Canvas, outline and shell colours come from the palette itself. The fixture
 * builds small trees by hand in its own ScanTree. It puts back the palette the process had before
 * the test, because setActivePalette changes shared state that later tests would otherwise
 * inherit.
 */
#include "core/scan/ScanTree.h"
#include "state/NodeColors.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include <set>

using namespace kestrova;

namespace {

// Each test chooses its palette; the process-wide setting is put back afterwards.
class NodeColorsTest : public ::testing::Test {
protected:
    // saved is read when the fixture is constructed, before the test body runs. Restoring it here
    // undoes whatever palette the test chose.
    void TearDown() override { NodeColors::setActivePalette(saved); }

    FileNode* folder(FileNode* parent, std::string_view name) { return add(parent, name, true, false); }
    FileNode* file(FileNode* parent, std::string_view name) { return add(parent, name, false, false); }
    FileNode* link(FileNode* parent, std::string_view name) { return add(parent, name, false, true); }

    FileNode* root(std::string_view path)
    {
        FileNode::Init init;
        // For "/home/u" this gives "u". A path with no '/' makes rfind return npos, and npos + 1
        // wraps to 0, so the whole path becomes the name.
        init.name = path.substr(path.rfind('/') + 1);
        init.isDirectory = true;
        return tree->newRoot(init, path);
    }

    std::shared_ptr<ScanTree> tree = ScanTree::create();

private:
    FileNode* add(FileNode* parent, std::string_view name, bool isFolder, bool isLink)
    {
        FileNode::Init init;
        init.name = name;
        init.isDirectory = isFolder;
        init.isSymbolicLink = isLink;
        // A node is flagged as a regular file only when it is neither a folder nor a link, so the
        // three helpers give three distinct kinds.
        init.isRegularFile = !isFolder && !isLink;
        FileNode* node = tree->newNode(init);
        parent->addChild(node);
        return node;
    }

    AppPalette saved = NodeColors::activePalette();
};

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

}  // namespace

TEST_F(NodeColorsTest, HashIsFnv1a64OverTheBytes)
{
    EXPECT_EQ(NodeColors::hash(""), 14695981039346656037ull);
    EXPECT_EQ(NodeColors::hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(NodeColors::hash("foobar"), 0x85944171f73967e8ull);
    // é is two UTF-8 bytes, not the one Latin-1 byte.
    EXPECT_NE(NodeColors::hash("\xC3\xA9"), NodeColors::hash("\xE9"));
    // Spells out the hash by hand: start from the 64-bit FNV offset basis, then for each byte xor
    // it in and multiply by the FNV prime. Two bytes give two rounds.
    EXPECT_EQ(NodeColors::hash("\xC3\xA9"), (((14695981039346656037ull ^ 0xC3) * 1099511628211ull) ^ 0xA9) * 1099511628211ull);
}

TEST_F(NodeColorsTest, FolderColoursComeFromTheWholePathUnderTheActivePalette)
{
    FileNode* top = root("/home/u");
    FileNode* aPhotos = folder(folder(top, "a"), "Photos");
    FileNode* bPhotos = folder(folder(top, "b"), "Photos");

    NodeColors::setActivePalette(AppPalette::forest);
    const std::set<float> forestHues = {0.06f, 0.12f, 0.18f, 0.25f, 0.33f, 0.41f, 0.07f, 0.50f};
    const QColor a = NodeColors::folderBase(*aPhotos);
    // Under forest, a folder's base is the path's hue at fixed saturation 0.55 and value 0.86. A
    // folder with no children uses that same colour as its leaf colour.
    EXPECT_EQ(a, QColor::fromHsvF(float(NodeColors::hue("/home/u/a/Photos")), 0.55f, 0.86f));
    EXPECT_TRUE(forestHues.count(float(NodeColors::hue("/home/u/a/Photos"))));
    EXPECT_NE(NodeColors::hash(aPhotos->path()), NodeColors::hash(bPhotos->path()));
    EXPECT_EQ(NodeColors::leafColor(*aPhotos), a);

    // The same place in a later scan keeps its colour.
    auto later = ScanTree::create();
    FileNode::Init init;
    init.name = "a";
    init.isDirectory = true;
    // The root is given the path "/home/u/a", so its child Photos has the path "/home/u/a/Photos",
    // the same as aPhotos in the other tree. The colour follows the path string, not the node or
    // its tree.
    FileNode* again = later->newRoot(init, "/home/u/a");
    init.name = "Photos";
    FileNode* photos = later->newNode(init);
    again->addChild(photos);
    EXPECT_EQ(NodeColors::folderBase(*photos), a);

    // Slate uses its tiles; hues fall back to the default palette's list.
    NodeColors::setActivePalette(AppPalette::slate);
    const std::vector<QColor> tiles = {rgb(0.24, 0.35, 0.50), rgb(0.29, 0.49, 0.35), rgb(0.49, 0.42, 0.35),
                                       rgb(0.22, 0.25, 0.32), rgb(0.29, 0.33, 0.39), rgb(0.29, 0.36, 0.42),
                                       rgb(0.54, 0.58, 0.64), rgb(0.18, 0.23, 0.31)};
    // Under slate a folder takes one of eight fixed tiles instead of an HSV colour. The tile is
    // chosen by the path hash modulo 8.
    EXPECT_EQ(NodeColors::folderBase(*aPhotos), tiles[NodeColors::hash("/home/u/a/Photos") % 8]);
    EXPECT_EQ(NodeColors::folderBase(*bPhotos), tiles[NodeColors::hash("/home/u/b/Photos") % 8]);
    const std::vector<double> defaultHues = {0.03, 0.10, 0.21, 0.36, 0.50, 0.60, 0.71, 0.88};
    // Slate has no hue list of its own, so hue() indexes the default palette's eight hues by hash
    // modulo 8.
    EXPECT_EQ(NodeColors::hue("x"), defaultHues[NodeColors::hash("x") % 8]);
}

TEST_F(NodeColorsTest, FilesAreColouredByCategoryInEveryPalette)
{
    FileNode* top = root("/r");
    FileNode* movie = file(top, "Movie.MP4");
    FileNode* odd = file(top, "notes.zzz");
    FileNode* linkToFolder = link(top, "Photos");
    FileNode* linkToClip = link(top, "clip.mov");
    const QColor video = NodeColors::legendColor(FileTypeCategory::video);
    const QColor generic = rgb(0.40, 0.50, 0.66);

    // Each palette must give the same file colours, because file colours depend only on the
    // category found from the name.
    for (AppPalette p : {AppPalette::slate, AppPalette::forest, AppPalette::defaultPalette}) {
        NodeColors::setActivePalette(p);
        EXPECT_EQ(NodeColors::leafColor(*movie), video);
        EXPECT_EQ(NodeColors::leafColor(*odd), generic);
        // A link named "Photos" has no extension, so it gets the generic file colour even if it
        // points to a folder. "clip.mov" is matched by its extension like a regular file.
        EXPECT_EQ(NodeColors::leafColor(*linkToFolder), generic) << "a link is never a folder";
        EXPECT_EQ(NodeColors::leafColor(*linkToClip), video);
    }
    EXPECT_EQ(NodeColors::genericFileColor(), generic);
    EXPECT_FALSE(NodeColors::categoryAccent("notes.zzz").has_value());
    EXPECT_EQ(NodeColors::categoryAccent("a.png"), NodeColors::legendColor(FileTypeCategory::image));
    const FileTypeCategory other = FileTypeCategory::other;
    EXPECT_EQ(NodeColors::legendColor(other), rgb(other.r(), other.g(), other.b()));
}

TEST_F(NodeColorsTest, PaletteBackgroundsTintsAndOutlines)
{
    NodeColors::setActivePalette(AppPalette::slate);
    EXPECT_EQ(NodeColors::canvasWash(), rgb(0.063, 0.071, 0.082));
    EXPECT_EQ(NodeColors::boundaryColor(), rgb(0.03, 0.035, 0.04));

    NodeColors::setActivePalette(AppPalette::forest);
    EXPECT_EQ(NodeColors::canvasWash(), QColor::fromHsvF(0.28f, 0.18f, 0.93f));
    EXPECT_EQ(NodeColors::boundaryColor(), QColor::fromRgbF(0, 0, 0, 0.28f));

    NodeColors::setActivePalette(AppPalette::defaultPalette);
    // Under the default palette the canvas wash is read from QGuiApplication's palette. A GUI
    // application object must therefore exist, and the test stops here without one.
    ASSERT_TRUE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    EXPECT_EQ(NodeColors::canvasWash(), QGuiApplication::palette().color(QPalette::Base));

    // The default palette's shell tint is fully transparent, with alpha 0.
    EXPECT_EQ(NodeColors::shellTint(AppPalette::defaultPalette).alpha(), 0);
    EXPECT_EQ(NodeColors::shellTint(AppPalette::slate), rgb(0.22, 0.30, 0.42));
    EXPECT_EQ(NodeColors::shellTint(AppPalette::ocean), QColor::fromHsvF(0.56f, 0.42f, 0.58f));
}

TEST_F(NodeColorsTest, MixingTowardsWhiteAndBlackAlwaysGivesAnOpaqueColour)
{
    const QColor halfClear = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f);
    QColor opaque = halfClear;
    opaque.setAlphaF(1);
    struct Case {
        QColor result;
        QColor expected;
    } cases[] = {
        {NodeColors::lightened(halfClear, 0), opaque},
        {NodeColors::darkened(halfClear, 0), opaque},
        {NodeColors::lightened(halfClear, 1), QColor(Qt::white)},
        {NodeColors::darkened(halfClear, 1), QColor(Qt::black)},
        {NodeColors::lightened(halfClear, 0.5), rgb(0.6, 0.7, 0.8)},
        {NodeColors::darkened(halfClear, 0.5), rgb(0.1, 0.2, 0.3)},
        {NodeColors::lightened(QColor::fromHsvF(0, 1, 1), 0), QColor(255, 0, 0)},  // any colour model
        {NodeColors::lightened(QColor(), 0.5), QColor(Qt::white)},                 // unconvertible input
        {NodeColors::darkened(QColor(), 0.5), QColor(Qt::black)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Comparing rgba64 checks the channels at 16-bit precision, and alpha must come out as 1
        // even though the input was half clear.
        EXPECT_EQ(cases[i].result.rgba64(), cases[i].expected.rgba64()) << "case " << i;
        // The result is always in the RGB model, even when the input was HSV or invalid.
        EXPECT_EQ(cases[i].result.spec(), QColor::Rgb) << "case " << i;
    }
}
