// Runs the real search helper over a tree with its own index: how refreshes keep the index up to
// date, what they leave out, and what queries do while the index cannot be kept.

#include "finder/HelperRuns.h"
#include "support/MountNamespace.h"
#include "support/AccessGate.h"
#include "support/SilentFuseMount.h"
#include "core/search/SearchOrder.h"
#include "finder/RefreshFailureNote.h"
#include "finder/SearchIndex.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kestrova::test;

namespace {

// A tmpfs mounted over a folder of the tree (in the test's own mount namespace), and a mount
// table of the test's making in which it is a mount of any type, for a helper told to read that
// table instead of its own.
class TypedMount {
public:
    TypedMount(const TempDir& d, const std::string& root, const std::string& at) : d_(d), root_(root), at_(at) {
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TypedMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    TypedMount(const TypedMount&) = delete;
    TypedMount& operator=(const TypedMount&) = delete;

    bool mounted() const { return mounted_; }
    // `env` with a table that has the root on a disk and the mount of `type`.
    QProcessEnvironment withType(QProcessEnvironment env, const std::string& type) const {
        struct stat top {}, mounted {};
        EXPECT_EQ(::stat(root_.c_str(), &top), 0);
        EXPECT_EQ(::stat(at_.c_str(), &mounted), 0);
        EXPECT_NE(top.st_dev, mounted.st_dev);
        const auto device = [](dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); };
        d_.writeFile("proc/self/mountinfo", "1 0 " + device(top.st_dev) + " / / rw - ext4 /dev/vda rw\n" + "2 1 " + device(mounted.st_dev) +
                                                " / " + at_ + " rw - " + type + " server:/export rw\n");
        env.insert("KESTROVA_PROC_ROOT", QString::fromStdString(d_ / "proc"));
        return env;
    }

private:
    const TempDir& d_;
    std::string root_, at_;
    bool mounted_ = false;
};

// The queries of a tree of root/report.txt (5 bytes), root/docs/empty.txt and a mount at
// root/share that does not answer, each with what it finds: the mount as an empty folder.
const std::pair<std::vector<std::string>, Paths> kQueriesBesideADeadShare[] = {
    {{"-name", "re"}, {"report.txt", "share"}},
    {{"(kMDItemContentTypeTree == \"public.folder\")"}, {"docs", "share"}},
    {{"kMDItemFSSize < 3"}, {"docs/empty.txt", "share"}},
    {{"kMDItemFSSize > 3"}, {"report.txt", "docs"}},
    {{"kMDItemFSContentChangeDate >= $time.today(-1)"}, {"report.txt", "docs", "docs/empty.txt"}},
};

}  // namespace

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
    // which must not make every later refresh write it again. Names that did change are kept
    // beside the index, which stands.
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
    auto changesBeside = [&] {
        std::ifstream in(file + ".changes", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool keepsChanges;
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
    std::string kept = changesBeside();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_EQ(refreshInside(), 0);
        EXPECT_EQ(inodeOfIndex(), written);
        EXPECT_EQ(changesBeside() != kept, c.keepsChanges);
        kept = changesBeside();
        // The index's own folder is as the last refresh found it; the rest is as find lists it.
        Paths listed = find(root, onlyin(root, {"-name", ""}), e).paths, expected = findLists();
        std::erase_if(listed, [](const std::string& p) { return p.starts_with(".cache"); });
        std::erase_if(expected, [](const std::string& p) { return p.starts_with(".cache"); });
        EXPECT_EQ(listed, expected);
    }
}

TEST_F(IndexedTree, FilesChangedInPlaceAreKeptBesideAnIndexThatStandsUntilItIsTenMinutesOld) {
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
    auto setFilesRead = [&](int64_t agoSeconds, int64_t forSeconds) { kestrova::test::setFilesRead(updates, agoSeconds, forSeconds); };
    auto readFilesNext = [&] { readEveryFileNext(updates); };

    // Two logs grow in place: found by their new size after a refresh that does not write the
    // index again, but the few moved sizes beside it.
    growInPlace(log(3), 6000);
    growInPlace(log(7), 6000);
    readFilesNext();
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(status(indexFile).first, written);
    EXPECT_EQ(query(root, {grown}), (Paths{name(3), name(7)}));
    // One shrinks back: no longer printed, also once refreshed.
    ASSERT_EQ(::truncate(log(3).c_str(), 1), 0);
    EXPECT_EQ(query(root, {grown}), Paths{name(7)});
    readFilesNext();
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {grown}), Paths{name(7)});
    EXPECT_EQ(status(indexFile).first, written);

    // Many grow: within ten minutes of the index's writing they are kept beside it all the same;
    // the first refresh after that writes the index anew, holding their sizes, and nothing is
    // kept beside it.
    for (int i = 10; i < 1110; ++i) growInPlace(log(i), 6000);
    readFilesNext();
    ASSERT_EQ(refresh(), 0);
    EXPECT_EQ(status(indexFile).first, written);
    EXPECT_EQ(query(root, {grown}).size(), 1101u);
    ageIndex(cache + "/Kestrova", 601);
    readFilesNext();
    ASSERT_EQ(refresh(), 0);
    EXPECT_NE(status(indexFile).first, written);
    EXPECT_EQ(status(updates).second, off_t(48));  // the header alone
    EXPECT_EQ(query(root, {grown}), findMatching(root, root, {"-size", "+5000c"}));
    EXPECT_EQ(query(root, {grown}).size(), 1101u);

    // Reading every file's status is paced by how long it took: this time say it took an hour,
    // a moment ago (the fields of the file that keep when and for how long). A refresh now only
    // looks at folders; once twenty hours have passed, it reads every file again.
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

// Added and removed names kept beside the index that do not read right (cut short, damaged) are
// not read, nor is the index alone trusted, which would print the removed names again: queries
// walk, and the next refresh writes the index anew.
TEST_F(IndexedTree, AChangesFileThatDoesNotReadRightIsNotTrustedAndTheIndexWrittenAnew) {
    const std::string changes = indexFile + ".changes";
    auto inodeOfIndex = [&] {
        struct stat st {};
        return ::stat(indexFile.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const std::function<void(std::string&)> damages[] = {
        [](std::string& bytes) { bytes.pop_back(); },
        [](std::string& bytes) { bytes.back() ^= 0x20; },
        [](std::string& bytes) { bytes[36] ^= 1; },  // the count of added names
        [](std::string& bytes) { bytes.assign(16, '\x7f'); },
    };
    const auto gone = [](int round) { return "a/gone-" + std::to_string(round) + ".txt"; };
    for (int round = 0; round < int(std::size(damages)); ++round) d.writeFile("root/" + gone(round));
    ASSERT_EQ(refresh(), 0);
    for (int round = 0; round < int(std::size(damages)); ++round) {
        SCOPED_TRACE(round);
        d.writeFile("root/a/new-" + std::to_string(round) + ".txt");
        ASSERT_EQ(::unlink((root + "/" + gone(round)).c_str()), 0);
        const ino_t written = inodeOfIndex();
        ASSERT_EQ(refresh(), 0);
        ASSERT_EQ(inodeOfIndex(), written);  // the names are kept beside the index
        ASSERT_EQ(query(root, {"-name", ""}), findLists());
        std::ifstream in(changes, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        in.close();
        damages[round](bytes);
        d.writeFile("cache/Kestrova/search-index.changes", bytes);
        EXPECT_EQ(query(root, {"-name", ""}), findLists());
        ASSERT_EQ(refresh(), 0);
        EXPECT_NE(inodeOfIndex(), written);
        EXPECT_EQ(query(root, {"-name", ""}), findLists());
    }
}

// Network and FUSE mounts (told by the mount table's type) stay out of the index, as locate's
// index leaves them out; a query whose scope lies on one walks it.
// A FUSE or network mount whose server went away makes every status call on it wait. One
// elsewhere on the machine holds up neither a walking query nor a refresh, and one inside their
// root is named but never entered nor asked for its status: queries of kinds, sizes and dates
// take it for an empty folder, from the index as by walking.
TEST_F(IndexedTree, AMountThatDoesNotAnswerHoldsUpNeitherAWalkNorARefresh) {
    d.writeFile("root/report.txt", "12345");
    d.writeFile("root/docs/empty.txt");
    kestrova::test::SilentFuseMount elsewhere(d.makeDir("elsewhere"));
    if (!elsewhere.available()) GTEST_SKIP() << elsewhere.reason();
    kestrova::test::SilentFuseMount inside(d.makeDir("root/share"));
    ASSERT_TRUE(inside.available()) << inside.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(50), {&elsewhere, &inside});
    const auto& cases = kQueriesBesideADeadShare;
    // No index yet: the first query walks (and starts a refresh beside it), the others may not.
    for (const auto& [args, expected] : cases) EXPECT_EQ(query(root, args), expected) << args.back() << " (before a refresh)";
    EXPECT_EQ(refresh(), 0);
    for (const auto& [args, expected] : cases) EXPECT_EQ(query(root, args), expected) << args.back() << " (refreshed)";
    // A refresh over an index that holds the mount point keeps it passed over.
    d.writeFile("root/docs/more.txt");
    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(query(root, {"kMDItemFSSize < 3"}), (Paths{"docs/empty.txt", "docs/more.txt", "share"}));
    EXPECT_FALSE(deadline.passed()) << "the helper waited on a mount";
}

// A network or FUSE mount made over an indexed folder after the last refresh: answers from the
// index take it for the empty folder a walk sees, as for one the index passed over, never asking
// it for its status nor printing what the index held inside it.
TEST_F(IndexedTree, AMountMadeAfterTheIndexIsTheEmptyFolderAWalkSees) {
    d.writeFile("root/report.txt", "12345");
    d.writeFile("root/docs/empty.txt");
    d.writeFile("root/share/under/old-report.txt", "12345");  // what the folder held before the mount
    ASSERT_EQ(refresh(), 0);
    kestrova::test::SilentFuseMount share(root + "/share");
    if (!share.available()) GTEST_SKIP() << share.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(50), {&share});
    const auto& cases = kQueriesBesideADeadShare;
    for (const auto& [args, expected] : cases) {
        const HelperRun run = find(root, onlyin(root, args), env());
        EXPECT_EQ(run.paths, expected) << args.back();
        EXPECT_EQ(run.output.rfind("#", 0), 0u) << args.back() << ": not answered from the index";
    }
    EXPECT_FALSE(deadline.passed()) << "the helper waited on the mount";
}

// One made while an answer from the index is read (here while the helper opens its scope), after
// it read the mount table: told by the device of the folder met, as a walk tells it.
TEST_F(IndexedTree, AMountMadeWhileAnAnswerIsReadIsTheEmptyFolderAWalkSees) {
    d.writeFile("root/report.txt", "12345");
    d.writeFile("root/share/under/old-report.txt", "12345");
    ASSERT_EQ(refresh(), 0);
    kestrova::test::AccessGate gate(root, kestrova::test::AccessGate::Access::open);
    if (!gate.available()) GTEST_SKIP() << gate.reason();
    HelperRun run;
    std::thread answering([&] { run = find(root, onlyin(root, {"kMDItemFSSize > 3"}), env()); });
    const bool held = gate.waitUntilHeld(std::chrono::seconds(30));
    kestrova::test::SilentFuseMount share(root + "/share");
    gate.release();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(50), {&share});
    answering.join();
    ASSERT_TRUE(held);
    if (!share.available()) GTEST_SKIP() << share.reason();
    EXPECT_EQ(run.paths, Paths{"report.txt"});
    EXPECT_FALSE(deadline.passed()) << "the helper waited on the mount";
}

// A scope on such a mount (told by the table's type) is walked: the index holds only what the
// folder held before.
TEST_F(IndexedTree, AScopeOnAMountMadeAfterTheIndexIsWalked) {
    d.writeFile("root/nas/old-report.txt");
    ASSERT_EQ(refresh(), 0);
    const std::string nas = root + "/nas";
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    const TypedMount mount(d, root, nas);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    d.writeFile("root/nas/sub/new-report.txt");
    const QProcessEnvironment e = mount.withType(env(), "fuse.sshfs");
    EXPECT_EQ(find(nas, onlyin(nas, {"-name", "report"}), e).paths, Paths{"sub/new-report.txt"});
    EXPECT_EQ(find(root, onlyin(root, {"-name", "report"}), e).paths, Paths{});
    EXPECT_EQ(find(root, onlyin(root, {"(kMDItemContentTypeTree == \"public.folder\")"}), e).paths, Paths{"nas"});
}

TEST_F(IndexedTree, NetworkAndFuseMountsStayOutOfTheIndexButAreWalkedWhenChosen) {
    d.writeFile("root/local-report.txt");
    const std::string share = d.makeDir("root/share");
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    const TypedMount mount(d, root, share);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    d.writeFile("root/share/remote-report.txt");
    QProcessEnvironment e;
    const auto withType = [&](const std::string& type) {
        e = mount.withType(env(), type);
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

// A refresh during which the disk fills up leaves a note saying so, also when the disk has no
// room left for the note itself: once space is freed again, the reason is still "the disk is
// full".
TEST_F(IndexedTree, ARefreshThatFillsTheDiskNotesThatTheDiskIsFull) {
    KESTROVA_SKIP_UNLESS_PRIVATE_MOUNTS();
    const std::string folder = d.makeDir("cache/Kestrova");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder};
    d.writeFile("root/report.txt");
    // The walk is held while something else fills the disk to the last byte.
    kestrova::test::AccessGate gate(root, kestrova::test::AccessGate::Access::open);
    if (!gate.available()) GTEST_SKIP() << gate.reason();
    int status = -1;
    std::thread refreshing([&] { status = refresh(); });
    const bool held = gate.waitUntilHeld(std::chrono::seconds(30));
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    if (fd >= 0) ::close(fd);
    gate.release();
    refreshing.join();
    ASSERT_TRUE(held);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    const std::string notePath = folder + "/search-index.failed";
    EXPECT_EQ(RefreshFailureNote(notePath).reason(), "the disk is full");
    struct stat st {};
    EXPECT_NE(::lstat((folder + "/search-index.new-note").c_str(), &st), 0) << "the spare note was left behind";

    // Once a refresh keeps the index, neither note is left.
    ::unlink(notePath.c_str());
    EXPECT_EQ(refresh(), 0);
    EXPECT_NE(::lstat(notePath.c_str(), &st), 0);
    EXPECT_NE(::lstat((folder + "/search-index.new-note").c_str(), &st), 0);
}
