/*
 * Tests how TagEngine decides which scanned files a tag rule picks, and how TagText searches
 * folded text. Most tests write files into a TempDir, scan it with DiskScanner, and evaluate rules
 * against the resulting ScanTree. Results are compared both through the whole-tree walk (matches)
 * and through the single-node test (matchCondition), so the two stay in agreement. Further cases
 * cover short-circuiting of all/any rules, measured with contentReadCount; walk order; the content
 * read limit and read-piece boundaries; and reading content only from the file the scan actually
 * listed.
 */
#include "core/scan/DiskScanner.h"
#include "core/scan/ScanTree.h"
#include "core/tags/TagEngine.h"
#include "core/tags/TagText.h"
#include "support/TempDir.h"
#include "support/Unreadable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// The rule's name and tag are fixed because no test looks at them. With matchAny false every
// condition must hold; with true one is enough, as the AllOrAny cases show.
TagRule ruleOf(std::vector<TagCondition> conditions, bool matchAny = false) {
    return TagRule{.name = "rule", .tagName = "tag", .conditions = std::move(conditions), .matchAny = matchAny};
}

// Sorting by default lets expectations ignore walk order. Pass false where the order itself is
// under test, as in the smallest-child walk.
std::vector<std::string> namesOf(const std::vector<const FileNode*>& nodes, bool sorted = true) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.emplace_back(n->name());
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

// Depth-first search with an explicit stack that returns the first node bearing the name, or
// nullptr. Every name used in these tests is unique within its tree, so the search order never
// changes which node is found.
const FileNode* find(const FileNode* root, std::string_view name) {
    std::vector<const FileNode*> stack{root};
    while (!stack.empty()) {
        const FileNode* n = stack.back();
        stack.pop_back();
        if (n->name() == name) return n;
        for (const FileNode* c : n->children()) stack.push_back(c);
    }
    return nullptr;
}

// A small home of documents: names with and without extensions, one NFD name, sizes around
// 1.5 KB and two files with text in them.
class TagEngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The text "Total of this Invoice: 12" is 25 bytes, so this file is exactly 1536 bytes,
        // which is 1.5 KB at 1024 bytes per KB. The two files below sit one byte above and one
        // byte below it, pinning down the edges of sizeGT and sizeLT.
        dir.writeFile("Documents/Invoices/report.pdf", "Total of this Invoice: 12" + std::string(1536 - 25, ' '));
        dir.writeFile("Documents/Invoices/REPORT.PDF", std::string(1537, 'x'));
        dir.writeFile("Documents/Invoices/report.pdf.zip", std::string(1535, 'x'));
        dir.writeFile("archive.tar.gz", "x");
        // A dotfile whose content holds INVOICE in capitals, for the case-insensitive content
        // cases.
        dir.writeFile(".zshrc", "export INVOICE=1");
        dir.writeFile("notes", "");
        dir.writeFile("Cafe\xCC\x81.txt", "");  // "Café" with a combining accent
        // A symlink whose name ends in .pdf. It is never matched, not even by extension or by the
        // empty rule, which shows the walk yields only regular files.
        ASSERT_EQ(::symlink("notes", (dir / "link.pdf").c_str()), 0);
        tree = DiskScanner().scan(dir.path());
    }

    // Runs a one-condition rule over the whole tree and returns the matching names sorted.
    std::vector<std::string> matching(TagConditionType type, const std::string& value) {
        return namesOf(TagEngine::matches(ruleOf({TagCondition::make(type, value)}), tree->root()));
    }

    TempDir dir;
    std::shared_ptr<ScanTree> tree;
};

using Names = std::vector<std::string>;
// Kept in byte order ('.' < 'C' < 'R' < lower case) so it compares equal to namesOf's sorted
// output. It lists the regular files only, with no folders and no link.
const Names kAll = {".zshrc", "Cafe\xCC\x81.txt", "REPORT.PDF", "archive.tar.gz", "notes", "report.pdf", "report.pdf.zip"};
const Names kInvoices = {"REPORT.PDF", "report.pdf", "report.pdf.zip"};

}  // namespace

TEST_F(TagEngineFiles, EveryConditionType) {
    using T = TagConditionType;
    struct Case {
        T type;
        std::string value;
        Names expected;
    };
    // An empty value matches nothing for contains, extension, folder and content, yet everything
    // for startsWith and endsWith. Values are trimmed and compared without regard to case.
    // 99999999999 TB exceeds the int64 byte range and, like "ten", matches nothing. " -1" matches
    // every file, including the empty ones.
    const Case cases[] = {
        {T::filenameContains, "", {}},
        {T::filenameContains, "  REPORT\t", kInvoices},
        {T::filenameContains, "café", {"Cafe\xCC\x81.txt"}},
        {T::filenameContains, "CAFÉ", {"Cafe\xCC\x81.txt"}},
        {T::filenameContains, "cafe.", {}},  // the accent is not ignored
        {T::filenameStartsWith, "", kAll},
        {T::filenameStartsWith, "REP", kInvoices},
        {T::filenameEndsWith, "", kAll},
        {T::filenameEndsWith, ".PDF", {"REPORT.PDF", "report.pdf"}},
        {T::extensionIs, "", {}},
        {T::extensionIs, "..", {}},
        {T::extensionIs, " PDF ", {"REPORT.PDF", "report.pdf"}},
        {T::extensionIs, ".pdf", {"REPORT.PDF", "report.pdf"}},
        {T::extensionIs, "tar.gz", {}},
        {T::extensionIs, "gz", {"archive.tar.gz"}},
        {T::extensionIs, "zshrc", {}},  // a leading dot starts a name, not an extension
        {T::folderContains, "", {}},
        {T::folderContains, "voic", kInvoices},
        {T::folderContains, "documents/invoices", kInvoices},
        {T::folderContains, " DOCUMENTS/INVOICES ", kInvoices},
        {T::folderContains, "invoices/", {}},  // the folder's path has no trailing slash
        {T::sizeGT, "1.5 KB", {"REPORT.PDF"}},
        {T::sizeLT, "1.5 KB", {".zshrc", "Cafe\xCC\x81.txt", "archive.tar.gz", "notes", "report.pdf.zip"}},
        {T::sizeGT, "ten", {}},
        {T::sizeLT, "ten", {}},
        {T::sizeLT, "99999999999 TB", {}},
        {T::sizeGT, " -1", kAll},
        {T::contentContains, "", {}},
        {T::contentContains, "INVOICE", {".zshrc", "report.pdf"}},
        {T::contentContains, "invoice: 12", {"report.pdf"}},
    };
    // Each case is checked twice: once as a sorted walk over the whole tree, and once against
    // every file alone, where a file must match exactly when it is listed.
    for (const Case& c : cases) {
        // Labels any failure with the condition type's raw value and the quoted value.
        SCOPED_TRACE(std::string(c.type.rawValue()) + " \"" + c.value + "\"");
        EXPECT_EQ(matching(c.type, c.value), c.expected);
        // The single test agrees with the walk on every file.
        for (const std::string& name : kAll) {
            const FileNode* node = find(tree->root(), name);
            ASSERT_TRUE(node);
            const bool listed = std::find(c.expected.begin(), c.expected.end(), name) != c.expected.end();
            EXPECT_EQ(TagEngine::matchCondition(TagCondition::make(c.type, c.value), *node), listed) << name;
        }
    }
}

// The name test costs nothing while the content test reads the file, so contentReadCount shows
// whether evaluation stopped as soon as the outcome was settled. The cases mirror each other: any
// stops at the first pass, all stops at the first failure.
TEST_F(TagEngineFiles, AllOrAnyStopsOnceTheOutcomeIsKnown) {
    const FileNode& report = *find(tree->root(), "report.pdf");
    const TagCondition name = TagCondition::make(TagConditionType::filenameContains, "report");
    const TagCondition other = TagCondition::make(TagConditionType::filenameContains, "nothing");
    const TagCondition content = TagCondition::make(TagConditionType::contentContains, "invoice");
    struct Case {
        const char* what;
        TagRule rule;
        bool holds;
        uint64_t reads;
    };
    // A rule with no conditions holds even in any mode, and it reads nothing.
    const Case cases[] = {
        {"any: the first passes, the content is not read", ruleOf({name, content}, true), true, 0},
        {"all: the first fails, the content is not read", ruleOf({other, content}), false, 0},
        {"all: the first passes, the content decides", ruleOf({name, content}), true, 1},
        {"any: the first fails, the content decides", ruleOf({other, content}, true), true, 1},
        {"any: none passes", ruleOf({other, other}, true), false, 0},
        {"no conditions", ruleOf({}, true), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter accumulates across calls, so it is read before and after each case and only
        // the difference is compared.
        const uint64_t before = TagEngine::contentReadCount();
        EXPECT_EQ(TagEngine::matchesRule(report, c.rule), c.holds);
        EXPECT_EQ(TagEngine::contentReadCount() - before, c.reads);
    }
}

// An enabled rule with no conditions matches every regular file. Disabling it empties the result,
// and a null root yields nothing.
TEST_F(TagEngineFiles, DisabledRuleMatchesNothingAndEmptyRuleEveryRegularFile) {
    TagRule all = ruleOf({});
    EXPECT_EQ(namesOf(TagEngine::matches(all, tree->root())), kAll);  // no folder, no link
    all.isEnabled = false;
    EXPECT_TRUE(TagEngine::matches(all, tree->root()).empty());
    EXPECT_TRUE(TagEngine::matches(ruleOf({}), nullptr).empty());
}

// Builds the tree in memory, with no files on disk, because the empty rule never reads content.
// Expected order: c (100), then b (250), then the folder big, whose files come as a2 (200) before
// a1 (300).
TEST(TagEngine, WalkVisitsEachFolderFromItsSmallestChild) {
    auto tree = ScanTree::create();
    // Files are marked as regular files so that the empty rule accepts them; folders are not.
    auto node = [&](std::string_view name, int64_t bytes, bool folder) {
        FileNode::Init init;
        init.name = name;
        init.isDirectory = folder;
        init.isRegularFile = !folder;
        init.logicalSize = bytes;
        return init;
    };
    FileNode* root = tree->newRoot(node("root", 0, true), "/root");
    FileNode* big = tree->newNode(node("big", 0, true));
    root->addChild(big);
    big->addChild(tree->newNode(node("a1", 300, false)));
    big->addChild(tree->newNode(node("a2", 200, false)));
    root->addChild(tree->newNode(node("c", 100, false)));
    root->addChild(tree->newNode(node("b", 250, false)));
    // Called once every child has been added, before the walk runs.
    root->finalizeTree();
    EXPECT_EQ(namesOf(TagEngine::matches(ruleOf({}), root), false), (Names{"c", "b", "a2", "a1"}));
}

// The content test reads the first million bytes of a file and answers as its folded text does.
// An ASCII needle is looked for in the raw bytes as they are read, 64 KiB at a time, so each case
// is checked alone, in one run of a rule over all of them, and against folding the whole prefix.
TEST(TagEngine, ContentTestAnswersAsTheFoldedTextOfTheFirstMillionBytes) {
    // The read piece size, used to place needles right at a read boundary.
    constexpr size_t kPiece = 64 * 1024;
    // The content limit as a byte count, used to place needles just inside or just past the first
    // million bytes.
    constexpr size_t kLimit = size_t(TagEngine::kContentLimit);
    const std::string pad(kPiece, 'x');
    struct Case {
        const char* what;
        std::string content;
        std::string needle;
        bool found;
    };
    // The accent-after-a-boundary case fails because the combining mark composes with the final e,
    // so the folded text no longer ends in "needle". '[', '@' and ']' differ from '{', '`' and '}'
    // only by the 0x20 bit, just as the case of letters does, so they must not be folded together.
    // "ends at the limit" fills exactly kLimit bytes, while "crosses the limit" pushes the final e
    // one byte past it.
    const Case cases[] = {
        {"across a read boundary", pad.substr(0, kPiece - 3) + "NeEdLe" + pad, "needle", true},
        {"ends a read, the file ends there", pad.substr(0, kPiece - 6) + "needle", "needle", true},
        {"ends a read, an accent starts the next", pad.substr(0, kPiece - 6) + "needle\xCC\x81" + pad, "needle", false},
        {"ends a read, an accent then a plain match", pad.substr(0, kPiece - 6) + "needle\xCC\x81 needle", "needle", true},
        {"upper-case text, mixed-case needle", "TOTAL OF THIS INVOICE", "Invoice", true},
        {"the first and last letters, upper case", "the letters AZ and az", "az and az", true},
        {"signs beside the letters are not letters", "some signs [@] here", "{`}", false},
        {"the first and last letters fit, the middle does not", "nexdle NEEDLX needlf", "needle", false},
        {"straddles two eight-byte words", "1234567NeedLE tail", "needle", true},
        {"one letter, the last byte", "xxxxxxxxxxxxxQ", "q", true},
        {"signs and digits only", "total: 12-34/56 ", "34/5", true},
        {"after a letter beyond ASCII", "\xC3\xA9needle", "needle", true},
        {"UTF-8, a combining mark composes with the last letter", "Cafe\xCC\x81 au lait", "cafe", false},
        {"UTF-8, a combining mark after the match", "Cafe\xCC\x81 au lait", "caf", true},
        {"UTF-8, NFD text and an NFC needle", "Cafe\xCC\x81 au lait", "CAF\xC3\x89", true},
        {"a letter beyond ASCII folds to ASCII", "O\xE2\x84\xAA", "ok", true},  // KELVIN SIGN
        {"Latin-1 text, ASCII needle", "Caf\xE9 INVOICE", "invoice", true},
        {"Latin-1 text, accented needle", "Caf\xE9 INVOICE", "CAF\xC3\x89", true},
        {"Latin-1 text, not there", "Caf\xE9 INVOICE", "invoices", false},
        {"ends at the limit", std::string(kLimit - 6, 'x') + "needle", "needle", true},
        {"crosses the limit", std::string(kLimit - 5, 'x') + "needle", "needle", false},
        {"beyond the limit", std::string(kLimit, 'x') + "needle", "needle", false},
        // A two-byte character cut by the limit: not UTF-8 any more, so read as Latin-1.
        {"a character cut at the limit", "FindMe " + std::string(kLimit - 8, 'a') + "\xC3\xA9", "findme", true},
        {"UTF-8 text", "Der \xC3\x84rger", "\xC3\xA4rger", true},
        {"Latin-1 text", "Der \xC4rger", "\xC3\xA4rger", true},
        {"needle after the limit of text beyond ASCII", std::string(kLimit, 'x') + "\xC3\xA9needle", "needle", false},
        {"empty file", "", "needle", false},
    };
    TempDir dir;
    // Every case becomes its own file in one folder, so a single scan covers them all.
    for (size_t i = 0; i < std::size(cases); ++i) dir.writeFile("case" + std::to_string(i), cases[i].content);
    auto tree = DiskScanner().scan(dir.path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(i);
        const FileNode* file = find(tree->root(), name);
        ASSERT_TRUE(file);
        const TagCondition condition = TagCondition::make(TagConditionType::contentContains, c.needle);
        EXPECT_EQ(TagEngine::matchCondition(condition, *file), c.found);
        // The whole-tree rule must list this file exactly once when the needle is found, and not
        // at all otherwise.
        const Names all = namesOf(TagEngine::matches(ruleOf({condition}), tree->root()));
        EXPECT_EQ(std::count(all.begin(), all.end(), name), c.found ? 1 : 0);

        // Reference answer: fold the whole prefix at once, reading it as Latin-1 whenever it is
        // not valid UTF-8. This must agree with the piecewise read.
        const std::string prefix = c.content.substr(0, kLimit);
        EXPECT_EQ(TagText::foldedContains(prefix, !TagText::isUtf8(prefix), TagText::fold(c.needle)), c.found);
    }
}

// The content test runs on every core, a folder or a part of one at a time; the matches come
// back in walk order all the same.
TEST(TagEngine, ContentRuleKeepsWalkOrder) {
    TempDir dir;
    // In each folder, files with f divisible by 3 (0, 3, …, 699) hold the needle, which is 234 per
    // folder. With "top" that gives the 703 checked below.
    for (int folder = 0; folder < 3; ++folder)
        for (int f = 0; f < 700; ++f)
            dir.writeFile("d" + std::to_string(folder) + "/f" + std::to_string(f), f % 3 ? "plain" : "a NEEDLE here");
    dir.writeFile("top", "needle");
    auto tree = DiskScanner().scan(dir.path());
    const TagCondition needle = TagCondition::make(TagConditionType::contentContains, "needle");
    // The walk order, from a rule that reads nothing and matches every file.
    std::vector<const FileNode*> expected;
    // Builds the order one file at a time from the empty rule's walk, so the parallel rule run
    // must reproduce it exactly.
    for (const FileNode* node : TagEngine::matches(ruleOf({}), tree->root()))
        if (TagEngine::matchCondition(needle, *node)) expected.push_back(node);
    EXPECT_EQ(expected.size(), 3u * 234 + 1);
    EXPECT_EQ(TagEngine::matches(ruleOf({needle}), tree->root()), expected);
}

// After the scan, one file becomes a FIFO, one becomes a symlink and one is deleted. None of them
// may match, even though the link leads to a file that holds the needle.
TEST(TagEngine, ContentOfWhatTookTheFilesPlaceSinceTheScanIsNotRead) {
    TempDir dir;
    dir.writeFile("fifo", "needle");
    dir.writeFile("link", "needle");
    dir.writeFile("gone", "needle");
    dir.writeFile("elsewhere", "needle");
    auto tree = DiskScanner().scan(dir.path());
    const TagCondition needle = TagCondition::make(TagConditionType::contentContains, "needle");

    std::filesystem::remove(dir / "fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::remove(dir / "link");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    std::filesystem::remove(dir / "gone");

    for (const char* name : {"fifo", "link", "gone"}) {
        SCOPED_TRACE(name);
        // A pipe without a writer would block an ordinary open for ever; this one returns.
        EXPECT_FALSE(TagEngine::matchCondition(needle, *find(tree->root(), name)));
    }
    // The untouched file still matches, so the misses above are not caused by the needle or the
    // scan.
    EXPECT_TRUE(TagEngine::matchCondition(needle, *find(tree->root(), "elsewhere")));
}

// A folder on the way to a scanned file is swapped after the scan: for a link to a folder outside
// the scan, or for another folder holding a file of the same name; or the file itself is swapped
// for another of its name. No outside file's bytes may decide the scanned file's tag; a file left
// where it was still matches.
TEST(TagEngine, ContentIsReadOnlyFromTheFileTheScanListed) {
    struct Case {
        const char* what;
        // Rearranges the disk after the scan while the tree keeps its old nodes.
        std::function<void(const TempDir&)> swap;
    };
    const Case cases[] = {
        {"folder swapped for a link to outside the scan",
         [](const TempDir& dir) {
             ASSERT_EQ(::rename((dir / "scan/docs").c_str(), (dir / "docs.moved").c_str()), 0);
             ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "scan/docs").c_str()), 0);
         }},
        {"folder swapped for another folder",
         [](const TempDir& dir) {
             ASSERT_EQ(::rename((dir / "scan/docs").c_str(), (dir / "docs.moved").c_str()), 0);
             ASSERT_EQ(::rename((dir / "outside").c_str(), (dir / "scan/docs").c_str()), 0);
         }},
        {"file swapped for another file of the same name",
         [](const TempDir& dir) {
             ASSERT_EQ(::rename((dir / "scan/docs/report.txt").c_str(), (dir / "report.moved").c_str()), 0);
             ASSERT_EQ(::rename((dir / "outside/report.txt").c_str(), (dir / "scan/docs/report.txt").c_str()), 0);
         }},
    };
    const TagCondition needle = TagCondition::make(TagConditionType::contentContains, "needle");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.writeFile("scan/docs/report.txt", "nothing to see");
        dir.writeFile("scan/kept.txt", "a needle here");
        dir.writeFile("outside/report.txt", "the needle is outside");
        // Only "scan" is scanned, so "outside" never appears in the tree.
        auto tree = DiskScanner().scan(dir / "scan");
        const FileNode* docs = find(tree->root(), "docs");
        ASSERT_TRUE(docs);
        const FileNode* report = find(docs, "report.txt");
        ASSERT_TRUE(report);
        EXPECT_FALSE(TagEngine::matchCondition(needle, *report));
        c.swap(dir);

        // The path now leads to bytes that contain the needle, yet the listed file must still not
        // match.
        EXPECT_FALSE(TagEngine::matchCondition(needle, *report));
        TagRule rule = ruleOf({needle});
        // The file left in place still matches.
        EXPECT_EQ(namesOf(TagEngine::matches(rule, tree->root())), (Names{"kept.txt"}));
    }
}

TEST(TagEngine, UnreadableFileDoesNotMatch) {
    TempDir dir;
    dir.writeFile("secret", "needle");
    auto tree = DiskScanner().scan(dir.path());
    // Makes the file unreadable after the scan. When the helper cannot achieve that, the test is
    // skipped with the helper's reason instead of failing.
    kestrova::test::Unreadable secret(dir / "secret");
    if (!secret.effective()) GTEST_SKIP() << secret.reason();
    EXPECT_FALSE(TagEngine::matchCondition(TagCondition::make(TagConditionType::contentContains, "needle"),
                                           *find(tree->root(), "secret")));
}

// Large texts are folded a piece at a time: a needle across the cut between two pieces is found
// all the same, in UTF-8 and in Latin-1, and a needle the text lacks is not.
TEST(TagText, FoldedContainsAcrossPieces) {
    // The needle is folded once from UTF-8 and reused for the Latin-1 text, so Latin-1 bytes must
    // be compared as the characters they encode.
    const std::string needle = TagText::fold("\xC3\x84rger \xC3\xBC" "ber");  // "ärger über"
    for (bool latin1 : {false, true}) {
        const std::string filler = latin1 ? "\xE4  " : "\xC3\xA4  ";  // "ä" and two spaces
        const std::string word = latin1 ? "\xC4rger \xFC" "ber" : "\xC3\x84rger \xC3\xBC" "ber";
        // Moves the word's start from 65524 to 65540, across the 64 KiB cut. At each step it fills
        // to exactly "at" bytes, then pads to 200,000 bytes so the text spans several pieces.
        for (size_t at = 65536 - 12; at <= 65536 + 4; ++at) {
            SCOPED_TRACE(std::string(latin1 ? "Latin-1 " : "UTF-8 ") + std::to_string(at));
            std::string text;
            while (text.size() < at) text += filler;
            text.resize(at, ' ');
            text += word;
            while (text.size() < 200'000) text += filler;
            EXPECT_TRUE(TagText::foldedContains(text, latin1, needle));
            // One extra letter must turn a hit into a miss, so a partial match at a cut is never
            // taken for the whole.
            EXPECT_FALSE(TagText::foldedContains(text, latin1, needle + "x"));
        }
    }
}
