// Runs the real search helper on small temporary trees.

#include "support/MountNamespace.h"
#include "support/AccessGate.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <fstream>
#include <functional>
#include <climits>
#include <fcntl.h>
#include <set>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::test::TempDir;

namespace {

struct HelperRun {
    int exitCode = -1;
    std::set<std::string> paths;  // relative to the root when below it
    std::string output;
};

// The environment of a helper whose index (and the refresh a first query starts) stays inside
// a folder of this test process, never the user's cache or the whole disk.
QProcessEnvironment isolated() {
    static TempDir cache;
    static TempDir indexRoot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache.path()));
    env.insert("KESTROVA_INDEX_ROOT", QString::fromStdString(indexRoot.path()));
    return env;
}

// `childSetup` runs in the helper's process before it starts.
HelperRun find(const std::string& root, std::vector<std::string> args, const QProcessEnvironment& env = isolated(),
               std::function<void()> childSetup = {}) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    QProcess p;
    p.setProcessEnvironment(env);
    if (childSetup) p.setChildProcessModifier(childSetup);
    p.start(QStringLiteral(KESTROVA_FIND_PATH), list);
    HelperRun run;
    if (!p.waitForFinished(60000)) return run;
    run.exitCode = p.exitCode();
    const QByteArray out = p.readAllStandardOutput();
    run.output = out.toStdString();
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        std::string s = line.toStdString();
        if (s.rfind(root + "/", 0) == 0) s = s.substr(root.size() + 1);
        run.paths.insert(s);
    }
    return run;
}

std::vector<std::string> onlyin(const std::string& root, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"-onlyin", root});
    return rest;
}

void setAge(const std::string& path, int days) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - days * 86400 - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using Paths = std::set<std::string>;

}  // namespace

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

namespace {

// A tree with its own index: the helper's cache and indexed folder point into it.
class IndexedTree : public ::testing::Test {
protected:
    TempDir d;
    std::string root = d.makeDir("root");
    std::string cache = d.makeDir("cache");
    std::string indexFile = cache + "/Kestrova/search-index";

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CACHE_HOME", QString::fromStdString(cache));
        e.insert("KESTROVA_INDEX_ROOT", QString::fromStdString(root));
        return e;
    }
    int refresh() const { return find(root, {"-refresh"}, env()).exitCode; }
    Paths query(const std::string& scope, std::vector<std::string> rest) const {
        return find(scope, onlyin(scope, std::move(rest)), env()).paths;
    }
    // What GNU find lists below the root, relative to it.
    Paths findLists() const {
        QProcess p;
        p.start("find", {QString::fromStdString(root), "-mindepth", "1"});
        p.waitForFinished(60000);
        Paths out;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) out.insert(line.toStdString().substr(root.size() + 1));
        return out;
    }
};

}  // namespace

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

TEST_F(IndexedTree, ARefreshSeesAChangeDeepInsideAFolderWithoutSubfolders) {
    // The check for changes looks at folders without subfolders only from their parent's
    // listing: each change below moves nothing but the status of such a folder (or of a folder
    // beside it), two levels down, each in a tree of its own.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changes = {
        {"file added", [&](const std::string& c) { d.writeFile(c + "/b/leaf/added.txt"); }},
        {"file removed", [&](const std::string& c) { ASSERT_EQ(::unlink((d / c + "/b/leaf/one.txt").c_str()), 0); }},
        {"folder added", [&](const std::string& c) { d.writeFile(c + "/b/leaf/sub/added.txt"); }},
        {"file renamed", [&](const std::string& c) {
             ASSERT_EQ(::rename((d / c + "/b/leaf/one.txt").c_str(), (d / c + "/b/leaf/two.txt").c_str()), 0);
         }},
        {"empty folder removed", [&](const std::string& c) { ASSERT_EQ(::rmdir((d / c + "/b/empty").c_str()), 0); }},
        {"file added beside", [&](const std::string& c) { d.writeFile(c + "/b/other/added.txt"); }},
    };
    for (const auto& [what, change] : changes) {
        d.writeFile("root/" + what + "/b/leaf/one.txt");
        d.writeFile("root/" + what + "/b/other/x.txt");
        d.makeDir("root/" + what + "/b/empty");
    }
    ASSERT_EQ(refresh(), 0);
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change("root/" + what);
        ASSERT_EQ(refresh(), 0);
        EXPECT_EQ(query(root, {"-name", ""}), findLists());
    }
}

TEST_F(IndexedTree, TheFileIsTheUsersOnlyAnUnchangedTreeLeavesItAndABrokenOneIsWalkedPast) {
    d.writeFile("root/a/report.txt");
    ASSERT_EQ(refresh(), 0);
    struct stat before {};
    ASSERT_EQ(::stat(indexFile.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    ASSERT_EQ(refresh(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(indexFile.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // nothing changed, nothing written
    // What a refresh that was cut short left behind goes with the next one.
    d.writeFile("cache/Kestrova/search-index.new-99999", "half");
    ASSERT_EQ(refresh(), 0);
    EXPECT_NE(::access((cache + "/Kestrova/search-index.new-99999").c_str(), F_OK), 0);

    // A damaged index is not read: the query walks and still answers right.
    d.writeFile("cache/Kestrova/search-index", std::string(300, '\x7f'));
    d.writeFile("root/a/fresh-report.txt");
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/fresh-report.txt"}));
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

TEST_F(IndexedTree, AnIndexOfAnOlderLayoutIsRebuiltNeverRead) {
    const char kestrovaMagic[] = "KSIDX002";
    d.writeFile("root/a/report.txt");
    ASSERT_EQ(refresh(), 0);
    // The same file as an older layout would have it: only its magic differs.
    const int fd = ::open(indexFile.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "KSIDX001", 8, 0), 8);
    ::close(fd);
    d.writeFile("root/a/new-report.txt");
    // Walked, so the new file is there although no refresh has seen it.
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/new-report.txt"}));
    // The walk also started a refresh of its own in the background: either one rebuilds it.
    std::string magic;
    for (int i = 0; i < 200 && magic != std::string(kestrovaMagic, 8); ++i) {
        if (i > 0) ::usleep(100000);
        ASSERT_EQ(refresh(), 0);
        char read[8] = {};
        const int again = ::open(indexFile.c_str(), O_RDONLY);
        ASSERT_GE(again, 0);
        ASSERT_EQ(::pread(again, read, 8, 0), 8);
        ::close(again);
        magic.assign(read, 8);
    }
    EXPECT_EQ(magic, std::string(kestrovaMagic, 8));
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/new-report.txt"}));
}

TEST_F(IndexedTree, ARefreshDoesNotBuildOnEntriesOfTheOldIndexThatDoNotReadRight) {
    // Unchanged folders' entries are copied from the old index: one whose entries are damaged
    // in place (a name ending where the one before it ends) is rebuilt from the disk instead.
    // The last entry is in the last folder listed, `leaf`; the change is beside it, higher up.
    d.writeFile("root/x/leaf/one.txt");
    d.writeFile("root/x/leaf/two.txt");
    ASSERT_EQ(refresh(), 0);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t rootLength = 0;
    uint64_t entryCount = 0;
    ASSERT_EQ(::pread(fd, &rootLength, 4, 8), 4);
    ASSERT_EQ(::pread(fd, &entryCount, 8, 16), 8);
    // Where each name ends: after the header, the root's path and the parents, each aligned to 8.
    auto roundUp8 = [](uint64_t n) { return (n + 7) & ~uint64_t(7); };
    const uint64_t nameEnds = roundUp8(roundUp8(72 + rootLength) + 4 * entryCount);
    uint32_t ends[2] = {};
    ASSERT_EQ(::pread(fd, ends, 8, off_t(nameEnds + 4 * (entryCount - 2))), 8);
    ASSERT_EQ(::pwrite(fd, &ends[0], 4, off_t(nameEnds + 4 * (entryCount - 1))), 4);
    ::close(fd);
    d.writeFile("root/added.txt");
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
}

// An index whose header's sizes are not its parts' own (here: the names said to run past where
// the last one ends, the file grown to fit) is not read: the query walks, and so sees a file
// made after the refresh.
TEST_F(IndexedTree, AnIndexWhoseHeaderDoesNotMatchItsPartsIsNotRead) {
    d.writeFile("root/a/report.txt");
    ASSERT_EQ(refresh(), 0);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint64_t namesSize = 0;
    ASSERT_EQ(::pread(fd, &namesSize, 8, 32), 8);
    namesSize += 8;
    ASSERT_EQ(::pwrite(fd, &namesSize, 8, 32), 8);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, st.st_size + 8), 0);
    ::close(fd);
    d.writeFile("root/a/fresh-report.txt");
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"a/report.txt", "a/fresh-report.txt"}));
}

// A refresh checks the whole old index before it builds on it: one whose bytes were changed in
// a way every read accepts (a name renamed in place) is built anew, not copied on.
TEST_F(IndexedTree, ARefreshBuildsAnewOnAnIndexThatIsNotAsWritten) {
    d.writeFile("root/x/Unchanged-Name.txt");
    d.writeFile("root/y/other.txt");
    ASSERT_EQ(refresh(), 0);
    std::string bytes;
    {
        std::ifstream in(indexFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The raw names come before the folded ones: the first match is the name shown.
    const size_t at = bytes.find("Unchanged-Name.txt");
    ASSERT_NE(at, std::string::npos);
    const int fd = ::open(indexFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "Q", 1, off_t(at)), 1);
    ::close(fd);
    d.writeFile("root/y/added.txt");  // a change elsewhere, so that the refresh writes
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", ""}), findLists());
}

// A folder the index could not read is tried again at every refresh, although its status has
// not moved (as when the user was added to its group): once readable, its names are found.
TEST_F(IndexedTree, AFolderThatCouldNotBeReadIsTriedAgainAtEveryRefresh) {
    d.writeFile("root/locked/secret-report.txt");
    d.writeFile("root/open-report.txt");
    {
        // Refused to every process, root included, without touching the folder's status.
        kestrova::test::AccessGate refused(root + "/locked", kestrova::test::AccessGate::Access::open,
                                           kestrova::test::AccessGate::Answer::deny);
        if (!refused.available()) GTEST_SKIP() << refused.reason();
        ASSERT_EQ(refresh(), 0);
        struct stat before {}, after {};
        ASSERT_EQ(::stat(indexFile.c_str(), &before), 0);
        ASSERT_EQ(refresh(), 0);
        ASSERT_EQ(::stat(indexFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "still unreadable: nothing to write";
    }
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"-name", "report"}), (Paths{"open-report.txt", "locked/secret-report.txt"}));
}

TEST_F(IndexedTree, AFolderThatHoldsTheSameNamesOfTheSameKindsIsNotWorthWritingTheIndexFor) {
    // The index kept inside the tree it indexes: writing it moves the status of its own folder,
    // which must not make every later refresh write it again.
    const std::string inside = root + "/.cache";
    QProcessEnvironment e = env();
    e.insert("XDG_CACHE_HOME", QString::fromStdString(inside));
    const std::string file = inside + "/Kestrova/search-index";
    auto refreshInside = [&] { return find(root, {"-refresh"}, e).exitCode; };
    auto inodeOfIndex = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    d.writeFile("root/docs/a.txt");
    d.writeFile("root/docs/b.txt");
    ASSERT_EQ(refreshInside(), 0);
    ASSERT_EQ(refreshInside(), 0);
    const ino_t written = inodeOfIndex();
    ASSERT_NE(written, ino_t(0));
    struct Case {
        const char* what;
        std::function<void()> change;
        bool rewrites;
    };
    const Case cases[] = {
        {"nothing but the index's own write", [] {}, false},
        {"a file made and removed again", [&] {
             d.writeFile("root/docs/tmp.txt");
             ASSERT_EQ(::unlink((root + "/docs/tmp.txt").c_str()), 0);
         }, false},
        {"a file replaced by a folder of its name", [&] {
             ASSERT_EQ(::unlink((root + "/docs/b.txt").c_str()), 0);
             d.makeDir("root/docs/b.txt");
         }, true},
        {"a file renamed", [&] { ASSERT_EQ(::rename((root + "/docs/a.txt").c_str(), (root + "/docs/c.txt").c_str()), 0); }, true},
    };
    ino_t last = written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_EQ(refreshInside(), 0);
        EXPECT_EQ(inodeOfIndex() != last, c.rewrites);
        last = inodeOfIndex();
        // The index's own folder is as the last refresh found it; the rest is as find lists it.
        Paths listed = find(root, onlyin(root, {"-name", ""}), e).paths, expected = findLists();
        std::erase_if(listed, [](const std::string& p) { return p.starts_with(".cache"); });
        std::erase_if(expected, [](const std::string& p) { return p.starts_with(".cache"); });
        EXPECT_EQ(listed, expected);
    }
}

namespace {

// What GNU find lists below `dir` with `tests`, relative to `root`.
Paths findMatching(const std::string& root, const std::string& dir, const std::vector<std::string>& tests) {
    QStringList args{QString::fromStdString(dir), "-mindepth", "1"};
    for (const auto& t : tests) args << QString::fromStdString(t);
    QProcess p;
    p.start("find", args);
    p.waitForFinished(60000);
    Paths out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.insert(line.toStdString().substr(root.size() + 1));
    return out;
}

// Local midnight `days` days ago, as the helper reads "$time.today(-days)".
time_t midnightAgo(int days) {
    const time_t now = ::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_mday -= days;
    local.tm_isdst = -1;
    return mktime(&local);
}

void growInPlace(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, std::string(bytes, 'g').data(), bytes), ssize_t(bytes));
    ::close(fd);
}

}  // namespace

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

    ASSERT_EQ(refresh(), 0);
    check("refreshed");
}

TEST_F(IndexedTree, FilesChangedInPlaceAreKeptBesideAnIndexThatStandsUntilTheyAreMany) {
    constexpr int kFiles = 1200;
    // A hundred to a folder: no folder is as large as a grown file.
    auto name = [](int i) { return "logs/" + std::to_string(i / 100) + "/log-" + std::to_string(i) + ".txt"; };
    auto log = [&](int i) { return root + "/" + name(i); };
    for (int i = 0; i < kFiles; ++i) d.writeFile("root/" + name(i), "x");
    ASSERT_EQ(refresh(), 0);
    auto status = [&](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::pair(st.st_ino, st.st_size) : std::pair(ino_t(0), off_t(0));
    };
    const ino_t written = status(indexFile).first;
    const std::string updates = indexFile + ".updates";
    const std::string grown = "kMDItemFSSize > 5000";

    // Two logs grow in place: found by their new size after a refresh that does not write the
    // index again, but the few moved sizes beside it.
    growInPlace(log(3), 6000);
    growInPlace(log(7), 6000);
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(status(indexFile).first, written);
    EXPECT_EQ(query(root, {grown}), (Paths{name(3), name(7)}));
    // One shrinks back: no longer printed, also once refreshed.
    ASSERT_EQ(::truncate(log(3).c_str(), 1), 0);
    EXPECT_EQ(query(root, {grown}), Paths{name(7)});
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {grown}), Paths{name(7)});
    EXPECT_EQ(status(indexFile).first, written);

    // Many grow: the index is written anew, holding their sizes, and nothing is kept beside it.
    for (int i = 10; i < 1110; ++i) growInPlace(log(i), 6000);
    ASSERT_EQ(refresh(), 0);
    EXPECT_NE(status(indexFile).first, written);
    EXPECT_EQ(status(updates).second, off_t(48));  // the header alone
    EXPECT_EQ(query(root, {grown}), findMatching(root, root, {"-size", "+5000c"}));
    EXPECT_EQ(query(root, {grown}).size(), 1101u);

    // Reading every file's status is paced by how long it took: this time say it took an hour,
    // a moment ago (the fields of the file that keep when and for how long). A refresh now only
    // looks at folders; once twenty hours have passed, it reads every file again.
    auto setFilesRead = [&](int64_t agoSeconds, int64_t forSeconds) {
        const int fd = ::open(updates.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const int64_t fields[2] = {(int64_t(::time(nullptr)) - agoSeconds) * 1000000000, forSeconds * 1000000000};
        ASSERT_EQ(::pwrite(fd, fields, sizeof fields, 32), ssize_t(sizeof fields));
        ::close(fd);
    };
    growInPlace(log(1), 6000);
    setFilesRead(1, 3600);
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {grown}).count(name(1)), 0u);
    setFilesRead(21 * 3600, 3600);
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {grown}).count(name(1)), 1u);

    // Damaged, they are not read.
    growInPlace(log(0), 6000);
    setFilesRead(21 * 3600, 3600);
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {grown}), findMatching(root, root, {"-size", "+5000c"}));
    d.writeFile("cache/Kestrova/search-index.updates", std::string(200, '\x01'));
    EXPECT_EQ(query(root, {grown}).count(name(0)), 0u);
    EXPECT_EQ(query(root, {grown}).size(), 1101u);  // what the index itself holds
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

// Network and FUSE mounts (told by the mount table's type) stay out of the index, as locate's
// index leaves them out; a query whose scope lies on one walks it.
TEST_F(IndexedTree, NetworkAndFuseMountsStayOutOfTheIndexButAreWalkedWhenChosen) {
    d.writeFile("root/local-report.txt");
    const std::string share = d.makeDir("root/share");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    if (::mount("tmpfs", share.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{share};
    d.writeFile("root/share/remote-report.txt");
    struct stat top {}, mounted {};
    ASSERT_EQ(::stat(root.c_str(), &top), 0);
    ASSERT_EQ(::stat(share.c_str(), &mounted), 0);
    ASSERT_NE(top.st_dev, mounted.st_dev);
    const auto device = [](dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); };
    const std::string proc = d.makeDir("proc");
    QProcessEnvironment e = env();
    e.insert("KESTROVA_PROC_ROOT", QString::fromStdString(proc));
    const auto withType = [&](const std::string& type) {
        d.writeFile("proc/self/mountinfo", "1 0 " + device(top.st_dev) + " / / rw - ext4 /dev/vda rw\n" +
                                               "2 1 " + device(mounted.st_dev) + " / " + share + " rw - " + type +
                                               " server:/export rw\n");
        EXPECT_EQ(find(root, {"-refresh"}, e).exitCode, 0) << type;
        return find(root, onlyin(root, {"-name", "report"}), e).paths;
    };
    for (const std::string type : {"fuse.sshfs", "nfs4", "cifs", "9p", "fuse.rclone", "ceph"}) {
        EXPECT_EQ(withType(type), Paths{"local-report.txt"}) << type;
        EXPECT_EQ(find(share, onlyin(share, {"-name", "report"}), e).paths, Paths{"remote-report.txt"}) << type;
    }
    // Local file systems, FUSE ones on a disk included, are indexed.
    for (const std::string type : {"tmpfs", "ext4", "fuseblk"})
        EXPECT_EQ(withType(type), (Paths{"local-report.txt", "share/remote-report.txt"})) << type;
}

// A refresh that cannot keep the index notes when and why beside it; the next one waits a few
// minutes rather than walking the whole computer again at every query, queries walk meanwhile,
// and a refresh that succeeds removes the note.
TEST_F(IndexedTree, ARefreshThatCannotKeepTheIndexNotesWhyAndWaitsBeforeTheNext) {
    const std::string note = cache + "/Kestrova/search-index.failed";
    const auto noteText = [&] {
        std::ifstream in(note);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string inTheWay;
        std::string reason;
    };
    for (const Case& c : {Case{"search-index", "search-index is not a file"},
                          Case{"search-index.lock", "search-index.lock is not a file"}}) {
        SCOPED_TRACE(c.inTheWay);
        d.writeFile("root/old.txt");
        ASSERT_EQ(refresh(), 0);
        ASSERT_EQ(::unlink(indexFile.c_str()), 0);
        ::unlink((cache + "/Kestrova/" + c.inTheWay).c_str());
        const std::string blocker = d.makeDir("cache/Kestrova/" + c.inTheWay);
        EXPECT_EQ(refresh(), 1);
        const std::string text = noteText();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        ASSERT_EQ(::rmdir(blocker.c_str()), 0);
        // Within the wait nothing is tried, and queries walk.
        EXPECT_EQ(refresh(), 1);
        EXPECT_EQ(noteText(), text);
        d.writeFile("root/new.txt");
        EXPECT_EQ(query(root, {"-name", "new"}), Paths{"new.txt"});
        // Past it, the next refresh keeps the index again and takes the note away.
        std::ofstream(note) << (::time(nullptr) - 301) << "\nold reason\n";
        EXPECT_EQ(refresh(), 0);
        EXPECT_FALSE(std::ifstream(note).good());
        struct stat st {};
        EXPECT_EQ(::stat(indexFile.c_str(), &st), 0);
        ASSERT_EQ(::unlink((root + "/new.txt").c_str()), 0);
    }
}

// While the index cannot be kept, a query walks: the index of an earlier refresh is outdated.
TEST_F(IndexedTree, WhileTheIndexCannotBeKeptQueriesWalk) {
    ASSERT_EQ(refresh(), 0);
    d.writeFile("root/made-after.txt");
    EXPECT_EQ(query(root, {"-name", "made-after"}), Paths{});  // from the index of the refresh
    d.writeFile("cache/Kestrova/search-index.failed", std::to_string(::time(nullptr)) + "\nthe disk is full\n");
    EXPECT_EQ(query(root, {"-name", "made-after"}), Paths{"made-after.txt"});
}

// A pipe planted beside the index with nobody reading it never holds a refresh (nor the lock
// it takes): the refresh refuses it at once, and queries walk meanwhile.
TEST_F(IndexedTree, APipeBesideTheIndexIsRefusedAtOnce) {
    ASSERT_EQ(refresh(), 0);
    d.writeFile("root/made-after.txt");
    for (const std::string name : {"search-index.updates", "search-index.failed"}) {
        SCOPED_TRACE(name);
        const std::string path = cache + "/Kestrova/" + name;
        ::unlink(path.c_str());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(refresh(), 1);
        EXPECT_EQ(query(root, {"-name", "made-after"}), Paths{"made-after.txt"});
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ::unlink((cache + "/Kestrova/search-index.failed").c_str());
        EXPECT_EQ(refresh(), 0);
    }
}

// A cache folder that cannot be written (here mounted read-only, in a mount namespace of the
// helper's own) keeps no index: the refresh fails and queries walk rather than answer from an
// index that grows old.
TEST_F(IndexedTree, ACacheFolderThatCannotBeWrittenIsNotCountedOn) {
    ASSERT_EQ(refresh(), 0);
    d.writeFile("root/made-after.txt");
    const std::string folder = cache + "/Kestrova";
    const auto readOnly = [folder] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(77);
    };
    const HelperRun refreshed = find(root, {"-refresh"}, env(), readOnly);
    if (refreshed.exitCode == 77) GTEST_SKIP() << "cannot mount in a namespace of its own here";
    EXPECT_EQ(refreshed.exitCode, 1);
    EXPECT_EQ(find(root, onlyin(root, {"-name", "made-after"}), env(), readOnly).paths, Paths{"made-after.txt"});
}
