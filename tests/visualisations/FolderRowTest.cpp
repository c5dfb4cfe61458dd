/*
 * Checks FolderRow's count and count text on a tree built in memory: folders that hold only files,
 * a folder with a subfolder, a plain file, a link and a folder with 1234 files below it.
 */
#include "visualisations/ListViewsFixture.h"

using namespace kestrova;
using kestrova::test::ListViewsFixture;
using kestrova::test::TestTree;

TEST(FolderRow, CountRule) {
    TestTree t;
    FileNode* leafFolder = t.dir(t.root(), "leaf");
    t.file(leafFolder, "x", 1);
    FileNode* withSub = t.dir(t.root(), "withSub");
    FileNode* sub = t.dir(withSub, "sub");
    t.file(sub, "a", 1);
    t.file(sub, "b", 1);
    t.file(withSub, "c", 1);
    FileNode* file = t.file(t.root(), "f", 5);
    FileNode* link = t.link(t.root(), "l");
    FileNode* big = t.dir(t.root(), "big");
    FileNode* inner = t.dir(big, "inner");
    for (int i = 0; i < 1234; ++i) t.file(inner, "f" + std::to_string(i), 1);
    t.finish();
    // Per these cases, a folder holding only files gets no count, while one with a subfolder
    // counts the files beneath it: withSub has a and b in sub plus c, so 3. Files and links get
    // none, and 1234 is written "1,234".
    struct { const FileNode* node; std::optional<int64_t> count; const char* text; } cases[] = {
        {leafFolder, std::nullopt, ""}, {withSub, 3, "3"}, {file, std::nullopt, ""}, {link, std::nullopt, ""},
        {big, 1234, "1,234"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FolderRow::count(*c.node), c.count) << c.node->name();
        EXPECT_EQ(FolderRow::countText(*c.node), QString::fromLatin1(c.text)) << c.node->name();
    }
}
