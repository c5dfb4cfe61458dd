// A network or FUSE mount made after a walk read the mount table, whose server does not answer:
// the helper's walk and the index builder name it as a folder and never wait on it.

#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "finder/TreeWalker.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

using namespace kestrova;
using kestrova::test::MountDeadline;
using kestrova::test::SilentFuseMount;
using kestrova::test::TempDir;

TEST(TreeWalker, AMountMadeDuringTheWalkIsNamedAsAFolderWithoutAskingItsStatus) {
    TempDir d;
    const std::string root = d.makeDir("root");
    d.writeFile("root/a/file.txt", "12345");
    const std::string at = d.makeDir("root/a/share");
    for (const bool needStatus : {false, true}) {
        SCOPED_TRACE(needStatus ? "with status" : "names only");
        TreeWalker walker({}, needStatus);  // reads the table now
        SilentFuseMount share(at);
        if (!share.available()) GTEST_SKIP() << share.reason();
        MountDeadline deadline(std::chrono::seconds(30), {&share});
        std::mutex lock;
        std::map<std::string, mode_t> seen;
        ASSERT_TRUE(walker.walk(root, [&](const TreeWalker::Folder&, std::string_view name, const struct stat& st) {
            std::lock_guard guard(lock);
            seen[std::string(name)] = st.st_mode & S_IFMT;
            return true;
        }));
        EXPECT_FALSE(deadline.passed()) << "the walk waited on the mount";
        EXPECT_EQ(seen, (std::map<std::string, mode_t>{{"a", S_IFDIR}, {"file.txt", S_IFREG}, {"share", S_IFDIR}}));
    }
}

TEST(SearchIndexBuilder, AMountMadeDuringTheBuildIsMarkedSoThatNoQueryAsksItsStatus) {
    TempDir d;
    const std::string root = d.makeDir("root");
    d.writeFile("root/a/file.txt", "12345");
    const std::string at = d.makeDir("root/a/share");
    d.writeFile("root/a/share/under.txt");
    // A first build, and one over an index made before the mount (which looks again only at
    // the folders whose status moved: the mount moves none).
    for (const bool overOld : {false, true}) {
        SCOPED_TRACE(overOld ? "over an older index" : "first build");
        const std::string before = d.path() + "/before", after = d.path() + "/after";
        if (overOld) {
            SearchIndexBuilder first({});
            ASSERT_TRUE(first.build(root, nullptr));
            ASSERT_TRUE(first.writeFile(before));
        }
        const auto old = overOld ? SearchIndex::open(before) : nullptr;
        ASSERT_EQ(old != nullptr, overOld);
        SearchIndexBuilder builder({});  // reads the table now
        SilentFuseMount share(at);
        if (!share.available()) GTEST_SKIP() << share.reason();
        MountDeadline deadline(std::chrono::seconds(30), {&share});
        ASSERT_TRUE(builder.build(root, old.get()));
        ASSERT_TRUE(builder.writeFile(after));
        EXPECT_FALSE(deadline.passed()) << "the build waited on the mount";
        const auto index = SearchIndex::open(after);
        ASSERT_TRUE(index);
        std::map<std::string, uint8_t> types;
        for (uint32_t i = 1; i < index->size(); ++i) types[std::string(index->name(i))] = index->type(i);
        EXPECT_EQ(types, (std::map<std::string, uint8_t>{
                             {"a", SearchIndex::typeFolder}, {"file.txt", SearchIndex::typeFile}, {"share", SearchIndex::typeMount}}));
    }
}
