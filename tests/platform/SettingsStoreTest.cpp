/*
 * Tests the JSON settings store under a temporary home: where the file lives, how each value type
 * survives a write and a fresh read, and how missing, garbled, oddly shaped, linked or fifo files
 * are read without change. Each test builds one or more SettingsStore objects that share a single
 * file, and most check the result by reading with a new store or parsing the file directly. A
 * parameterized suite checks that a file the store cannot read is renamed aside, and kept whole,
 * only when the first change is saved. The last tests cover a folder that refuses the rename and
 * the sweeping of temporaries left by a killed save.
 */
#include "platform/SettingsStore.h"

#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <fstream>
#include <sstream>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::SettingsStore;
using kestrova::test::ScopedHome;
using kestrova::test::exists;
using kestrova::test::readAll;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // The path a store is expected to use, given the temporary home.
    std::string settingsFile() const { return home.home() + "/.config/Kestrova/settings.json"; }
    // Writes the same file settingsFile() names, through a path relative to the temporary root, so
    // a test can lay down raw bytes before any store exists.
    void writeSettings(const std::string& content) { home.root().writeFile("home/.config/Kestrova/settings.json", content); }

    // Points the home at a temporary folder for each test, so no test touches the real settings.
    ScopedHome home;
};

}  // namespace

TEST_F(SettingsStoreTest, DefaultPathFollowsTheConfigHome) {
    EXPECT_EQ(SettingsStore::defaultPath().toStdString(), settingsFile());
    EXPECT_EQ(SettingsStore().filePath(), SettingsStore::defaultPath());
}

TEST_F(SettingsStoreTest, AMissingFileGivesAnEmptyStoreAndIsNotCreated) {
    SettingsStore store;
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_FALSE(store.value("quillMoss.theme").isValid());
    EXPECT_FALSE(store.text("quillMoss.theme").has_value());
    // Reading alone must not make the file or even its folder.
    EXPECT_FALSE(exists(settingsFile()));
    EXPECT_FALSE(exists(home.home() + "/.config"));
}

TEST_F(SettingsStoreTest, EveryValueTypeSurvivesANewStore) {
    const QByteArray tagRules = R"([{"tag":"Work","pattern":"*.pdf"}])";
    // The length is given because the bytes start with a NUL, and the text inside looks like the
    // store's own "$data" tag, so the value must come back as bytes rather than be taken for a
    // tagged object.
    const QByteArray binary("\x00\x01\xFF\xFE{\"$data\":1}", 14);
    QVariantMap filters {{"Xcode", false}, {"Node.js", true}};
    QVariantMap nested {{"inner", QVariantMap {{"n", qint64(3)}, {"raw", binary}}}, {"list", QVariantList {1, "two", true}}};
    // A plain map whose key happens to be a tag name must come back as a map, not be read as
    // tagged data.
    QVariantMap dollarKey {{"$data", "not data, a plain dictionary key"}};

    {
        SettingsStore store;
        EXPECT_TRUE(store.setValue("quillMoss.theme", QStringLiteral("light")));
        EXPECT_TRUE(store.setValue("quillMoss.inspectorVisible", true));
        EXPECT_TRUE(store.setValue("quillMoss.textTrue", QStringLiteral("true")));
        EXPECT_TRUE(store.setValue("quillMoss.bloatFilters", filters));
        EXPECT_TRUE(store.setValue("quillMoss.tagRules", tagRules));
        EXPECT_TRUE(store.setValue("binary", binary));
        EXPECT_TRUE(store.setValue("emptyData", QByteArray()));
        // 2^53 + 1 has no exact double, so storing it as a JSON number through a double would read
        // back as 2^53.
        EXPECT_TRUE(store.setValue("integer", qint64(9007199254740993LL)));  // above 2^53: must stay exact
        EXPECT_TRUE(store.setValue("negative", -42));
        EXPECT_TRUE(store.setValue("real", 0.25));
        // A whole-valued real must keep its Double type rather than come back as an integer.
        EXPECT_TRUE(store.setValue("wholeReal", 2.0));
        // Infinity is not a JSON number, so the store has to write it in some other form to read
        // it back.
        EXPECT_TRUE(store.setValue("infinity", HUGE_VAL));
        EXPECT_TRUE(store.setValue("nested", nested));
        EXPECT_TRUE(store.setValue("dollarKey", dollarKey));
        EXPECT_TRUE(store.setValue("unicode", QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\x81")));
    }

    SettingsStore store;
    EXPECT_EQ(store.value("quillMoss.theme").typeId(), QMetaType::QString);
    EXPECT_EQ(store.text("quillMoss.theme"), QStringLiteral("light"));

    EXPECT_EQ(store.value("quillMoss.inspectorVisible").typeId(), QMetaType::Bool);
    EXPECT_EQ(store.boolean("quillMoss.inspectorVisible"), true);

    // Stored text "true" is text, not a Boolean.
    EXPECT_EQ(store.value("quillMoss.textTrue").typeId(), QMetaType::QString);
    // boolean() does not convert: text "true" gives no value.
    EXPECT_FALSE(store.boolean("quillMoss.textTrue").has_value());

    std::optional<QVariantMap> readFilters = store.dictionary("quillMoss.bloatFilters");
    ASSERT_TRUE(readFilters.has_value());
    EXPECT_EQ(readFilters->value("Xcode").typeId(), QMetaType::Bool);
    EXPECT_EQ(*readFilters, filters);

    EXPECT_EQ(store.value("quillMoss.tagRules").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(store.data("quillMoss.tagRules"), tagRules);
    // text() refuses byte data even when the bytes are valid text.
    EXPECT_FALSE(store.text("quillMoss.tagRules").has_value());
    EXPECT_EQ(store.data("binary"), binary);
    EXPECT_EQ(store.data("emptyData"), QByteArray());

    EXPECT_EQ(store.value("integer").typeId(), QMetaType::LongLong);
    EXPECT_EQ(store.value("integer").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(store.value("negative").toLongLong(), -42);
    EXPECT_EQ(store.value("real").typeId(), QMetaType::Double);
    EXPECT_EQ(store.value("real").toDouble(), 0.25);
    EXPECT_EQ(store.value("wholeReal").typeId(), QMetaType::Double);
    EXPECT_EQ(store.value("wholeReal").toDouble(), 2.0);
    EXPECT_EQ(store.value("infinity").toDouble(), HUGE_VAL);

    EXPECT_EQ(store.value("nested").toMap(), nested);
    EXPECT_EQ(store.value("nested").toMap().value("inner").toMap().value("raw").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(store.dictionary("dollarKey"), dollarKey);
    EXPECT_EQ(store.text("unicode"), QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\x81"));
}

TEST_F(SettingsStoreTest, AValueOfAnUnsupportedTypeIsRefusedAndNothingIsWritten) {
    SettingsStore store;
    EXPECT_FALSE(store.setValue("quillMoss.when", QVariant::fromValue(QObjectList())));
    // One invalid entry refuses the whole map: no key is stored and, as the first refusal already
    // shows, no file is made.
    EXPECT_FALSE(store.setValue("quillMoss.map", QVariantMap {{"ok", true}, {"bad", QVariant()}}));
    EXPECT_FALSE(store.contains("quillMoss.map"));
    EXPECT_FALSE(exists(settingsFile()));
}

TEST_F(SettingsStoreTest, AGarbledFileGivesAnEmptyStoreAndIsLeftUntouched) {
    const std::string garbage = "{\"quillMoss.theme\": \"light\", \x01\xFF not json";
    writeSettings(garbage);

    SettingsStore store;
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_FALSE(store.text("quillMoss.theme").has_value());
    // Removing a key that is not there counts as success and writes nothing, so the garbled bytes
    // stay as they were.
    EXPECT_TRUE(store.remove("missing"));  // nothing stored under it: nothing to write
    EXPECT_EQ(readAll(settingsFile()), garbage);

    // Only a change writes the file again.
    EXPECT_TRUE(store.setValue("quillMoss.theme", QStringLiteral("dark")));
    // A real change replaces the garbled file, and a fresh store reads the new value.
    EXPECT_EQ(SettingsStore().text("quillMoss.theme"), QStringLiteral("dark"));
}

// Valid JSON whose top level is not an object, or an empty file, gives an empty store and is not
// rewritten.
TEST_F(SettingsStoreTest, ValidJsonOfTheWrongShapeNeverCrashes) {
    for (const std::string& content : {std::string("[1,2,3]"), std::string("\"text\""), std::string("null"),
                                       std::string(""), std::string("{}")}) {
        writeSettings(content);
        SettingsStore store;
        EXPECT_TRUE(store.keys().isEmpty()) << content;
        EXPECT_EQ(readAll(settingsFile()), content);
    }

    // Each value has the wrong shape for the accessor asked: text for a Boolean, a list for a
    // dictionary, bad base64 in a "$data" tag, a null, a number for text, and tags holding the
    // wrong kind of content.
    writeSettings(R"({"quillMoss.inspectorVisible": "true", "quillMoss.bloatFilters": [1, 2],
                      "quillMoss.tagRules": {"$data": "!!not base64!!"}, "n": null,
                      "quillMoss.theme": 7, "odd": {"$real": {}}, "deep": {"a": {"$dict": 5}}})");
    SettingsStore store;
    EXPECT_FALSE(store.boolean("quillMoss.inspectorVisible").has_value());
    EXPECT_FALSE(store.dictionary("quillMoss.bloatFilters").has_value());
    EXPECT_FALSE(store.data("quillMoss.tagRules").has_value());
    EXPECT_FALSE(store.value("n").isValid());
    EXPECT_FALSE(store.text("quillMoss.theme").has_value());
    EXPECT_FALSE(store.value("odd").isValid());
    // An outer map is kept even when an entry inside it cannot be read; only that entry is
    // dropped.
    EXPECT_TRUE(store.contains("deep"));
    EXPECT_FALSE(store.value("deep").toMap().value("a").isValid());
}

// A rewrite must carry keys the store did not set, and structures with tags it does not know,
// through to the file unchanged, while a removed key really leaves it.
TEST_F(SettingsStoreTest, ARewriteKeepsKeysItDoesNotKnow) {
    writeSettings(R"({"other.tool": {"future": [1, {"$unknownTag": "x"}]}, "quillMoss.accent": "teal",
                      "quillMoss.removed": true})");
    SettingsStore store;
    EXPECT_TRUE(store.setValue("quillMoss.theme", QStringLiteral("system")));
    EXPECT_TRUE(store.remove("quillMoss.removed"));

    QJsonObject onDisk = QJsonDocument::fromJson(QByteArray::fromStdString(readAll(settingsFile()))).object();
    EXPECT_EQ(onDisk.value("quillMoss.accent").toString(), "teal");
    EXPECT_EQ(onDisk.value("quillMoss.theme").toString(), "system");
    EXPECT_FALSE(onDisk.contains("quillMoss.removed"));
    EXPECT_EQ(QJsonDocument(onDisk.value("other.tool").toObject()).toJson(QJsonDocument::Compact),
              R"({"future":[1,{"$unknownTag":"x"}]})");
}

TEST_F(SettingsStoreTest, ACopyKeepsAValueVerbatimEvenWhenItIsNotUnderstood) {
    writeSettings(R"({"quillMoss.tagRules": {"$data": "not base64!"}, "quillMoss.theme": "light"})");
    SettingsStore store;
    EXPECT_FALSE(store.value("quillMoss.tagRules").isValid());
    // copyValue moves the raw JSON, so a value that value() cannot read is still copied as it was.
    // A missing source gives false and makes no key.
    EXPECT_TRUE(store.copyValue("quillMoss.tagRules", "kept"));
    EXPECT_FALSE(store.copyValue("absent", "kept2"));
    EXPECT_FALSE(store.contains("kept2"));

    QJsonObject onDisk = QJsonDocument::fromJson(QByteArray::fromStdString(readAll(settingsFile()))).object();
    EXPECT_EQ(QJsonDocument(onDisk.value("kept").toObject()).toJson(QJsonDocument::Compact), R"({"$data":"not base64!"})");
    EXPECT_EQ(onDisk.value("quillMoss.tagRules"), onDisk.value("kept"));
    EXPECT_EQ(onDisk.value("quillMoss.theme").toString(), "light");
}

// Both stores read the file before either wrote. If the second saved only what it read at the
// start, the first's theme would be lost, so a save must start from what the file holds at that
// moment.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileDoNotDropEachOthersKeys) {
    SettingsStore first;
    SettingsStore second;
    EXPECT_TRUE(first.setValue("quillMoss.theme", QStringLiteral("light")));
    EXPECT_TRUE(second.setValue("quillMoss.accent", QStringLiteral("green")));
    SettingsStore reread;
    EXPECT_EQ(reread.text("quillMoss.theme"), QStringLiteral("light"));
    EXPECT_EQ(reread.text("quillMoss.accent"), QStringLiteral("green"));
}

// No flush call exists in this path: each setValue must already be on disk when it returns.
TEST_F(SettingsStoreTest, EverySetValueWritesAtOnce) {
    SettingsStore store;
    EXPECT_TRUE(store.setValue("quillMoss.sizeMode", QStringLiteral("logical")));
    EXPECT_TRUE(exists(settingsFile()));
    EXPECT_EQ(SettingsStore().text("quillMoss.sizeMode"), QStringLiteral("logical"));
    EXPECT_TRUE(store.setValue("quillMoss.sizeMode", QStringLiteral("disk")));
    EXPECT_EQ(SettingsStore().text("quillMoss.sizeMode"), QStringLiteral("disk"));
}

// Opening a fifo for reading waits for a writer, so the store has to check what the path is before
// reading it.
TEST_F(SettingsStoreTest, AFifoInPlaceOfTheFileDoesNotBlock) {
    ASSERT_EQ(system(("mkdir -p '" + home.home() + "/.config/Kestrova'").c_str()), 0);
    ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
    SettingsStore store;  // would hang here if the file were opened for reading as usual
    EXPECT_TRUE(store.keys().isEmpty());
}

// A link in place of the file is followed for both reading and writing, and stays a link
// afterwards.
TEST_F(SettingsStoreTest, ASettingsFileKeptAsALinkIsReadAndWrittenThrough) {
    std::string target = home.root().writeFile("dotfiles/kestrova.json", R"({"quillMoss.palette": "ocean"})");
    ASSERT_EQ(system(("mkdir -p '" + home.home() + "/.config/Kestrova'").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), settingsFile().c_str()), 0);

    SettingsStore store;
    EXPECT_EQ(store.text("quillMoss.palette"), QStringLiteral("ocean"));
    EXPECT_TRUE(store.setValue("quillMoss.theme", QStringLiteral("light")));
    struct stat st {};
    ASSERT_EQ(lstat(settingsFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readAll(target).find("quillMoss.theme"), std::string::npos);
}

namespace {

// A settings file the store cannot read, made in place of the real one.
struct BrokenForm {
    // Used as the test's name suffix and in failure messages.
    const char* name;
    // Builds the broken file at path; elsewhere is a folder outside the settings folder, for link
    // targets.
    std::function<void(const std::string& path, const kestrova::test::TempDir& elsewhere)> make;
    // Set for forms that also need the file made unreadable, which the test arranges and may skip.
    bool needsPermissions = false;
};

void makeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps the bytes exactly as given, including the invalid UTF-8 of one form.
    std::ofstream(path, std::ios::binary) << content;
}

// Each entry is one way a file at the settings path can fail to give a store: bad JSON, the wrong
// top-level shape, invalid bytes, too large, a fifo, no read permission, or a link to bad JSON.
const BrokenForm brokenForms[] = {
    {"TrailingComma", [](const std::string& p, auto&) { makeFile(p, R"({"quillMoss.accent": "teal", "x": 1,})"); }},
    {"Array", [](const std::string& p, auto&) { makeFile(p, R"(["quillMoss.theme", "light"])"); }},
    {"Text", [](const std::string& p, auto&) { makeFile(p, R"("light")"); }},
    {"NotUtf8", [](const std::string& p, auto&) { makeFile(p, "{\"quillMoss.theme\": \"light\", \x01\xFF"); }},
    {"OverTheSizeCap",
     [](const std::string& p, auto&) {
         makeFile(p, "{");
         ASSERT_EQ(truncate(p.c_str(), 16 * 1024 * 1024 + 1), 0);  // sparse: quick to make and read
     }},
    {"Fifo", [](const std::string& p, auto&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"Unreadable",  // made unreadable by the test, for as long as it runs
     [](const std::string& p, auto&) { makeFile(p, R"({"quillMoss.accent": "teal"})"); }, true},
    {"LinkToAFileThatDoesNotParse",
     [](const std::string& p, const kestrova::test::TempDir& elsewhere) {
         const std::string target = elsewhere.writeFile("dotfiles/settings.json", R"({"quillMoss.accent": "teal",})");
         ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
     }},
};

// What a later look can compare: the kind of thing at the path, its size, and a small regular
// file's bytes.
std::tuple<mode_t, off_t, std::string> fingerprint(const std::string& path) {
    // lstat gives the link's own mode, so a link and its target's file differ; stat follows the
    // link for the size and kind. A missing path gives all zeros.
    struct stat link {}, followed {};
    if (lstat(path.c_str(), &link) != 0) return {0, 0, {}};
    const bool regular = stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode);
    // Only small regular files are read, so the sparse oversized file and the fifo are never
    // opened.
    const bool small = regular && followed.st_size < 4096;
    return {link.st_mode, followed.st_size, small ? readAll(path) : std::string()};
}

// Lets gtest print the parameter by name instead of dumping the struct's bytes, which hold a
// std::function.
void PrintTo(const BrokenForm& form, std::ostream* out) {
    *out << form.name;
}

class BrokenSettingsFile : public SettingsStoreTest, public ::testing::WithParamInterface<BrokenForm> {};

}  // namespace

// A copy named .broken-1 is already there, so the aside must take the next free number. Reading
// must leave the broken file alone; the first save moves it aside whole and writes a regular file,
// and takeSetAside reports that path once.
TEST_P(BrokenSettingsFile, IsMovedAsideBeforeTheFirstWrite) {
    home.root().writeFile("home/.config/Kestrova/settings.json.broken-1", "an earlier copy");
    GetParam().make(settingsFile(), home.root());
    // An ASSERT inside make returns only from the lambda, so its failure is checked here before
    // going on.
    if (HasFatalFailure()) return;
    std::optional<kestrova::test::Unreadable> unreadable;
    if (GetParam().needsPermissions) {
        unreadable.emplace(settingsFile());
        // The permission change may not take effect under every user; the test is skipped with the
        // reason rather than run on a readable file.
        if (!unreadable->effective()) GTEST_SKIP() << unreadable->reason();
    }
    const auto before = fingerprint(settingsFile());

    SettingsStore store;
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_FALSE(store.takeSetAside());
    EXPECT_EQ(fingerprint(settingsFile()), before);  // reading changes nothing

    EXPECT_TRUE(store.setValue("quillMoss.theme", QStringLiteral("light")));
    const std::string aside = settingsFile() + ".broken-2";
    EXPECT_EQ(store.takeSetAside(), QString::fromStdString(aside));
    EXPECT_EQ(fingerprint(aside), before);  // kept whole, a link as the link
    EXPECT_EQ(readAll(settingsFile() + ".broken-1"), "an earlier copy");
    struct stat st {};
    ASSERT_EQ(lstat(settingsFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(SettingsStore().keys(), QStringList {"quillMoss.theme"});

    EXPECT_TRUE(store.setValue("quillMoss.accent", QStringLiteral("green")));
    // A second save has nothing to move aside, and the earlier report was already taken.
    EXPECT_FALSE(store.takeSetAside());
    EXPECT_EQ(SettingsStore().text("quillMoss.theme"), QStringLiteral("light"));
}

// The generator names each instance after its form, so the output shows which broken file failed.
INSTANTIATE_TEST_SUITE_P(Forms, BrokenSettingsFile, ::testing::ValuesIn(brokenForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder is read-only, so the bad link cannot be renamed aside. The save must then fail and
// leave the link's target untouched rather than write through it, while the value stays in memory.
TEST_F(SettingsStoreTest, AFileThatCannotBeMovedAsideIsNeitherReplacedNorWrittenThrough) {
    const std::string target = home.root().writeFile("dotfiles/settings.json", R"({"quillMoss.accent": "teal",})");
    const std::string folder = home.home() + "/.config/Kestrova";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), settingsFile().c_str()), 0);
    kestrova::test::ReadOnlyFolder readOnly(folder);
    if (!readOnly.effective()) GTEST_SKIP() << readOnly.reason();

    SettingsStore store;
    EXPECT_FALSE(store.setValue("quillMoss.theme", QStringLiteral("light")));
    EXPECT_FALSE(store.takeSetAside());
    EXPECT_EQ(readAll(target), R"({"quillMoss.accent": "teal",})");
    EXPECT_EQ(store.text("quillMoss.theme"), QStringLiteral("light"));  // held in memory
}

// A save killed before its end left its temporary file beside the settings: the next save takes
// it away, whichever store writes (at once, or in the background).
TEST_F(SettingsStoreTest, ASaveSweepsTheTemporaryAKilledSaveLeft) {
    writeSettings("{}");
    for (const bool background : {false, true}) {
        // A name of the form a save's temporary takes, tagged with the id from goneProcess(),
        // stands for what a killed save left behind.
        const std::string left = settingsFile() + ".new-" + std::to_string(kestrova::test::goneProcess()) + "-0";
        home.root().writeFile("home/.config/Kestrova/" + left.substr(left.rfind('/') + 1), std::string(1500, 'x'));
        ASSERT_TRUE(exists(left));
        SettingsStore store;
        // The empty callback switches this store to background saves; finishWrites waits for them
        // before the file is checked.
        if (background) store.writeInBackground([](bool) {});
        // The value is the loop's flag, so the two passes store different values under the same
        // key.
        ASSERT_TRUE(store.setValue("key", background));
        if (background) {
            ASSERT_TRUE(store.finishWrites());
        }
        EXPECT_FALSE(exists(left)) << (background ? "in the background" : "at once");
        EXPECT_TRUE(exists(settingsFile()));
    }
}

