/*
 * Tests FoundItem, which remembers an item found under a top folder and later moves that same item
 * to the trash. locate keeps the top folder as the caller wrote it and follows links in it, but
 * accepts no link on the way below it. A link in the final place is taken as the item itself.
 * moveToTrash is tried after various swaps made between locate and the move. It must move only the
 * original item, leave everything reached through a planted link untouched, and give a reason
 * whenever it refuses.
 */
#include "platform/FoundItem.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
namespace fs = std::filesystem;

// The folder is named as the caller wrote it, links and all, so that what a tool finds below a
// linked home carries the path a scan of that home shows.
TEST(FoundItemTest, LocateFollowsLinksInTheFolderButNotBelowIt) {
    TempDir dir;
    dir.writeFile("real/cache/mozilla/data", "x");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "top").c_str()), 0);
    // The path is built from the top folder as written, so the link name "top" stays in it and is
    // not resolved to "real".
    const auto found = FoundItem::locate(dir / "top", "cache/mozilla");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->top, dir / "top");
    EXPECT_EQ(found->path(), dir / "top/cache/mozilla");
    EXPECT_TRUE(found->isDirectory());

    ASSERT_EQ(::symlink((dir / "real/cache").c_str(), (dir / "real/linked").c_str()), 0);
    // "linked" is a link in a middle component, so nothing is found even though its target holds
    // "mozilla".
    EXPECT_FALSE(FoundItem::locate(dir / "top", "linked/mozilla"));  // a link on the way
    ASSERT_EQ(::symlink((dir / "real/cache/mozilla").c_str(), (dir / "real/cache/chromium").c_str()), 0);
    const auto link = FoundItem::locate(dir / "top", "cache/chromium");
    ASSERT_TRUE(link);
    // The final component is a link to a folder, and it is reported as the link, not as the folder
    // behind it.
    EXPECT_TRUE(link->isSymbolicLink());  // the final link is the item
    EXPECT_FALSE(FoundItem::locate(dir / "top", "cache/missing"));
    EXPECT_FALSE(FoundItem::locate(dir / "missing", "cache"));
}

// Each way the found item can change before it is moved; none moves anything else.
TEST(FoundItemTest, MovesOnlyTheItemFound) {
    // change runs between locate and moveToTrash, and moved says whether the move should still
    // happen.
    struct Case {
        const char* what;
        void (*change)(const TempDir& dir, const TempDir& outside);
        bool moved;
    };
    const Case cases[] = {
        {"unchanged", [](const TempDir&, const TempDir&) {}, true},
        {"a folder on the way swapped for a link",
         [](const TempDir& dir, const TempDir& outside) {
             fs::rename(dir / "home/.cache", dir / "home/old-cache");
             // home/.cache now points outside, so the same relative path reaches outside/mozilla,
             // which must survive.
             ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "home/.cache").c_str()), 0);
         },
         false},
        {"the top folder swapped for a link",
         [](const TempDir& dir, const TempDir& outside) {
             fs::rename(dir / "home", dir / "old-home");
             // The top folder itself now points outside, where .cache/mozilla also exists.
             ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "home").c_str()), 0);
         },
         false},
        {"the item replaced by another of its name",
         [](const TempDir& dir, const TempDir&) {
             // The original folder moves aside and a new "mozilla" takes its name. The new folder
             // is a different item and must not be moved.
             fs::rename(dir / "home/.cache/mozilla", dir / "home/.cache/kept");
             dir.writeFile("home/.cache/mozilla/data", "new");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedHome trashHome;
        TempDir dir, outside;
        dir.writeFile("home/.cache/mozilla/data", "x");
        outside.writeFile("mozilla/data", "outside");
        outside.writeFile(".cache/mozilla/data", "outside");
        const auto found = FoundItem::locate(dir / "home", ".cache/mozilla");
        ASSERT_TRUE(found);
        c.change(dir, outside);
        const Trash::Outcome outcome = found->moveToTrash();
        EXPECT_EQ(outcome.moved, c.moved) << outcome.reason;
        // Whatever each swap did, nothing under the outside folder may have been moved.
        EXPECT_TRUE(fs::exists(outside / "mozilla/data"));
        EXPECT_TRUE(fs::exists(outside / ".cache/mozilla/data"));
        // A refused move must always say why.
        if (!c.moved) { EXPECT_FALSE(outcome.reason.empty()); }
    }
}

TEST(FoundItemTest, ALinkMovesAsTheLink) {
    ScopedHome trashHome;
    TempDir dir, outside;
    outside.writeFile("data", std::string(3000, 'x'));
    dir.makeDir("cache");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "cache/chromium").c_str()), 0);
    const auto found = FoundItem::locate(dir / "cache", "chromium");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->moveToTrash().moved);
    // symlink_status checks the link itself. exists on the plain path would follow the link to a
    // target that still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "cache/chromium")));
    // The link's target keeps its data, so moving the link does not move what it points to.
    EXPECT_TRUE(fs::exists(outside / "data"));
}
