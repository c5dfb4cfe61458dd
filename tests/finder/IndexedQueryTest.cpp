// Runs the real search helper over a tree with its own index: queries answered from the index list
// what a walk (or GNU find) lists, in the searcher's order.

#include "finder/HelperRuns.h"
#include "support/MountNamespace.h"
#include "support/AccessGate.h"
#include "support/SilentFuseMount.h"
#include "core/search/SearchOrder.h"
#include "finder/SearchIndex.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova::test;

TEST_F(IndexedTree, AnswersAsFindDoesAfterFilesAndFoldersAreAddedRenamedAndDeleted) {
    d.writeFile("root/docs/report.pdf", "12345");
    d.writeFile("root/docs/old/notes.txt");
    d.writeFile("root/gone/deep/file.txt");
    d.writeFile("root/R\xC3\xA9sum\xC3\xA9.txt");
    d.writeFile("root/plain.txt");
    ASSERT_EQ(refresh(), 0);
    ASSERT_EQ(query(root, {"-name", ""}), findLists());
    EXPECT_EQ(query(root, {"-name", "resume"}), Paths{"R\xC3\xA9sum\xC3\xA9.txt"});  // folded for case and accents

    d.writeFile("root/docs/added.txt");
    d.writeFile("root/new/inside/more.txt");
    ASSERT_EQ(::rename((root + "/plain.txt").c_str(), (root + "/renamed.txt").c_str()), 0);
    ASSERT_EQ(::rename((root + "/docs/old").c_str(), (root + "/docs/older").c_str()), 0);
    ASSERT_EQ(::unlink((root + "/gone/deep/file.txt").c_str()), 0);
    ASSERT_EQ(::rmdir((root + "/gone/deep").c_str()), 0);
    ASSERT_EQ(::rmdir((root + "/gone").c_str()), 0);
    // Answered from the index of the last refresh, not from the disk.
    EXPECT_EQ(query(root, {"-name", "added"}), Paths{});
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
    EXPECT_EQ(query(root, {"-name", "added"}), Paths{"docs/added.txt"});

    // A file that grew in place (its folder unchanged) is found by its new size once refreshed.
    d.writeFile("root/docs/report.pdf", std::string(5000, 'x'));
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"kMDItemFSSize > 4000 && kMDItemFSName == \"*report*\"cd"}), Paths{"docs/report.pdf"});
    // A scope inside the tree, also through a link to it, prints below the name it was given.
    ASSERT_EQ(::symlink((root + "/docs").c_str(), (d / "docs-link").c_str()), 0);
    const std::string link = d / "docs-link";
    const HelperRun viaLink = find(d.path(), onlyin(link, {"-name", "notes"}), env());
    EXPECT_EQ(viaLink.paths, Paths{"docs-link/older/notes.txt"});
}

TEST_F(IndexedTree, WordsAreFoundInEveryBlockOfNamesAndInAScopeInsideTheTree) {
    // Enough names for several blocks of the index: words only near the start, only near the
    // end, and in both; a scope inside the tree sees only its own part.
    const std::string padding(40, 'p');
    for (int i = 0; i < 6000; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "root/%s/item-%04d-%s", i < 3000 ? "first" : "second", i, padding.c_str());
        std::string file = name;
        if (i == 5) file += "-needle";
        if (i == 5990) file += "-Needle-haystack";
        if (i % 1000 == 7) file += "-mixed";
        d.writeFile(file);
    }
    ASSERT_EQ(refresh(), 0);
    struct Case {
        std::string scope;
        std::vector<std::string> words;
        Paths expected;
    };
    const std::string needleA = "first/item-0005-" + padding + "-needle";
    const std::string needleB = "second/item-5990-" + padding + "-Needle-haystack";
    const Case cases[] = {
        {root, {"needle"}, {needleA, needleB}},
        {root, {"haystack needle"}, {needleB}},
        {root, {"ne"}, {needleA, needleB}},
        {root, {"needle mixed"}, {}},
        {root + "/second", {"needle"}, {"second/item-5990-" + padding + "-Needle-haystack"}},
        {root + "/first", {"haystack"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-name"};
        for (const auto& w : c.words) args.push_back(w);
        Paths got = query(c.scope, args);
        // Paths below an inner scope print relative to it; put them back below the root.
        if (c.scope != root) {
            Paths rooted;
            for (const auto& p : got) rooted.insert(c.scope.substr(root.size() + 1) + "/" + p);
            got = rooted;
        }
        EXPECT_EQ(got, c.expected) << c.scope << " " << c.words[0];
    }
    Paths mixed = query(root, {"-name", "mixed"});
    EXPECT_EQ(mixed.size(), 6u);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
}

TEST_F(IndexedTree, SizeDateAndKindQueriesFromTheIndexListWhatFindLists) {
    d.writeFile("root/small.txt", "tiny");
    d.writeFile("root/docs/big.pdf", std::string(6000, 'b'));
    d.writeFile("root/docs/mid.txt", std::string(5000, 'm'));
    d.writeFile("root/pics/Photo.JPG", std::string(3000, 'p'));
    d.writeFile("root/pics/icon.png");
    d.writeFile("root/pics/old/scan.jpeg", std::string(9000, 's'));
    d.writeFile("root/pics/raw/shot.bmp", "r");
    d.makeDir("root/album.png");  // a folder: of kind folder, whatever its name
    d.writeFile("root/logs/app.log", "start\n");
    ASSERT_EQ(::symlink("docs/big.pdf", (root + "/link-to-big").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/pics").c_str(), (d / "pics-link").c_str()), 0);
    setAge(root + "/docs/mid.txt", 10);
    setAge(root + "/pics/old/scan.jpeg", 40);
    setAge(root + "/pics/old", 40);
    setAge(root + "/small.txt", 2);
    ASSERT_EQ(refresh(), 0);
    const std::string since3 = "@" + std::to_string(midnightAgo(3) - 1), since30 = "@" + std::to_string(midnightAgo(30) - 1);
    struct Case {
        std::string predicate;
        std::vector<std::string> findTests;
    };
    const std::string image = "(kMDItemContentTypeTree == \"public.image\")";
    const Case cases[] = {
        {"kMDItemFSSize > 2800", {"-size", "+2800c"}},
        {"kMDItemFSSize < 5", {"-size", "-5c"}},
        {"kMDItemFSSize > 2000 && kMDItemFSSize < 7000", {"-size", "+2000c", "-size", "-7000c"}},
        {"kMDItemFSContentChangeDate >= $time.today(-3)", {"-newermt", since3}},
        {"kMDItemFSContentChangeDate >= $time.today(-30)", {"-newermt", since30}},
        {image, {"-type", "f", "(", "-iname", "*.jpg", "-o", "-iname", "*.jpeg", "-o", "-iname", "*.png", "-o", "-iname", "*.bmp", ")"}},
        {"(kMDItemContentTypeTree == \"public.folder\")", {"-type", "d"}},
        {image + " && kMDItemFSSize > 2800 && kMDItemFSContentChangeDate >= $time.today(-30)",
         {"-type", "f", "(", "-iname", "*.jpg", "-o", "-iname", "*.png", "-o", "-iname", "*.bmp", ")", "-size", "+2800c", "-newermt", since30}},
        {"kMDItemFSSize > 100 && kMDItemFSName == \"*big*\"cd", {"-iname", "*big*", "-size", "+100c"}},
    };
    auto check = [&](const char* when) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(when) + ": " + c.predicate);
            EXPECT_EQ(query(root, {c.predicate}), findMatching(root, root, c.findTests));
            // A scope inside the tree, given through a link to it, prints below the link's name.
            const HelperRun inner = find(d.path(), onlyin(d / "pics-link", {c.predicate}), env());
            Paths expected;
            for (const auto& p : findMatching(root, root + "/pics", c.findTests)) expected.insert("pics-link" + p.substr(4));
            EXPECT_EQ(inner.paths, expected);
        }
    };
    check("as indexed");

    // Since the refresh: files changed in place (their folders' listings unchanged), one removed
    // and one made. A hit that no longer meets the query is not printed; what is printed is
    // current. Until the next refresh the index knows neither of the growth in place, nor of the
    // new file (as for names), nor that the folder which lost a file changed since: they are left
    // out of the expected answer.
    setAge(root + "/docs/big.pdf", 60);  // no longer changed recently
    ASSERT_EQ(::truncate((root + "/docs/mid.txt").c_str(), 1), 0);  // no longer large
    ASSERT_EQ(::unlink((root + "/pics/old/scan.jpeg").c_str()), 0);
    growInPlace(root + "/logs/app.log", 8000);
    growInPlace(root + "/pics/raw/shot.bmp", 8000);  // in a folder unchanged inside one that changed
    d.writeFile("root/pics/new.png", std::string(4000, 'n'));
    EXPECT_EQ(query(root, {"kMDItemFSSize > 4500"}), Paths{"docs/big.pdf"});
    EXPECT_EQ(query(root, {image}), (Paths{"pics/Photo.JPG", "pics/icon.png", "pics/raw/shot.bmp"}));
    EXPECT_EQ(query(root, {"kMDItemFSContentChangeDate >= $time.today(-30)"}),
              (Paths{"small.txt", "docs", "docs/mid.txt", "pics", "pics/Photo.JPG", "pics/icon.png", "pics/raw", "pics/raw/shot.bmp", "album.png", "logs",
                     "logs/app.log", "link-to-big"}));

    // The refresh finds what changed in place only when it reads every file.
    readEveryFileNext(indexFile + ".updates");
    ASSERT_EQ(refresh(), 0);
    check("refreshed");
}

TEST_F(IndexedTree, HitsDeepDownAChainAreReadRelativeToTheirFoldersAlsoWhenOutOfDescriptors) {
    // A chain whose paths pass PATH_MAX with large files at several depths and down side
    // folders along it (listed before or after the chain's next folder, as the folder lists
    // them: either way one is reached through folders let go of), with few descriptors.
    Paths expected;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    auto write = [](int dir, const char* name, size_t bytes) {
        const int file = ::openat(dir, name, O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, std::string(bytes, 'c').data(), bytes), ssize_t(bytes));
        ::close(file);
    };
    std::string rel;
    for (int level = 1; level <= 300; ++level) {
        const std::string name = "level-of-a-long-chain-" + std::to_string(level);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const std::string here = rel.empty() ? "" : rel + "/";
        write(fd, "small.bin", 10);
        if (level % 40 == 0) {
            write(fd, "large.bin", 9000);
            expected.insert(here + "large.bin");
        }
        if (level % 25 == 0) {
            ASSERT_EQ(::mkdirat(fd, "zz-side", 0755), 0);
            const int side = ::openat(fd, "zz-side", O_RDONLY | O_DIRECTORY);
            ASSERT_GE(side, 0);
            write(side, "large.bin", 9000);
            ::close(side);
            expected.insert(here + "zz-side/large.bin");
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        rel = here + name;
    }
    write(fd, "large.bin", 9000);
    expected.insert(rel + "/large.bin");
    ::close(fd);
    ASSERT_GT(root.size() + rel.size(), size_t(PATH_MAX));
    ASSERT_EQ(refresh(), 0);

    EXPECT_EQ(query(root, {"kMDItemFSSize > 5000"}), expected);
    const HelperRun limited = find(root, onlyin(root, {"kMDItemFSSize > 5000"}), env(), [] {
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = std::min<rlim_t>(40, low.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    EXPECT_EQ(limited.exitCode, 0);
    EXPECT_EQ(limited.paths, expected);
}

// Answers from the index come in the searcher's order, said on their first line: shallowest
// first (node_modules counting a hundred levels more), or largest first when the size is
// bounded; equal keys in the index's order, which lists a folder's entries before the contents
// of its subfolders. What is printed is what the index held before, only in another order.
TEST_F(IndexedTree, AnswersFromTheIndexComeInTheSearchersOrder) {
    d.writeFile("root/z/y/x/deep-report.txt", std::string(50, 'd'));
    d.writeFile("root/node_modules/pkg/report.js", std::string(500, 'n'));
    d.writeFile("root/b/report.md", std::string(5, 'b'));
    d.writeFile("root/report.txt", std::string(20, 'r'));
    d.writeFile("root/a/report.csv", std::string(20, 'a'));
    d.writeFile("root/a/sub/report.log", std::string(200, 'l'));
    ASSERT_EQ(refresh(), 0);
    const auto linesOf = [](const std::string& output) {
        std::vector<std::string> out;
        for (size_t at = 0, end; at < output.size(); at = end + 1) {
            end = output.find('\n', at);
            out.push_back(output.substr(at, end - at));
        }
        return out;
    };
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> printed;  // below the root, after the first line
        std::string_view first;
    };
    const Case cases[] = {
        {{"-name", "report"},
         {"report.txt", "a/report.csv", "b/report.md", "a/sub/report.log", "z/y/x/deep-report.txt", "node_modules/pkg/report.js"},
         kestrova::SearchOrder::kByDepthLine},
        {{"(kMDItemContentTypeTree == \"public.folder\")"},
         {"z", "node_modules", "b", "a", "z/y", "a/sub", "z/y/x", "node_modules/pkg"},
         kestrova::SearchOrder::kByDepthLine},
        {{"kMDItemFSSize > 10 && kMDItemFSName == \"*report*\"cd"},
         {"node_modules/pkg/report.js", "a/sub/report.log", "z/y/x/deep-report.txt", "report.txt", "a/report.csv"},
         kestrova::SearchOrder::kBySizeLine},
    };
    for (const Case& c : cases) {
        const HelperRun run = find(root, onlyin(root, c.args), env());
        const std::vector<std::string> lines = linesOf(run.output);
        ASSERT_FALSE(lines.empty()) << c.args[0];
        EXPECT_EQ(lines.front(), c.first) << c.args[0];
        std::vector<std::string> printed;
        for (size_t k = 1; k < lines.size(); ++k) printed.push_back(lines[k].substr(root.size() + 1));
        // The names in a folder come in the order its listing gave them: only the keys are fixed.
        std::vector<std::string> expected = c.printed;
        ASSERT_EQ(std::set<std::string>(printed.begin(), printed.end()), std::set<std::string>(expected.begin(), expected.end())) << c.args[0];
        for (size_t k = 1; k < printed.size(); ++k) {
            if (c.first == kestrova::SearchOrder::kBySizeLine) {
                struct stat a {}, b {};
                ASSERT_EQ(::stat((root + "/" + printed[k - 1]).c_str(), &a), 0);
                ASSERT_EQ(::stat((root + "/" + printed[k]).c_str(), &b), 0);
                EXPECT_GE(a.st_size, b.st_size) << printed[k];
            } else {
                EXPECT_LE(kestrova::SearchOrder::depthKey(root + "/" + printed[k - 1]), kestrova::SearchOrder::depthKey(root + "/" + printed[k]))
                    << printed[k];
            }
        }
    }
}

// Names added and removed after the index was written are kept beside it (the index stands) and
// every form of query answers as find lists, in the searcher's order, as after a rebuild.
TEST_F(IndexedTree, NamesAddedAndRemovedSinceTheIndexAreAnsweredAsByARebuild) {
    d.writeFile("root/docs/report.pdf", std::string(3000, 'r'));
    d.writeFile("root/docs/old/notes.txt", "n");
    d.writeFile("root/gone/deep/file.txt", "f");
    d.writeFile("root/pics/photo.jpg", std::string(6000, 'p'));
    d.writeFile("root/node_modules/pkg/a.js", "a");
    d.writeFile("root/turns/into-folder.png", "t");
    ASSERT_EQ(refresh(), 0);
    const auto inodeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inodeOf(indexFile);
    d.writeFile("root/docs/added.txt", "12");
    d.writeFile("root/new/inside/more.jpg", std::string(4000, 'm'));
    d.writeFile("root/node_modules/pkg/report.js", "x");
    ASSERT_EQ(::unlink((root + "/docs/old/notes.txt").c_str()), 0);
    ASSERT_EQ(::unlink((root + "/gone/deep/file.txt").c_str()), 0);
    ASSERT_EQ(::rmdir((root + "/gone/deep").c_str()), 0);
    ASSERT_EQ(::rmdir((root + "/gone").c_str()), 0);
    ASSERT_EQ(::rename((root + "/pics/photo.jpg").c_str(), (root + "/pics/picture.jpg").c_str()), 0);
    ASSERT_EQ(::unlink((root + "/turns/into-folder.png").c_str()), 0);
    d.writeFile("root/turns/into-folder.png/inner.txt", "i");
    ASSERT_EQ(refresh(), 0);
    ASSERT_EQ(inodeOf(indexFile), written) << "the index was written anew";

    const std::string since3 = "@" + std::to_string(midnightAgo(3) - 1);
    const std::string image = "(kMDItemContentTypeTree == \"public.image\")";
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"-name", ""}, {}},
        {{"-name", "re"}, {"-iname", "*re*"}},
        {{"kMDItemFSSize > 2800"}, {"-size", "+2800c"}},
        {{"kMDItemFSSize < 5"}, {"-size", "-5c"}},
        {{"kMDItemFSContentChangeDate >= $time.today(-3)"}, {"-newermt", since3}},
        {{"(kMDItemContentTypeTree == \"public.folder\")"}, {"-type", "d"}},
        {{image}, {"-type", "f", "(", "-iname", "*.jpg", "-o", "-iname", "*.png", ")"}},
    };
    const auto check = [&](const char* when) {
        for (const auto& [args, tests] : cases) {
            SCOPED_TRACE(std::string(when) + ": " + args.back());
            for (const std::string& scope : {root, root + "/docs", root + "/new"})
                EXPECT_EQ(query(scope, args), findMatching(scope, scope, tests)) << scope;
            // In the searcher's order: shallowest first, or largest first when the size is bounded.
            const HelperRun run = find(root, onlyin(root, args), env());
            std::vector<std::string> lines;
            for (size_t at = run.output.find('\n') + 1, end; at < run.output.size(); at = end + 1) lines.push_back(run.output.substr(at, (end = run.output.find('\n', at)) - at));
            const bool bySize = args.front().starts_with("kMDItemFSSize");
            for (size_t k = 1; k < lines.size(); ++k) {
                struct stat a {}, b {};
                if (!bySize) {
                    EXPECT_LE(kestrova::SearchOrder::depthKey(lines[k - 1]), kestrova::SearchOrder::depthKey(lines[k])) << lines[k];
                } else if (::lstat(lines[k - 1].c_str(), &a) == 0 && ::lstat(lines[k].c_str(), &b) == 0) {
                    EXPECT_GE(a.st_size, b.st_size) << lines[k];
                }
            }
        }
    };
    check("kept beside the index");
    ASSERT_EQ(::unlink(indexFile.c_str()), 0);
    ASSERT_EQ(refresh(), 0);
    check("rebuilt");
}
