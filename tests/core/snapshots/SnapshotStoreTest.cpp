/*
 * Exercises SnapshotStore end to end. capture turns a finalized ScanTree into a ScanSnapshot of
 * its largest files, and encode and decode convert a snapshot to compact JSON text and back. save,
 * load, read, readSummary, withItems and delete_ work on the snapshots folder below the home set
 * by ScopedHome, so each test starts from its own data folder. load hands back summaries without
 * entries, each remembering the file it came from; withItems and delete_ then go back to that very
 * file and refuse one put in its place. diff compares two snapshots path by path.
 */
#include "core/scan/ScanTree.h"
#include "core/snapshots/SnapshotStore.h"
#include "platform/FileSystem.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrova;
using kestrova::test::ScopedHome;

namespace {

// Size on disk is rounded up to whole 4096-byte blocks: 70000 bytes gives (70000 + 4095) / 4096 =
// 18 blocks, which is 73728 bytes, and 0 stays 0.
FileNode::Init fileInit(std::string_view name, int64_t bytes) {
    FileNode::Init i;
    i.name = name;
    i.isRegularFile = true;
    i.logicalSize = bytes;
    i.sizeOnDisk = (bytes + 4095) / 4096 * 4096;
    return i;
}

FileNode::Init folderInit(std::string_view name) {
    FileNode::Init i;
    i.name = name;
    i.isDirectory = true;
    return i;
}

// A tree under `rootPath` with the given files (paths below the root, folders made on the way).
struct Tree {
    std::shared_ptr<ScanTree> tree = ScanTree::create();
    FileNode* root;

    Tree(const std::string& rootPath, const std::vector<std::pair<std::string, int64_t>>& files) {
        // The root node is named by the last component of rootPath, so "/r" gives "r"; "/" keeps
        // its own name. The full path goes to newRoot alongside it.
        root = tree->newRoot(folderInit(rootPath == "/" ? "/" : rootPath.substr(rootPath.rfind('/') + 1)), rootPath);
        // Holds the folders already made, keyed by their path below the root; "" stands for the
        // root, so a file with no slash lands on it.
        std::map<std::string, FileNode*> folders {{"", root}};
        for (const auto& [path, bytes] : files) {
            FileNode* parent = root;
            std::string prefix;
            size_t start = 0, slash;
            // Walks each slash of the path. For "d/a" it creates or reuses folder "d" under the
            // root, then adds file "a" to it, so "d/a" and "d/b" share one folder.
            while ((slash = path.find('/', start)) != std::string::npos) {
                prefix = path.substr(0, slash);
                auto& f = folders[prefix];
                if (!f) {
                    f = tree->newNode(folderInit(path.substr(start, slash - start)));
                    parent->addChild(f);
                }
                parent = f;
                start = slash + 1;
            }
            parent->addChild(tree->newNode(fileInit(path.substr(start), bytes)));
        }
        // Called once, after every node is in place and before capture or scannedBytes read the
        // tree.
        root->finalizeTree();
    }
};

// Keeps only path and size, so a snapshot compares against a plain expected list.
std::vector<std::pair<std::string, int64_t>> entries(const ScanSnapshot& s) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& e : s.items) out.emplace_back(e.path, e.bytes);
    return out;
}

// One entry of 65536 bytes, the least a capture keeps, under a path with slashes and quotes that
// encode has to escape. The id is written in lower case here and comes out in upper case.
ScanSnapshot tiny() {
    ScanSnapshot s;
    s.id = QUuid::fromString(QStringLiteral("01234567-89ab-cdef-0123-456789abcdef"));
    s.date = 100.5;
    s.rootPath = "/home/a";
    s.rootBytes = 70000;
    s.items = {{"/x/\"q\".bin", 65536}};
    return s;
}

}  // namespace

// Paths are listed from the root with a leading slash ("b" under "/r" gives "/b", "usr/x" under
// "/" gives "/usr/x"), largest first. A file of exactly 65536 bytes is kept and one of 65535 is
// not. A root with no qualifying file gives an empty list.
TEST(SnapshotCapture, RecordsTheLargestFilesAtOrAboveTheThreshold) {
    using Files = std::vector<std::pair<std::string, int64_t>>;
    struct Case {
        const char* what;
        std::string root;
        Files files;
        Files expected;
    };
    const Case cases[] = {
        {"threshold is inclusive", "/r", {{"a", 65535}, {"b", 65536}}, {{"/b", 65536}}},
        {"small files only", "/r", {{"a", 10}, {"d/b", 20}}, {}},
        {"root /", "/", {{"usr/x", 70000}}, {{"/usr/x", 70000}}},
        {"equal sizes keep the walk order, smallest child first", "/r",
         {{"d/a", 70000}, {"d/b", 70000}, {"e", 80000}},
         {{"/e", 80000}, {"/d/b", 70000}, {"/d/a", 70000}}},
    };
    for (const Case& c : cases) {
        Tree t(c.root, c.files);
        const ScanSnapshot s = SnapshotStore::capture(t.root);
        EXPECT_EQ(entries(s), c.expected) << c.what;
        EXPECT_EQ(s.rootPath, c.root) << c.what;
        // The root totals come from the finalized root node, not from the kept entries.
        EXPECT_EQ(s.rootBytes, t.root->scannedBytes()) << c.what;
        EXPECT_EQ(s.rootBytesOnDisk, t.root->scannedBytesOnDisk()) << c.what;
    }
}

TEST(SnapshotCapture, KeepsTheLargestWhenMoreQualify) {
    // The small ones come first in the walk (smallest child first) and used to fill the list,
    // leaving the big ones out.
    std::vector<std::pair<std::string, int64_t>> files;
    // Files sized minimumBytesCaptured + 0 up to + maximumEntries + 49 all qualify. Keeping
    // maximumEntries of them drops the 50 smallest, so the largest kept is + maximumEntries + 49
    // and the smallest kept is + 50.
    for (int i = 0; i < SnapshotStore::maximumEntries + 50; ++i)
        files.emplace_back("f" + std::to_string(i), SnapshotStore::minimumBytesCaptured + i);
    Tree t("/r", files);
    const ScanSnapshot s = SnapshotStore::capture(t.root);
    ASSERT_EQ(s.items.size(), size_t(SnapshotStore::maximumEntries));
    EXPECT_EQ(s.items.front().bytes, SnapshotStore::minimumBytesCaptured + SnapshotStore::maximumEntries + 49);
    EXPECT_EQ(s.items.back().bytes, SnapshotStore::minimumBytesCaptured + 50);
    EXPECT_TRUE(std::is_sorted(s.items.begin(), s.items.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; }));
}

TEST(SnapshotFile, EncodesCompactSortedAndEscaped) {
    // Keys come in alphabetical order with no spaces. Every slash is written as \/ and quotes are
    // escaped. The id is upper case without braces, and there is no rootBytesOnDisk key when the
    // size on disk is unknown.
    EXPECT_EQ(SnapshotStore::encode(tiny()),
              R"({"date":100.5,"id":"01234567-89AB-CDEF-0123-456789ABCDEF","items":[{"bytes":65536,"path":"\/x\/\"q\".bin"}],)"
              R"("rootBytes":70000,"rootPath":"\/home\/a"})");
    const auto back = SnapshotStore::decode(SnapshotStore::encode(tiny()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, tiny().id);
    EXPECT_EQ(back->date, 100.5);
    EXPECT_EQ(back->rootPath, "/home/a");
    EXPECT_EQ(back->items, tiny().items);
    // Text without the key reads back with no size on disk rather than zero.
    EXPECT_EQ(back->rootBytesOnDisk, std::nullopt);

    // The size on disk, when known, stands between the root's total and its path.
    ScanSnapshot measured = tiny();
    // This is the block-rounded size of 70000 bytes, as fileInit would give it.
    measured.rootBytesOnDisk = 73728;
    const std::string bytes = SnapshotStore::encode(measured);
    EXPECT_TRUE(bytes.ends_with(R"("rootBytes":70000,"rootBytesOnDisk":73728,"rootPath":"\/home\/a"})")) << bytes;
    EXPECT_EQ(SnapshotStore::decode(bytes)->rootBytesOnDisk, 73728);
}

TEST(SnapshotFile, NameThatIsNotUtf8StaysValidJson) {
    ScanSnapshot s = tiny();
    s.rootPath = "/r\xFF";
    s.items = {{"/a\xFE", 70000}};
    const std::string bytes = SnapshotStore::encode(s);
    QJsonParseError error {};
    // Qt's parser must take the encoded text with no error, and decode must take it too.
    QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_TRUE(SnapshotStore::decode(bytes));
}

TEST(SnapshotFile, DecodeRequiresEveryKeyWithItsType) {
    // decode ignores the unknown key "extra". %ID% is swapped for each id tried below.
    const std::string good = R"({"date":1,"id":"%ID%","items":[{"bytes":65536,"path":"/a"}],"rootBytes":5,"rootPath":"/r","extra":[]})";
    auto with = [&](std::string from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The id is accepted in lower or upper case, and both decode to the same QUuid.
    const std::string lower = with("%ID%", "01234567-89ab-cdef-0123-456789abcdef");
    const std::string upper = with("%ID%", "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_TRUE(SnapshotStore::decode(lower));
    EXPECT_TRUE(SnapshotStore::decode(upper));
    EXPECT_EQ(SnapshotStore::decode(lower)->id, SnapshotStore::decode(upper)->id);

    // Each pair breaks one rule. Some leave a key out (date, rootBytes, an entry's bytes). Others
    // give a wrong type (date as a string, rootPath as a number, path as null), put a fraction
    // where a whole number goes, make an entry that is no object, or turn items into an object.
    const std::pair<std::string, std::string> broken[] = {
        {R"("date":1,)", ""},
        {R"("date":1)", R"("date":"1")"},
        {R"("rootBytes":5)", R"("rootBytes":5.5)"},
        {R"("rootBytes":5,)", ""},
        {R"("rootPath":"/r")", R"("rootPath":1)"},
        {R"("bytes":65536,)", ""},
        {R"("path":"/a")", R"("path":null)"},
        {R"([{"bytes")", R"([1,{"bytes")"},
        {R"("items":[)", R"("items":{"a":[)"},
    };
    for (const auto& [from, to] : broken) EXPECT_FALSE(SnapshotStore::decode(with(from, to).replace(0, 0, ""))) << from << " -> " << to;
    // Only the hyphenated 36-character form passes. Ids with no hyphens, with braces around them,
    // or with hyphens out of place are refused.
    for (const char* id : {"0123456789abcdef0123456789abcdef", "{01234567-89ab-cdef-0123-456789abcdef}", "0123456789-ab-cdef-0123-456789abcdef"})
        EXPECT_FALSE(SnapshotStore::decode(with("%ID%", id))) << id;
    // Neither a JSON array nor empty text is a snapshot.
    EXPECT_FALSE(SnapshotStore::decode("[]"));
    EXPECT_FALSE(SnapshotStore::decode(""));

    // The size on disk is optional: a file without it, or with one that is no whole number,
    // still reads, without it.
    const std::pair<std::string, std::optional<int64_t>> onDisk[] = {
        {"", std::nullopt}, {R"("rootBytesOnDisk":7,)", 7}, {R"("rootBytesOnDisk":5.5,)", std::nullopt},
        {R"("rootBytesOnDisk":"7",)", std::nullopt}, {R"("rootBytesOnDisk":null,)", std::nullopt}};
    for (const auto& [key, expected] : onDisk) {
        std::string text = upper;
        // The key goes just before "rootPath", where encode would put it.
        const auto read = SnapshotStore::decode(text.insert(text.find(R"("rootPath")"), key));
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(read->rootBytesOnDisk, expected) << key;
    }
}

TEST(SnapshotFiles, SaveLoadAndDeleteInTheDataFolder) {
    ScopedHome home;
    // The folder lies below the home, and a folder that does not exist yet lists as empty, not as
    // an error.
    EXPECT_EQ(SnapshotStore::snapshotsDirectory(), home.home() + "/.local/share/Kestrova/Snapshots");
    EXPECT_TRUE(SnapshotStore::load().empty());  // no folder yet

    ScanSnapshot older = tiny(), newer = tiny(), same = tiny();
    newer.id = QUuid::createUuid();
    newer.date = 200;
    same.id = QUuid::createUuid();
    for (const auto* s : {&older, &newer, &same}) ASSERT_TRUE(SnapshotStore::save(*s));
    const std::string folder = SnapshotStore::snapshotsDirectory();
    // A copy of older's file under another name is left out of the list.
    std::filesystem::copy_file(folder + "/" + older.idText() + ".json", folder + "/notes.JSON");
    // A FIFO must not block the listing.
    ASSERT_EQ(::mkfifo((folder + "/x.json").c_str(), 0600), 0);

    // The newest date comes first; older and same tie on 100.5.
    auto loaded = SnapshotStore::load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id, newer.id);
    EXPECT_EQ(loaded[1].date, loaded[2].date);
    ASSERT_TRUE(loaded[0].file);
    EXPECT_EQ(loaded[0].file->name, newer.idText() + ".json");

    // Deleting moves the file to the Trash, where it can be put back from.
    const std::string trashed = home.home() + "/.local/share/Trash/files/" + older.idText() + ".json";
    EXPECT_EQ(SnapshotStore::delete_(older), SnapshotStore::Deletion::moved);  // not read: found by its id
    // The Trash keeps the file under its own name, and its content still decodes as a snapshot.
    EXPECT_TRUE(std::filesystem::exists(trashed));
    EXPECT_TRUE(SnapshotStore::decode([&] {
        std::string content;
        // The read is bounded by the same size limit the store uses.
        FileSystem::readRegularFile(trashed, SnapshotStore::kMaximumFileBytes, content);
        return content;
    }()));
    // A second delete finds nothing and reports missing rather than failed.
    EXPECT_EQ(SnapshotStore::delete_(older), SnapshotStore::Deletion::missing);
    EXPECT_EQ(SnapshotStore::delete_(loaded[0]), SnapshotStore::Deletion::moved);
    EXPECT_EQ(SnapshotStore::delete_(loaded[0]), SnapshotStore::Deletion::missing);
    // Only same is left; the copy and the FIFO were never listed.
    EXPECT_EQ(SnapshotStore::load().size(), 1u);
}

TEST(SnapshotFiles, DeleteTakesTheFileTheSnapshotWasReadFrom) {
    ScopedHome home;
    ScanSnapshot mine = tiny(), other = tiny();
    other.id = QUuid::createUuid();
    ASSERT_TRUE(SnapshotStore::save(mine));
    ASSERT_TRUE(SnapshotStore::save(other));
    const std::string folder = SnapshotStore::snapshotsDirectory();
    const std::string mineFile = folder + "/" + mine.idText() + ".json", otherFile = folder + "/" + other.idText() + ".json";
    // Files claiming `mine`'s id under other names: another snapshot's, an unrelated one, and
    // `mine`'s name in lower case. None of them is listed, so none can stand for `mine`.
    std::filesystem::copy_file(mineFile, otherFile, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(mineFile, folder + "/copy.json");
    std::filesystem::copy_file(mineFile, folder + "/" + QString::fromStdString(mine.idText()).toLower().toStdString() + ".json");

    // Only mine is listed: other's file now holds mine's id, so its name and content disagree.
    const auto loaded = SnapshotStore::load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, mine.id);
    // Deleting removes only the file mine was read from and leaves the copies.
    EXPECT_EQ(SnapshotStore::delete_(loaded[0]), SnapshotStore::Deletion::moved);
    EXPECT_FALSE(std::filesystem::exists(mineFile));
    EXPECT_TRUE(std::filesystem::exists(otherFile));
    EXPECT_TRUE(std::filesystem::exists(folder + "/copy.json"));

    // A file put in place of the one that was read is not the one to delete. (The copy is made
    // while the original exists, so it cannot reuse its inode.)
    ASSERT_TRUE(SnapshotStore::save(other));
    const auto again = SnapshotStore::load();
    ASSERT_EQ(again.size(), 1u);
    // Copying then renaming puts a new file with the same name and bytes where the read one was.
    std::filesystem::copy_file(otherFile, otherFile + ".new");
    std::filesystem::rename(otherFile + ".new", otherFile);
    std::string error;
    // delete_ refuses, explains why in error, and leaves the new file in place.
    EXPECT_EQ(SnapshotStore::delete_(again[0], &error), SnapshotStore::Deletion::failed);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::exists(otherFile));
}

// Under a snapshot's name in the folder: a FIFO, a link to a valid snapshot outside, a link to a
// FIFO, a folder. The list neither waits on nor follows any of them, and none reads as a snapshot.
// A listed file swapped for a link afterwards gives no entries and is not moved through the link.
TEST(SnapshotFiles, TheListNeverWaitsOnNorFollowsWhatIsNoFile) {
    ScopedHome home;
    kestrova::test::TempDir outside;
    const ScanSnapshot mine = tiny();
    ASSERT_TRUE(SnapshotStore::save(mine));
    const std::string folder = SnapshotStore::snapshotsDirectory();
    auto newName = [] {
        ScanSnapshot s = tiny();
        s.id = QUuid::createUuid();
        return s;
    };
    const ScanSnapshot linked = newName(), fifo = newName(), linkedFifo = newName(), inFolder = newName();
    std::ofstream(outside / (linked.idText() + ".json")) << SnapshotStore::encode(linked);
    ASSERT_TRUE(SnapshotStore::decode(SnapshotStore::encode(linked)));
    // The link points to a valid snapshot outside the folder under its proper name, so only
    // following the link would make it read.
    ASSERT_EQ(::symlink((outside / (linked.idText() + ".json")).c_str(), (folder + "/" + linked.idText() + ".json").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder + "/" + fifo.idText() + ".json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((outside / "pipe").c_str(), (folder + "/" + linkedFifo.idText() + ".json").c_str()), 0);
    ASSERT_EQ(::mkdir((folder + "/" + inFolder.idText() + ".json").c_str(), 0700), 0);

    // Runs on another thread, so a read blocked on a FIFO shows up as a timeout instead of hanging
    // the test.
    auto listing = std::async(std::launch::async, [&] {
        std::vector<std::string> readAsSnapshots;
        for (const ScanSnapshot* s : {&linked, &fifo, &linkedFifo, &inFolder})
            if (SnapshotStore::read(s->idText() + ".json") || SnapshotStore::readSummary(s->idText() + ".json"))
                readAsSnapshots.push_back(s->idText());
        return std::make_pair(SnapshotStore::load(), readAsSnapshots);
    });
    if (listing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Opening a FIFO's write end lets a reader blocked on opening it go. With O_NONBLOCK the
        // open fails instead of waiting when no reader is there, which is why the result is
        // checked.
        for (const std::string& pipe : {folder + "/" + fifo.idText() + ".json", outside / "pipe"}) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // lets it go
            if (writer >= 0) ::close(writer);
        }
        listing.wait();
        FAIL() << "the list waited on a FIFO";
    }
    const auto [loaded, readAsSnapshots] = listing.get();
    // Neither read nor readSummary takes any of the four.
    EXPECT_TRUE(readAsSnapshots.empty());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, mine.id);

    // The listed file moved outside, a link to it in its place.
    const std::string name = mine.idText() + ".json";
    ASSERT_EQ(::rename((folder + "/" + name).c_str(), (outside / name).c_str()), 0);
    ASSERT_EQ(::symlink((outside / name).c_str(), (folder + "/" + name).c_str()), 0);
    // withItems refuses to read through the link that took its file's place.
    EXPECT_FALSE(SnapshotStore::withItems(loaded[0]));
    std::string error;
    EXPECT_EQ(SnapshotStore::delete_(loaded[0], &error), SnapshotStore::Deletion::failed);
    EXPECT_EQ(error, "another file has taken its place since the list was read");
    struct stat st {};
    // lstat shows the file outside is still a regular file, so delete_ did not move it through the
    // link.
    EXPECT_EQ(::lstat((outside / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(SnapshotFiles, RefusesMoreEntriesOrBytesThanASnapshotCanHold) {
    ScopedHome home;
    // A snapshot file of `entries` entries, each with a path of `pathBytes` bytes, `extra`
    // appended to the object as an unknown key, and `padding` spaces after it.
    auto file = [](int entries, size_t pathBytes, const std::string& extra = {}, size_t padding = 0) {
        ScanSnapshot s = tiny();
        s.id = QUuid::createUuid();
        // Each path is a slash and pathBytes - 1 letters, pathBytes bytes in all.
        s.items.assign(size_t(entries), {"/" + std::string(pathBytes - 1, 'p'), 65536});
        std::string bytes = SnapshotStore::encode(s);
        // Inserted before the closing brace as one more key.
        if (!extra.empty()) bytes.insert(bytes.size() - 1, ",\"zz\":" + extra);
        bytes.append(padding, ' ');
        return std::pair {s, bytes};
    };
    std::string manyValues = "[0";
    // Gives 3 * maximumEntries + 1 zeros, far more values than any snapshot holds.
    for (int i = 0; i < 3 * SnapshotStore::maximumEntries; ++i) manyValues += ",0";
    manyValues += ']';
    // decodes and listed differ for padding. decode accepts text padded to kMaximumFileBytes
    // spaces, but reading that file from the folder refuses it. decode also counts values inside
    // keys it ignores, so the long array of zeros is refused.
    const struct {
        const char* what;
        std::pair<ScanSnapshot, std::string> file;
        bool decodes;  // from bytes
        bool listed;   // from the file
    } cases[] = {
        {"the most entries a snapshot keeps", file(SnapshotStore::maximumEntries, 10), true, true},
        {"one entry more", file(SnapshotStore::maximumEntries + 1, 10), false, false},
        {"a few long paths", file(3, 3000), true, true},
        {"larger than the entries can need", file(1, 10, {}, size_t(SnapshotStore::kMaximumFileBytes)), true, false},
        {"an unknown key of more values than a snapshot holds", file(1, 10, manyValues), false, false},
        {"an unknown key of a few values", file(1, 10, "[1,2,3]"), true, true},
    };
    const std::string folder = SnapshotStore::snapshotsDirectory();
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        const std::string name = c.file.first.idText() + ".json";
        // Each file is written straight into the folder without save, then removed so the next
        // case is read alone.
        std::ofstream(folder + "/" + name) << c.file.second;
        EXPECT_EQ(SnapshotStore::decode(c.file.second).has_value(), c.decodes) << c.what;
        EXPECT_EQ(SnapshotStore::read(name).has_value(), c.listed) << c.what;
        std::filesystem::remove(folder + "/" + name);
    }
}

// A save killed before its end left its temporary file in the snapshots folder: the next save
// takes it away.
TEST(SnapshotFiles, ASaveSweepsTheTemporaryAKilledSaveLeft) {
    ScopedHome home;
    const std::string folder = SnapshotStore::snapshotsDirectory();
    std::filesystem::create_directories(folder);
    // Named like a save's temporary file: an upper-case id, ".json.new-", the id of a process that
    // no longer runs, and a counter.
    const std::string left = folder + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() +
                             ".json.new-" + std::to_string(kestrova::test::goneProcess()) + "-3";
    std::ofstream(left) << "{";
    ASSERT_TRUE(std::filesystem::exists(left));
    // Saving an unrelated snapshot removes the leftover; the list then holds just the new one.
    ASSERT_TRUE(SnapshotStore::save(tiny()));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(SnapshotStore::load().size(), 1u);
}

TEST(SnapshotFiles, FailedSaveLeavesNoFileAndSaysWhy) {
    ScopedHome home;
    const ScanSnapshot s = tiny();
    // A folder where the file goes: the final rename fails after the content was written.
    std::filesystem::create_directories(SnapshotStore::snapshotsDirectory() + "/" + s.idText() + ".json");
    std::string error;
    // save fails and says why, and it leaves no temporary file: only directories remain in the
    // folder.
    EXPECT_FALSE(SnapshotStore::save(s, &error));
    EXPECT_FALSE(error.empty());
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(SnapshotStore::snapshotsDirectory())) files += !e.is_directory();
    EXPECT_EQ(files, 0);
}

TEST(SnapshotDiffs, OrderByMagnitudeThenPath) {
    ScanSnapshot past, present;
    // "/dup" appears twice in past; the later entry, 50, is the one compared, and it matches
    // present's 50.
    past.items = {{"/b", 100}, {"/a", 100}, {"/gone", 70000}, {"/same", 9}, {"/dup", 1}, {"/dup", 50}};
    present.items = {{"/a", 95}, {"/b", 105}, {"/new", 80000}, {"/same", 9}, {"/dup", 50}};
    std::vector<std::tuple<std::string, int64_t, int64_t>> rows;
    // Rows sort by the size of the change: /new +80000, then /gone -70000, then /a -5 and /b +5.
    // The last two tie at 5 and go by path. A path on one side only reads as 0 on the other.
    for (const auto& d : SnapshotStore::diff(past, present)) rows.emplace_back(d.path, d.pastBytes, d.presentBytes);
    // Unchanged paths ("/same", and "/dup" once its later entry counts) are not listed.
    EXPECT_EQ(rows, (decltype(rows) {{"/new", 0, 80000}, {"/gone", 70000, 0}, {"/a", 100, 95}, {"/b", 100, 105}}));

    EXPECT_TRUE(SnapshotStore::diff(present, present).empty());

    // A loss is shown with the sign U+2212 and a gain with "+". 3072 bytes shows as 3.0 KB, so a
    // KB is 1024 bytes here.
    EXPECT_EQ((SnapshotDiff {"/x", 3072, 0}).formattedDelta(), "\u22123.0 KB");
    EXPECT_EQ((SnapshotDiff {"/x", 0, 2048}).formattedDelta(), "+2.0 KB");
    EXPECT_EQ((SnapshotDiff {"/x", 0, 2048}).formattedPast(), "0 B");
}

TEST(SnapshotFiles, TheListReadsSummariesAndTheEntriesComeWhenCompared) {
    ScopedHome home;
    const std::string folder = SnapshotStore::snapshotsDirectory();
    auto made = [](std::string root, int entries, std::optional<int64_t> onDisk = 45678912) {
        ScanSnapshot s = tiny();
        s.id = QUuid::createUuid();
        s.rootPath = std::move(root);
        s.rootBytes = 123456789;
        s.rootBytesOnDisk = onDisk;
        // Paths of over 900 bytes each, so the entries take up most of the file.
        for (int i = 0; i < entries; ++i) s.items.push_back({"/" + std::string(900, 'p') + std::to_string(i), 70000 + i});
        return s;
    };
    auto spacedOut = [](const ScanSnapshot& s) {
        // Rewrites the saved text through Qt's JSON writer with indentation, so spaces and
        // newlines stand between the tokens.
        return QJsonDocument::fromJson(QByteArray::fromStdString(SnapshotStore::encode(s))).toJson(QJsonDocument::Indented).toStdString();
    };
    struct Case {
        const char* what;
        ScanSnapshot snapshot;
        // The file's bytes when not as save() writes them.
        std::function<std::string(const ScanSnapshot&)> bytes;
    };
    const std::vector<Case> cases = {
        {"as saved, its entries filling the file", made("/home/a/Projects", 200), nullptr},
        {"no entries", made("/", 0), nullptr},
        // Saved before the size on disk was recorded.
        {"no size on disk", made("/home/o", 20, std::nullopt), nullptr},
        // Quotes, escapes and what looks like the end of the entries, in the root's path.
        {"a root path that mimics the layout", made("/x/\"],\"rootBytes\":1,\"rootPath\":\"\\/y\"}\n\t", 3), nullptr},
        {"a root path as long as a path gets", made("/" + std::string(4000, '\x01'), 2), nullptr},
        {"keys in another order and spaced out", made("/home/b", 5), spacedOut},
        {"spaced out, no size on disk", made("/home/b", 5, std::nullopt), spacedOut},
        // Written by hand or by another version: the summary is found wherever it stands.
        {"the entries first, a key escaped, an unknown key holding brackets in strings",
         made("/home/c", 40),
         [](const ScanSnapshot& s) {
             const std::string saved = SnapshotStore::encode(s);
             const size_t from = saved.find("\"items\":["), to = saved.find("],\"rootBytes\":") + 1;
             return "{" + saved.substr(from, to - from) + ",\"notes\":[\"]}{\\\"\",{\"x\":[]}],\"\\u0064ate\":" +
                    saved.substr(8, from - 9) + saved.substr(to);
         }},
        {"the root first, the entries last",
         made("/home/d", 40),
         [](const ScanSnapshot& s) {
             const std::string saved = SnapshotStore::encode(s);
             // Moves rootBytes and rootPath to the front and items to the end. substr(to + 1, ...)
             // takes all that follows items' closing bracket and comma, except the final brace.
             const size_t from = saved.find("\"items\":["), to = saved.find("],\"rootBytes\":") + 1;
             return "{" + saved.substr(to + 1, saved.size() - to - 2) + "," + saved.substr(1, from - 1) +
                    saved.substr(from, to - from) + "}";
         }},
    };
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.snapshot.idText() + ".json";
        if (c.bytes) std::ofstream(folder + "/" + name) << c.bytes(c.snapshot);
        else ASSERT_TRUE(SnapshotStore::save(c.snapshot));
        const auto listed = SnapshotStore::load();
        ASSERT_EQ(listed.size(), 1u);
        const ScanSnapshot& summary = listed[0];
        EXPECT_EQ(summary.id, c.snapshot.id);
        EXPECT_EQ(summary.date, c.snapshot.date);
        EXPECT_EQ(summary.rootPath, c.snapshot.rootPath);
        EXPECT_EQ(summary.rootBytes, c.snapshot.rootBytes);
        EXPECT_EQ(summary.rootBytesOnDisk, c.snapshot.rootBytesOnDisk);
        // The list does not read the entries: itemsRead is false and items is empty, but file is
        // set for withItems to use.
        EXPECT_FALSE(summary.itemsRead);
        EXPECT_TRUE(summary.items.empty());
        ASSERT_TRUE(summary.file);

        // withItems rereads the remembered file and brings back the entries and the size on disk.
        const std::optional<ScanSnapshot> full = SnapshotStore::withItems(summary);
        ASSERT_TRUE(full);
        EXPECT_TRUE(full->itemsRead);
        EXPECT_EQ(full->items, c.snapshot.items);
        EXPECT_EQ(full->rootBytesOnDisk, c.snapshot.rootBytesOnDisk);
        std::filesystem::remove(folder + "/" + name);
        EXPECT_FALSE(SnapshotStore::withItems(summary));  // its file is gone
    }
    // A snapshot that holds its entries is its own.
    EXPECT_EQ(SnapshotStore::withItems(tiny())->items, tiny().items);

    // Laid out otherwise and broken: not listed, as a full read would not take it.
    const ScanSnapshot s = made("/home/e", 3);
    const std::string saved = SnapshotStore::encode(s);
    // reordered puts rootPath and rootBytes first and ends at items' closing bracket, without the
    // object's final brace; adding "}" makes a valid snapshot.
    const std::string reordered = "{\"rootPath\":\"\\/home\\/e\",\"rootBytes\":123456789," + saved.substr(1, saved.find("],\"rootBytes\":"));
    ASSERT_TRUE(SnapshotStore::decode(reordered + "}"));
    // The broken variants are: no closing brace, two closing braces, a trailing comma, trailing
    // text, items' bracket swapped for a brace, items opened as an object, and the rootBytes value
    // opened as a string. Each must be left out of the list, just as decode would refuse it.
    for (const std::string& broken : {reordered, reordered + "}}", reordered + "},", reordered + "} x",
                                      reordered.substr(0, reordered.size() - 1) + "}",
                                      std::string(reordered).replace(reordered.find("\"items\":["), 9, "\"items\":{") + "}",
                                      std::string(reordered).replace(reordered.find("\"rootBytes\":1"), 13, "\"rootBytes\":\"1") + "}"}) {
        // trunc makes each variant replace the previous one in the same file.
        std::ofstream(folder + "/" + s.idText() + ".json", std::ios::trunc) << broken;
        EXPECT_TRUE(SnapshotStore::load().empty()) << broken.substr(0, 120) << "…" << broken.substr(broken.size() - 40);
    }
}
