/*
 * Tests the tag rules held by TagsState and the tag runs made with them. Rules are stored in
 * settings.json at every change and read back by a new AppState. A stored value that fails to read
 * is set aside under a spare key, but only at the first change. A run matches every enabled rule
 * against the current scan and reports its rows, progress and summary. A new disk scan drops a
 * running run, and a stop takes effect inside a single file read. The fixture writes four files of
 * 300, 100, 100 and 200 bytes, so the sort by size has both clear order and ties.
 */
#include "state/AppState.h"
#include "support/AccessGate.h"
#include "support/Files.h"
#include "support/StateWaits.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace kestrova;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;
using kestrova::test::readAll;
using kestrova::test::scan;
using kestrova::test::waitForSettings;
using kestrova::test::waitForTagRun;

namespace {

// Builds a rule with only the name, tag, colour and conditions set; every other field keeps its
// default.
TagRule rule(std::string name, std::string tag, std::vector<TagCondition> conditions, TagColor color = TagColor::blue) {
    return TagRule{.name = std::move(name), .tagName = std::move(tag), .tagColor = color, .conditions = std::move(conditions)};
}

TagCondition cond(TagConditionType type, std::string value) { return TagCondition::make(type, std::move(value)); }

// Reduces the matches to (name, tag) pairs so a whole ordered result can be checked in one
// comparison.
std::vector<std::pair<std::string, std::string>> namesAndTags(const std::vector<TagMatch>& matches) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TagMatch& m : matches) out.emplace_back(m.name, m.tagName);
    return out;
}

class TagsStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two 100-byte files give a tie in size, which tests the order used to break it.
        data.writeFile("docs/a.pdf", std::string(300, 'x'));
        data.writeFile("docs/b.pdf", std::string(100, 'x'));
        data.writeFile("docs/report.pdf", std::string(100, 'x'));
        data.writeFile("report.txt", std::string(200, 'x'));
    }

    // The path under the scoped home where the state keeps its settings.
    std::string settingsFile() const { return home.home() + "/.config/Kestrova/settings.json"; }
    // A missing or unparsable file reads as an empty object, so a comparison fails instead of
    // throwing.
    QJsonObject storedSettings() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readAll(settingsFile()))).object();
    }

    ScopedHome home;
    TempDir data;
};

}  // namespace

TEST_F(TagsStateTest, RulesAreStoredAtEveryChangeAndReadBackByANewState) {
    const TagRule first = rule("PDFs", "Docs", {cond(TagConditionType::extensionIs, "pdf")}, TagColor::red);
    // Not const: it is renamed and disabled below to test updateTagRule.
    TagRule second = rule("Reports", "Work", {});
    const TagRule third = rule("Third", "Work", {});
    {
        AppState state;
        TagsState& tags = state.tags();
        EXPECT_TRUE(tags.tagRules().empty());
        tags.addTagRule(first);
        tags.addTagRule(second);
        tags.addTagRule(third);
        second.name = "Renamed";
        second.isEnabled = false;
        tags.updateTagRule(second);
        // The update replaces the rule at its own index, 1, and does not move it to the end.
        EXPECT_EQ(tags.tagRules()[1], second);  // replaced in place

        // An unknown id: nothing changes and nothing is written.
        waitForSettings(state);
        // Waits for pending writes first, so the snapshot of the file is the settled one.
        const std::string before = readAll(settingsFile());
        QSignalSpy changed(&tags, &TagsState::tagRulesChanged);
        // A freshly built rule whose id is not in the list, so there is nothing to replace.
        tags.updateTagRule(rule("Unknown", "x", {}));
        EXPECT_EQ(changed.count(), 0);
        waitForSettings(state);
        EXPECT_EQ(readAll(settingsFile()), before);

        tags.deleteTagRule(third);
        // The second delete finds nothing to remove but still emits and writes, so changed counts
        // 2.
        tags.deleteTagRule(third);  // nothing to remove: written again all the same
        EXPECT_EQ(changed.count(), 2);
    }
    // A new state reads the rules back from disk: first, then the renamed and disabled second;
    // third is gone.
    AppState again;
    EXPECT_EQ(again.tags().tagRules(), (std::vector<TagRule>{first, second}));
    // Stored as data, in the compact list form.
    EXPECT_EQ(static_cast<ToolHost&>(again).settings().data(TagsState::storageKey()), TagRule::encodeList({first, second}));
}

TEST_F(TagsStateTest, AStoredListThatDoesNotReadIsKeptAsideBeforeTheFirstChange) {
    // A list that parses as JSON but holds a condition type the code does not know.
    const QByteArray unknownType =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"n","tagName":"t","tagColor":"red","isEnabled":true,)"
        R"("conditions":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","type":"nameIs","value":"x"}],"matchAny":false}])";
    // An aside copy left from an earlier time, so a new aside cannot reuse the plain aside key.
    const QJsonValue earlier = QJsonValue(QJsonObject{{"$data", QString::fromLatin1(QByteArray("[1]").toBase64())}});
    struct Case {
        const char* what;
        QJsonValue stored;
        const char* asideKey;
    };
    // Three stored values that fail to read, each for a different reason.
    const Case cases[] = {
        {"a condition type that names no type", QJsonObject{{"$data", QString::fromLatin1(unknownType.toBase64())}},
         "quillMoss.tagRules.unreadable"},
        {"text instead of data", QStringLiteral("[]"), "quillMoss.tagRules.unreadable"},
        {"data that is not base64", QJsonObject{{"$data", "%%%"}}, "quillMoss.tagRules.unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is run twice: with the plain aside key free, and with it already taken.
        for (bool earlierCopy : {false, true}) {
            QJsonObject file{{"quillMoss.tagRules", c.stored}};
            if (earlierCopy) file.insert("quillMoss.tagRules.unreadable", earlier);
            // Writes the file at the same path settingsFile names, beneath the scoped root.
            home.root().writeFile("home/.config/Kestrova/settings.json", QJsonDocument(file).toJson().toStdString());
            const std::string atStart = readAll(settingsFile());

            AppState state;
            EXPECT_TRUE(state.tags().tagRules().empty());
            // A list that does not read is only set aside when something is written, never just on
            // load.
            EXPECT_EQ(readAll(settingsFile()), atStart);  // nothing written at start
            const TagRule added = rule("New", "Tag", {});
            state.tags().addTagRule(added);
            waitForSettings(state);

            const QJsonObject after = storedSettings();
            // When the plain key is taken, the new aside goes under the "-2" key and the earlier
            // copy stays as it was.
            const QString asideKey = earlierCopy ? QStringLiteral("quillMoss.tagRules.unreadable-2") : QString(c.asideKey);
            EXPECT_EQ(after.value(asideKey), c.stored);
            if (earlierCopy) {
                EXPECT_EQ(after.value("quillMoss.tagRules.unreadable"), earlier);
            }
            // A fresh state reads only the added rule: the unreadable value no longer sits under
            // the main key.
            EXPECT_EQ(AppState().tags().tagRules(), std::vector<TagRule>{added});

            // Only the first change keeps a copy.
            state.tags().deleteTagRule(added);
            waitForSettings(state);
            // A second change adds no key, so the stored object keeps the same number of entries.
            EXPECT_EQ(storedSettings().size(), after.size());
        }
    }
}

TEST_F(TagsStateTest, RunTagsEveryMatchSortedBySizeWithItsSummary) {
    AppState state;
    TagsState& tags = state.tags();
    // No scan has been made, so there is nothing to run against.
    tags.runTagScan();  // no scan: nothing
    EXPECT_FALSE(tags.isTagScanRunning());
    EXPECT_FALSE(tags.tagScanSummary());

    tags.addTagRule(rule("PDFs", "Docs", {cond(TagConditionType::extensionIs, "pdf")}, TagColor::red));
    tags.addTagRule(rule("Reports", "Docs", {cond(TagConditionType::filenameStartsWith, "report")}, TagColor::green));
    TagRule off = rule("Off", "Never", {});
    off.isEnabled = false;
    tags.addTagRule(off);
    scan(state, data.path());

    std::vector<double> progress;
    QObject::connect(&tags, &TagsState::tagScanProgressChanged, [&] { progress.push_back(tags.tagScanProgress()); });
    QSignalSpy started(&tags, &TagsState::isTagScanRunningChanged);
    tags.runTagScan();
    tags.runTagScan();  // a second press while running: ignored
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(tags.isTagScanRunning());
    // Switched on during the run: the run keeps the rules it started with.
    off.isEnabled = true;
    // Switched on in the middle of the run: no "Never" row may appear in this run's results.
    tags.updateTagRule(off);
    waitForTagRun(tags);

    // Equal sizes keep rule order, and walk order within a rule (smallest child first).
    using P = std::pair<std::string, std::string>;
    // Sorted by bytes, largest first. Among the 100-byte rows, the two PDFs rows come before the
    // Reports row, following rule order. report.pdf matches both rules, so it appears twice.
    EXPECT_EQ(namesAndTags(tags.tagResults()), (std::vector<P>{{"a.pdf", "Docs"},
                                                                {"report.txt", "Docs"},
                                                                {"report.pdf", "Docs"},
                                                                {"b.pdf", "Docs"},
                                                                {"report.pdf", "Docs"}}));
    const TagMatch& top = tags.tagResults().front();
    EXPECT_EQ(top.bytes, 300);
    EXPECT_EQ(top.tagColorRaw, "red");
    EXPECT_EQ(top.path, data / "docs/a.pdf");
    EXPECT_EQ(tags.tagResults()[1].tagColorRaw, "green");
    // "5 files" counts the match rows, report.pdf twice; "1 tag" counts the distinct tag names,
    // which are all "Docs".
    EXPECT_EQ(tags.tagScanSummary(), QStringLiteral("Tagged 5 files with 1 tag."));
    // Two steps of 0.5 for the two rules enabled when the run started, then a final 1 repeated at
    // the end.
    EXPECT_EQ(progress, (std::vector<double>{0, 0.5, 1, 1}));

    // One file, one tag; then no enabled rule at all.
    tags.deleteTagRule(tags.tagRules()[1]);
    // After the first delete the list is [PDFs, Off], so index 1 now removes Off.
    tags.deleteTagRule(tags.tagRules()[1]);
    // Only a.pdf is over 200 bytes; report.txt is exactly 200 and does not match, which gives 1
    // file.
    tags.updateTagRule([&] { TagRule r = tags.tagRules()[0]; r.conditions = {cond(TagConditionType::sizeGT, "200")}; return r; }());
    tags.runTagScan();
    waitForTagRun(tags);
    EXPECT_EQ(tags.tagScanSummary(), QStringLiteral("Tagged 1 file with 1 tag."));
    progress.clear();
    tags.updateTagRule([&] { TagRule r = tags.tagRules()[0]; r.isEnabled = false; return r; }());
    tags.runTagScan();
    waitForTagRun(tags);
    EXPECT_EQ(tags.tagScanSummary(), QStringLiteral("Tagged 0 files with 0 tags."));
    EXPECT_TRUE(tags.tagResults().empty());
    // With no enabled rule the progress goes straight from 0 to 1.
    EXPECT_EQ(progress, (std::vector<double>{0, 1}));
}

TEST_F(TagsStateTest, ANewScanDropsTheRunningRun) {
    AppState state;
    TagsState& tags = state.tags();
    // A rule with no conditions tags all four files.
    tags.addTagRule(rule("All", "Everything", {}));
    scan(state, data.path());
    tags.runTagScan();
    waitForTagRun(tags);
    ASSERT_FALSE(tags.tagResults().empty());

    for (int attempt = 0; attempt < 20; ++attempt) {
        tags.runTagScan();
        ASSERT_TRUE(tags.isTagScanRunning());
        // The drop happens at once: the flag, results and summary are cleared before startScan
        // returns.
        state.startScan(data.path());
        EXPECT_FALSE(tags.isTagScanRunning());
        EXPECT_TRUE(tags.tagResults().empty());
        EXPECT_FALSE(tags.tagScanSummary());

        // Let the dropped run's work end and its posts arrive: none of them writes anything.
        QSignalSpy results(&tags, &TagsState::tagResultsChanged);
        QSignalSpy summary(&tags, &TagsState::tagScanSummaryChanged);
        QSignalSpy progress(&tags, &TagsState::tagScanProgressChanged);
        while (state.isScanning()) {
            QSignalSpy spy(&state, &AppState::isScanningChanged);
            ASSERT_TRUE(spy.wait(20000));
        }
        kestrova::test::waitForBackgroundWork(state);
        // Delivers any posts the dropped run left on the queue, so that the spies would catch them
        // if they changed anything.
        QCoreApplication::sendPostedEvents(&tags);
        EXPECT_EQ(results.count(), 0);
        EXPECT_EQ(summary.count(), 0);
        EXPECT_EQ(progress.count(), 0);
        EXPECT_TRUE(tags.tagResults().empty());
    }
    // The new scan has a root: a run can start at once.
    tags.runTagScan();
    waitForTagRun(tags);
    // One row for each of the four files under the single rule.
    EXPECT_EQ(tags.tagResults().size(), 4u);
    EXPECT_EQ(tags.tagScanSummary(), QStringLiteral("Tagged 4 files with 1 tag."));
}

// Stop takes effect within a file's read: a stopped content rule reads no further piece of the
// file it was reading. The run asked for next starts once the stopped one has ended, and no
// banner says that it waits: the stopped run gave signs of life up to its stop.
TEST_F(TagsStateTest, StopTakesEffectWithinAFilesReadAndTheNextRunSaysNothingOfWaiting) {
    // Read 64 KiB at a time: sixteen reads for the whole of it.
    const std::string big = data.writeFile("content/big.txt", std::string(1'000'000, 'a'));
    // Holds reads of the big file until release, so the run can be stopped while it is inside its
    // first read.
    kestrova::test::AccessGate gate(big, kestrova::test::AccessGate::Access::read);
    if (!gate.available()) GTEST_SKIP() << gate.reason();
    AppState state;
    scan(state, data / "content");
    ASSERT_TRUE(state.hasScan());
    TagsState& tags = state.tags();
    QStringList banners;
    QObject::connect(&state, &AppState::flashMessageChanged, [&] { banners << state.flashMessage().value_or(QString()); });
    tags.addTagRule(rule("Secrets", "secret", {cond(TagConditionType::contentContains, "needle")}));
    tags.runTagScan();
    ASSERT_TRUE(gate.waitUntilHeld(std::chrono::seconds(30)));
    // Stops the run while its read of the file is still held by the gate.
    tags.stopTagScan();

    // The next run tags by name: what it reads of the file is nothing.
    TagRule content = tags.tagRules().front();
    // Disabling the content rule means the next run has no reason to read the file.
    content.isEnabled = false;
    tags.updateTagRule(content);
    tags.addTagRule(rule("Big", "big", {cond(TagConditionType::filenameContains, "big")}));
    // Asked for while the stopped run is still held; it starts only after that run has ended.
    tags.runTagScan();
    gate.release();
    waitForTagRun(tags);
    EXPECT_EQ(namesAndTags(tags.tagResults()), (std::vector<std::pair<std::string, std::string>>{{"big.txt", "big"}}));
    // A single access shows the stopped run read no further piece once released, and the name-only
    // run read none.
    EXPECT_EQ(gate.accesses(), 1) << "the stopped run read on";
    // No banner may say the new run waits, since the stopped run showed progress up to its stop.
    for (const QString& banner : banners) EXPECT_FALSE(banner.contains(QStringLiteral("still waits"))) << banner.toStdString();
}
