// Runs the real search helper without an index: what a walk of the tree lists, and the command line.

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

TEST(FindHelper, EachClauseOfThePredicate) {
    TempDir d;
    d.writeFile("tax/report 2023.pdf", std::string(3000, 'x'));
    d.writeFile("tax/notes.txt", "abc");
    d.writeFile("tax/Old Report.doc", std::string(20, 'x'));
    d.makeDir("tax/pdfs.app");
    d.writeFile("src/main.cpp", std::string(100, 'x'));
    d.writeFile("Pics/holiday.JPG", std::string(5000, 'x'));
    setAge(d / "tax/Old Report.doc", 10);
    setAge(d / "src/main.cpp", 3);
    const std::string pdf = "(kMDItemContentTypeTree == \"com.adobe.pdf\")";
    const std::string docs = "(kMDItemContentTypeTree == \"public.composite-content\" || kMDItemContentTypeTree == \"public.plain-text\")";
    const std::string folder = "(kMDItemContentTypeTree == \"public.folder\")";
    const std::string app = "(kMDItemContentTypeTree == \"com.apple.application-bundle\")";
    const std::string code = "(kMDItemContentTypeTree == \"public.source-code\")";
    const std::string image = "(kMDItemContentTypeTree == \"public.image\")";
    struct Case {
        std::string predicate;
        Paths expected;
    };
    const Case cases[] = {
        {pdf, {"tax/report 2023.pdf"}},
        {docs, {"tax/notes.txt", "tax/Old Report.doc"}},
        {folder, {"tax", "src", "Pics"}},  // an application bundle is no folder
        {app, {"tax/pdfs.app"}},
        {code, {"src/main.cpp"}},
        {image + " && kMDItemFSSize > 4999", {"Pics/holiday.JPG"}},
        {image + " && kMDItemFSSize > 5000", {}},
        {docs + " && kMDItemFSSize < 20", {"tax/notes.txt"}},
        {code + " && kMDItemFSContentChangeDate >= $time.today(-2)", {}},
        {code + " && kMDItemFSContentChangeDate >= $time.today(-4)", {"src/main.cpp"}},
        {"kMDItemFSContentChangeDate >= $time.today(-0) && kMDItemFSName == \"*.pdf*\"cd", {"tax/report 2023.pdf"}},
        {"kMDItemFSName == \"*REPORT*\"cd", {"tax/report 2023.pdf", "tax/Old Report.doc"}},
        {"kMDItemFSName == \"*report*\"cd && kMDItemFSName == \"*2023*\"cd", {"tax/report 2023.pdf"}},  // words ANDed
        {"kMDItemFSName == \"**\"cd && " + pdf, {"tax/report 2023.pdf"}},  // an emptied word matches every name
    };
    for (const Case& c : cases) {
        const HelperRun run = find(d.path(), onlyin(d.path(), {c.predicate}));
        EXPECT_EQ(run.exitCode, 0) << c.predicate;
        EXPECT_EQ(run.paths, c.expected) << c.predicate;
    }
}

TEST(FindHelper, NameWordsAreAllNeededFoldedAndNeverOptions) {
    TempDir d;
    d.writeFile("\xC3\x89t\xC3\xA9 Report.txt");  // "Été Report.txt"
    d.writeFile("ete.txt");
    d.writeFile("a-x.txt");
    d.writeFile("-onlyin");
    d.writeFile("STRASSE.md");
    const std::pair<std::string, Paths> cases[] = {
        {"e", {"\xC3\x89t\xC3\xA9 Report.txt", "ete.txt", "STRASSE.md"}},
        {"ETE", {"\xC3\x89t\xC3\xA9 Report.txt", "ete.txt"}},
        {"\xC3\xA9t\xC3\xA9", {"\xC3\x89t\xC3\xA9 Report.txt", "ete.txt"}},
        {"ete report", {"\xC3\x89t\xC3\xA9 Report.txt"}},
        {"  report\tete ", {"\xC3\x89t\xC3\xA9 Report.txt"}},
        {"ete zzz", {}},
        {"-x", {"a-x.txt"}},
        {"-onlyin", {"-onlyin"}},
        {"strasse", {"STRASSE.md"}},
    };
    for (const auto& [text, expected] : cases) {
        const HelperRun run = find(d.path(), onlyin(d.path(), {"-name", text}));
        EXPECT_EQ(run.exitCode, 0) << text;
        EXPECT_EQ(run.paths, expected) << text;
    }
}

TEST(FindHelper, PrintsRawBytesButNeverALineFeedName) {
    TempDir d;
    d.writeFile("caf\xFF.txt");
    ASSERT_EQ(::mkdir((d / "etc").c_str(), 0755), 0);
    d.writeFile("etc/shadow");
    // A folder named "x" + line feed holding etc/shadow: its path would print as two lines, the
    // second one "/etc/shadow".
    d.writeFile("x\n/etc/shadow");
    d.writeFile("y\n");
    d.writeFile("dir\nsub/shadow-copy");
    const HelperRun all = find(d.path(), onlyin(d.path(), {"-name", ""}));
    EXPECT_EQ(all.paths, (Paths{"caf\xFF.txt", "etc", "etc/shadow"}));
    EXPECT_EQ(find(d.path(), onlyin(d.path(), {"-name", "shadow"})).paths, Paths{"etc/shadow"});
    EXPECT_EQ(find(d.path(), onlyin(d.path(), {"kMDItemFSName == \"*y*\"cd"})).paths, Paths{});
}

TEST(FindHelper, FollowsNoLinkAndSkipsTrashFolders) {
    TempDir d;
    TempDir outside;
    outside.writeFile("report-outside.txt");
    ASSERT_EQ(::symlink(outside.path().c_str(), (d / "report-link").c_str()), 0);
    d.writeFile(".Trash-0/files/report1.txt");
    d.writeFile(".Trash/0/report2.txt");
    d.writeFile("data/Trash/files/report3.txt");
    d.writeFile("keep/report4.txt");
    d.writeFile("keep/Trash/report5.txt");  // named like the home Trash, but another folder
    QProcessEnvironment env = isolated();
    env.insert("XDG_DATA_HOME", QString::fromStdString(d / "data"));
    const HelperRun run = find(d.path(), onlyin(d.path(), {"-name", "report"}), env);
    EXPECT_EQ(run.paths, (Paths{"report-link", "keep/report4.txt", "keep/Trash/report5.txt"}));
}

TEST(FindHelper, AScopeThatIsALinkIsFollowedButNoLinkBelowIt) {
    TempDir d;
    d.writeFile("disk/Downloads/report.pdf");
    ASSERT_EQ(::symlink((d / "disk/Downloads").c_str(), (d / "Downloads").c_str()), 0);
    ASSERT_EQ(::symlink((d / "disk").c_str(), (d / "disk/Downloads/report-loop").c_str()), 0);
    const std::string scope = d / "Downloads";
    const HelperRun run = find(scope, onlyin(scope, {"-name", "report"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.paths, (Paths{"report.pdf", "report-loop"}));  // printed below the link's own name
}

TEST(FindHelper, ABindMountOfAnAncestorIsNotWalkedAgain) {
    TempDir d;
    d.writeFile("top/needle.txt");
    // One bind two levels down, and binds that each carry the ones before them: walked
    // without the check, the needle would print 2^6 times below "top/b".
    std::vector<std::string> mounted;
    const std::string loop = d.makeDir("top/a/loop");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount((d / "top").c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here to make a loop";
    mounted.push_back(loop);
    for (int i = 1; i <= 6; ++i) {
        const std::string at = d.makeDir("top/b" + std::to_string(i));
        ASSERT_EQ(::mount((d / "top").c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        mounted.push_back(at);
    }
    const HelperRun run = find(d.path(), onlyin(d.path(), {"-name", "needle"}));
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    EXPECT_EQ(run.paths, Paths{"top/needle.txt"});
}

TEST(FindHelper, SkipsPseudoFileSystems) {
    // The root of a pseudo file system yields nothing.
    EXPECT_EQ(find("/proc", {"-onlyin", "/proc", "-name", "self"}).paths, Paths{});
    // Mounted inside the walk: next to the root, and deep below folders that are no mount
    // points, also when the walk's root is reached through a link.
    TempDir d;
    d.writeFile("self-file");
    const std::string mnt = d.makeDir("mnt"), deep = d.makeDir("deep/er/proc");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("proc", mnt.c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a proc file system here to test a mount point inside the walk";
    ASSERT_EQ(::mount("proc", deep.c_str(), "proc", 0, nullptr), 0);
    ASSERT_EQ(::symlink((d / "deep").c_str(), (d / "via").c_str()), 0);
    const HelperRun run = find(d.path(), onlyin(d.path(), {"-name", ""}));
    const std::string via = d / "via";
    const HelperRun linked = find(via, onlyin(via, {"-name", ""}));
    ::umount2(mnt.c_str(), MNT_DETACH);
    ::umount2(deep.c_str(), MNT_DETACH);
    EXPECT_EQ(run.paths, (Paths{"mnt", "self-file", "deep", "deep/er", "deep/er/proc", "via"}));
    EXPECT_EQ(linked.paths, (Paths{"er", "er/proc"}));
}

TEST(FindHelper, WalksAChainLongerThanAPathAlsoWhenOutOfDescriptors) {
    // Folders are opened relative to their parent while it is kept open, and by path when no
    // descriptor is left: a chain whose paths pass PATH_MAX, a side folder at every level that
    // keeps its parent open while the walk goes on down, each needle found either way.
    TempDir d;
    Paths expected;
    int fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    auto touch = [](int dir, const char* name) {
        const int file = ::openat(dir, name, O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    };
    std::string rel;
    for (int level = 1; level <= 600; ++level) {
        const std::string name = "level " + std::to_string(level);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
        const int side = ::openat(fd, "side", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(side, 0);
        touch(side, "needle.txt");
        ::close(side);
        expected.insert(rel + (rel.empty() ? "" : "/") + "side/needle.txt");
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        rel += (rel.empty() ? "" : "/") + name;
    }
    touch(fd, "needle.txt");
    expected.insert(rel + "/needle.txt");
    ::close(fd);
    ASSERT_GT(d.path().size() + rel.size(), size_t(PATH_MAX));

    EXPECT_EQ(find(d.path(), onlyin(d.path(), {"-name", "needle"})).paths, expected);

    // The helper starts with a limit of 32 descriptors: what eight workers need, and few to spare.
    const HelperRun limited = find(d.path(), onlyin(d.path(), {"-name", "needle"}), isolated(), [] {
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = std::min<rlim_t>(32, low.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    EXPECT_EQ(limited.exitCode, 0);
    EXPECT_EQ(limited.paths, expected);
}

// The helper is started for every query: it loads no Qt library, whose loading alone takes
// longer than a short query from the index.
TEST(FindHelper, LoadsNoQtLibrary) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(KESTROVA_FIND_PATH)});
    if (!readelf.waitForStarted(10000)) GTEST_SKIP() << "readelf is not installed";
    ASSERT_TRUE(readelf.waitForFinished(60000));
    const std::string dynamic = readelf.readAllStandardOutput().toStdString();
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQt"), std::string::npos) << dynamic;
}

TEST(FindHelper, AnyOtherCommandLineExitsWithTwo) {
    TempDir d;
    const std::string r = d.path();
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"-onlyin"},
        {"-onlyin", r},
        {"-onlyin", "relative", "-name", "x"},
        {"-onlyin", "", "-name", "x"},
        {"-onlyin", r, "-name"},
        {"-onlyin", r, "-iname", "x"},
        {"-onlyin", r, "-name", "x", "y"},
        {"-name", "x", "-onlyin", r},
        {"-onlyin", r, "x"},
        {"-onlyin", r, ""},
        {"-onlyin", r, "kMDItemFSSize > 1x"},
        {"-onlyin", r, "kMDItemFSSize > 99999999999999999999"},
        {"-onlyin", r, "kMDItemFSSize > 1 &&"},
        {"-onlyin", r, "(kMDItemContentTypeTree == \"public.data\")"},
        {"-onlyin", r, "kMDItemFSName == \"*a\"b*\"cd"},
        {"-onlyin", r, "kMDItemFSContentChangeDate >= $time.today(-x)"},
        {"-onlyin", r, "kMDItemFSContentChangeDate >= $time.today(--1)"},
    };
    for (const auto& args : bad) {
        const HelperRun run = find(r, args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(run.output, "");
    }
}
