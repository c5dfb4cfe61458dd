/*
 * These tests check which FileTypeCategory TreemapFolderCategories gives a folder. Each case
 * builds its own tree rooted at /home/u, finishes it, and passes the chosen folder to
 * folderCategory on the logical or on-disk basis. Some cases are decided by the folder's name or
 * by whether it lies within Documents, whatever the folder holds. The rest are decided by which
 * category's files weigh the most, counting only files a limited number of levels down and only
 * the children seen before the walk's budget runs out. Further tests check a root judged by the
 * last part of its path, and dominantCategory returning nothing when no file is found.
 */
#include "visualisations/layout/TreemapFolderCategories.h"

#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using kestrova::test::TestTree;

namespace {

// One case: a tree under /home/u, the folder to judge, and the category it must get.
struct CategoryCase {
    const char* name;
    // The lambda runs before finish(), so the folder's totals are set by the time it is judged.
    std::function<FileNode*(TestTree&)> build;  // returns the folder to judge
    FileTypeCategory expected;
    // True weighs sizeOnDisk instead of logical bytes.
    bool disk = false;
};

// Creates each named folder inside the previous one and returns the deepest; an empty list returns
// `from` itself.
FileNode* nested(TestTree& t, FileNode* from, std::initializer_list<const char*> names) {
    for (const char* n : names) from = t.dir(from, n);
    return from;
}

}  // namespace

TEST(TreemapFolderCategories, FolderCategoryFromNamePlaceAndContent) {
    using C = FileTypeCategory;
    const std::vector<CategoryCase> cases = {
        {"node_modules inside Documents is still developer data",
         [](TestTree& t) { return nested(t, t.root(), {"Documents", "web", "node_modules"}); }, C::dev},
        {"case and one leading dot do not matter", [](TestTree& t) { return t.dir(t.root(), ".Gradle"); }, C::dev},
        {"a dotted entry needs two dots", [](TestTree& t) { return t.dir(t.root(), "..swiftpm"); }, C::dev},
        {"one dot before swiftpm matches nothing",
         [](TestTree& t) { return t.dir(t.root(), ".swiftpm"); }, C::other},
        {"Library outside Documents is system", [](TestTree& t) { return t.dir(t.root(), "Library"); }, C::system},
        {"Library inside Documents is project",
         [](TestTree& t) { return nested(t, t.root(), {"Documents", "Library"}); }, C::project},
        {"Documents itself is project whatever it holds",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "DOCUMENTS");
             t.file(d, "movie.mp4", 1000);
             return d;
         },
         C::project},
        {"a folder deep in Documents is project",
         [](TestTree& t) {
             FileNode* d = nested(t, t.root(), {"Documents", "a", "b"});
             t.file(d, "song.mp3", 1000);
             return d;
         },
         C::project},
        {"a name merely ending in documents is judged by content",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "mydocuments");
             t.file(d, "song.mp3", 1000);
             return d;
         },
         C::audio},
        {"mostly movies by bytes is video",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "stuff");
             t.file(d, "a.mov", 5000);
             // a.mov has 5000 bytes against 20 × 100 = 2000 of text, so bytes decide even though
             // the movie is outnumbered twenty to one.
             for (int i = 0; i < 20; ++i) t.file(d, "n" + std::to_string(i) + ".txt", 100);
             return d;
         },
         C::video},
        {"source files make a project",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "thing");
             // The Swift file sits one level down in lib, so files inside subfolders count toward
             // a project.
             t.file(nested(t, d, {"lib"}), "main.swift", 5000);
             t.file(d, "tool.py", 3000);
             return d;
         },
         C::project},
        {"an empty folder is other", [](TestTree& t) { return t.dir(t.root(), "empty"); }, C::other},
        {"zero-byte files still count", [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "pics");
             // The folder weighs nothing, yet its single zero-byte png still makes it image.
             t.file(d, "a.png", 0);
             return d;
         },
         C::image},
        {"a project name", [](TestTree& t) { return t.dir(t.root(), "Repos"); }, C::project},
        {"KELVIN SIGN lower-cases to k",
         [](TestTree& t) { return t.dir(t.root(), "\xE2\x84\xAA" "ernel"); }, C::system},
        {"the on-disk basis weighs allocated bytes",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "mixed");
             // On disk, a.mp4 takes 40960 bytes against 4096 for b.txt, so the case expects video.
             t.file(d, "a.mp4", 100, 40960);
             t.file(d, "b.txt", 1000, 4096);
             return d;
         },
         C::video, true},
        {"the logical basis weighs logical bytes",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "mixed");
             // This is the same tree on the logical basis: 1000 bytes of text beat 100 of movie,
             // so the case expects doc.
             t.file(d, "a.mp4", 100, 40960);
             t.file(d, "b.txt", 1000, 4096);
             return d;
         },
         C::doc},
        {"files four folder levels down count",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "deep");
             t.file(nested(t, d, {"l1", "l2", "l3"}), "film.mp4", 10000);
             t.file(d, "note.txt", 10);
             return d;
         },
         C::video},
        {"files five folder levels down do not",
         [](TestTree& t) {
             FileNode* d = t.dir(t.root(), "deep");
             // The extra l4 puts the film out of reach, leaving only the 10-byte note, so the case
             // expects doc.
             t.file(nested(t, d, {"l1", "l2", "l3", "l4"}), "film.mp4", 10000);
             t.file(d, "note.txt", 10);
             return d;
         },
         C::doc},
        {"the walk stops after 512 children",
         [](TestTree& t) {
             // "a" comes first (largest) and uses up the budget with its text files, so the
             // larger-than-them song after it is never seen.
             FileNode* d = t.dir(t.root(), "walk");
             FileNode* a = t.dir(d, "a");
             for (int i = 0; i < 600; ++i) t.file(a, "t" + std::to_string(i) + ".txt", 2);
             // Folder a totals 600 × 2 + 100 × 1 = 1300 bytes, more than z.mp3's 1250, so it comes
             // first.
             for (int i = 0; i < 100; ++i) t.file(a, "v" + std::to_string(i) + ".mp4", 1);
             t.file(d, "z.mp3", 1250);
             return d;
         },
         C::doc},
    };
    for (const CategoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case keeps ids and folders from one case out of the next.
        TestTree t("/home/u");
        FileNode* folder = c.build(t);
        t.finish();
        EXPECT_EQ(TreemapFolderCategories::folderCategory(*folder, c.disk), c.expected);
    }
}

TEST(TreemapFolderCategories, RootNameIsJudgedByItsLastComponent) {
    // The trailing slash is ignored; "Projects" as the last part of the path makes the root
    // project.
    for (const char* path : {"/home/u/Projects", "/home/u/Projects/"}) {
        SCOPED_TRACE(path);
        TestTree t(path);
        t.finish();
        EXPECT_EQ(TreemapFolderCategories::folderCategory(*t.root(), false), FileTypeCategory::project);
    }
    // A root that is itself Documents is project, even though it holds a song.
    TestTree inDocuments("/home/u/Documents/");
    inDocuments.file(inDocuments.root(), "song.mp3", 10);
    inDocuments.finish();
    EXPECT_EQ(TreemapFolderCategories::folderCategory(*inDocuments.root(), false), FileTypeCategory::project);
}

TEST(TreemapFolderCategories, DominantCategoryIsNoneWithoutFiles) {
    TestTree t;
    FileNode* d = t.dir(t.root(), "d");
    t.dir(d, "sub");
    // Neither d nor the root holds any file, only folders.
    t.finish();
    // The call is made with the arguments 3 and 512, and no category is found.
    EXPECT_FALSE(TreemapFolderCategories::dominantCategory(*d, false, 3, 512).has_value());
    // The root, holding no files either, gets no category with the arguments 3 and 0.
    EXPECT_EQ(TreemapFolderCategories::dominantCategory(*t.root(), false, 3, 0), std::nullopt);
}
