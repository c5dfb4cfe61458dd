// The search index brought up to date by the builder alone, without reading every file's status:
// how folders that look unchanged from far above are still read again where they changed, and
// never through a link.

#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexWalk.h"
#include "finder/HelperRuns.h"
#include "support/MountNamespace.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kestrova;
using kestrova::test::TempDir;
using kestrova::test::foundBelow;
using kestrova::test::Paths;

namespace {

// Every path the index at `file` holds below its root.
Paths indexedPaths(const std::string& file) {
    const auto index = SearchIndex::open(file);
    EXPECT_TRUE(index);
    Paths paths;
    for (uint32_t i = 1; index && i < index->size(); ++i) {
        std::string path;
        if (index->appendRelativePath(0, i, path)) paths.insert(path);
    }
    return paths;
}

// The path of `levels` folders one inside the other below `top`.
std::string chain(const std::string& top, int levels) {
    std::string path = top;
    for (int k = 0; k < levels; ++k) path += "/l" + std::to_string(k);
    return path;
}

}  // namespace

TEST(SearchIndexBuilder, AFolderBelowUnchangedOnesIsReadAgainWhereItChangedAndNeverThroughALink) {
    // Each change in a tree of its own, deeper than the folders looked through from one open
    // folder, which see nothing but their subfolders' status: every folder above the change
    // looks unchanged, and each below a link could be reached through it.
    TempDir d;
    const std::string root = d.makeDir("root"), outside = d.makeDir("outside");
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changes = {
        {"file added deep down", [&](const std::string& c) { d.writeFile(chain(c, 11) + "/added.txt"); }},
        {"file added below a chain", [&](const std::string& c) { d.writeFile(chain(c, 20) + "/sub/added.txt"); }},
        // The folder itself moved out and a link put in its place: everything below it is as the
        // index holds it, reached through the link.
        {"folder moved out, a link to it in its place", [&](const std::string& c) {
             const std::string at = chain(c, 3), to = outside + "/moved";
             ASSERT_EQ(::rename((d / at).c_str(), to.c_str()), 0);
             ASSERT_EQ(::symlink(to.c_str(), (d / at).c_str()), 0);
         }},
        {"folder swapped for a link to another tree", [&](const std::string& c) {
             const std::string at = chain(c, 9), other = d.makeDir("outside/other");
             d.writeFile("outside/other/l9/secret.txt");
             ASSERT_EQ(::rename((d / at).c_str(), (d / "outside/gone").c_str()), 0);
             ASSERT_EQ(::symlink(other.c_str(), (d / at).c_str()), 0);
         }},
        {"folder replaced by another of its name", [&](const std::string& c) {
             const std::string at = chain(c, 5);
             ASSERT_EQ(::rename((d / at).c_str(), (d / "outside/replaced").c_str()), 0);
             d.writeFile(at + "/l5/new.txt");
         }},
    };
    for (size_t k = 0; k < changes.size(); ++k) {
        const std::string c = "root/c" + std::to_string(k);
        d.writeFile(chain(c, 20) + "/one.txt");
        d.makeDir(chain(c, 20) + "/sub");
        d.writeFile(chain(c, 11) + "/beside.txt");
    }
    const std::string first = d / "first-index";
    SearchIndexBuilder initial({}, 4);
    ASSERT_TRUE(initial.build(root, nullptr));
    ASSERT_TRUE(initial.writeFile(first));
    ASSERT_EQ(indexedPaths(first), foundBelow(root));
    const auto old = SearchIndex::open(first);
    ASSERT_TRUE(old);
    for (size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(changes[k].first);
        changes[k].second("root/c" + std::to_string(k));
    }
    // Files' status is not read: folders alone tell what changed.
    SearchIndexBuilder builder({}, 4);
    ASSERT_TRUE(builder.build(root, old.get(), false));
    EXPECT_GE(builder.foldersChanged(), changes.size());
    const std::string next = d / "next-index";
    ASSERT_TRUE(builder.writeFile(next));
    const Paths indexed = indexedPaths(next);
    EXPECT_EQ(indexed, foundBelow(root));
    for (const std::string& path : indexed) EXPECT_EQ(path.find("secret.txt"), std::string::npos) << path;
}

TEST(SearchIndexBuilder, AFolderSwappedForALinkAfterItsCheckIsNeverLookedThrough) {
    // The folder looks unchanged when its parent is looked at; it is swapped for a link before
    // its own subfolders are looked up, as a user may do at any moment of a long refresh.
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    TempDir d;
    kestrova::test::SilentFuseMount dead(d.makeDir("dead"));
    if (!dead.available()) GTEST_SKIP() << dead.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(50), {&dead});
    const std::vector<std::pair<std::string, std::string>> links = {
        {"a mount that never answers", dead.path() + "/proj"},
        {"the folder itself, moved beside", "proj.old"},
    };
    for (size_t k = 0; k < links.size(); ++k) {
        SCOPED_TRACE(links[k].first);
        const std::string root = d.makeDir("root" + std::to_string(k)), proj = root + "/top/a/proj";
        d.writeFile("root" + std::to_string(k) + "/top/a/proj/s1/one.txt");
        d.writeFile("root" + std::to_string(k) + "/top/a/proj/s2/two.txt");
        d.writeFile("root" + std::to_string(k) + "/top/a/beside.txt");
        const std::string first = d / ("first" + std::to_string(k)), second = d / ("second" + std::to_string(k));
        SearchIndexBuilder initial({}, 4);
        ASSERT_TRUE(initial.build(root, nullptr));
        ASSERT_TRUE(initial.writeFile(first));
        const auto old = SearchIndex::open(first);
        ASSERT_TRUE(old);
        std::atomic<bool> swapped{false};
        SearchIndexWalk::setLookUpHook([&](const std::string& folder) {
            if (folder != "top/a/proj" || swapped.exchange(true)) return;
            EXPECT_EQ(::rename(proj.c_str(), (proj + ".old").c_str()), 0);
            EXPECT_EQ(::symlink(links[k].second.c_str(), proj.c_str()), 0);
        });
        SearchIndexBuilder builder({}, 4);
        const bool built = builder.build(root, old.get(), false);
        SearchIndexWalk::setLookUpHook(nullptr);
        ASSERT_TRUE(swapped) << "the folder was not looked through";
        EXPECT_FALSE(deadline.passed()) << "the refresh waited on a mount through the link";
        ASSERT_TRUE(built) << "the old listing was kept under the link";
        ASSERT_TRUE(builder.writeFile(second));
        // Nothing of the old listing is kept under what is now a link.
        for (const std::string& path : indexedPaths(second)) EXPECT_NE(path.rfind("top/a/proj/", 0), 0u) << path;
        // The next refresh finds the link in the folder that holds it.
        const auto after = SearchIndex::open(second);
        ASSERT_TRUE(after);
        SearchIndexBuilder next({}, 4);
        ASSERT_TRUE(next.build(root, after.get(), false));
        ASSERT_TRUE(next.writeFile(first));
        EXPECT_EQ(indexedPaths(first), foundBelow(root));
    }
}

TEST(SearchIndex, TheFirstSubfolderRecordLookedForFromAFoldersOwnIsTheOneTheWholeTableGives) {
    // Wide folders beside chains and empty folders: the subfolders' records of a folder lie at
    // every distance after its own, past its later siblings and the records below the earlier.
    TempDir d;
    const std::string root = d.makeDir("root");
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 40; ++k) d.makeDir("root/w" + std::to_string(w) + "/s" + std::to_string(k) + (k % 3 ? "/t" : ""));
    d.writeFile(chain("root/chain", 30) + "/one.txt");
    d.makeDir("root/empty");
    SearchIndexBuilder builder({}, 4);
    ASSERT_TRUE(builder.build(root, nullptr));
    ASSERT_TRUE(builder.writeFile(d / "index"));
    const auto index = SearchIndex::open(d / "index");
    ASSERT_TRUE(index);
    ASSERT_GT(index->folderCount(), 200u);
    for (uint32_t f = 0; f < index->folderCount(); ++f) {
        const SearchIndex::Folder* record = index->folderAt(f);
        ASSERT_TRUE(record);
        ASSERT_EQ(index->recordOf(record), f);
        const uint32_t whole = index->firstFolderFrom(record->firstChild);
        EXPECT_EQ(index->firstFolderFrom(record->firstChild, f + 1), whole) << f;
        // Looked for from a record past the answer: the whole table is asked.
        if (whole + 1 < index->folderCount()) {
            EXPECT_EQ(index->firstFolderFrom(record->firstChild, whole + 1), whole) << f;
        }
    }
}
