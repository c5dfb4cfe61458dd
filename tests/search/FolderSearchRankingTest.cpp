// The folder search's ranking over small in-memory trees: scores, filters, the cap of 300 with
// its tie order, and the parts of a name a query emphasises.
#include "search/FolderSearchRanking.h"
#include "state/ScanOutcome.h"
#include "state/foldersearch/FolderSearchNames.h"
#include "visualisations/layout/TestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrova;
using Ranking = FolderSearchRanking;

namespace {

constexpr int64_t kMiB = 1'048'576;
// A fixed "now" in epoch seconds, so the age windows and their edges give the same results on
// every run; kRankingDay is the length of a day in seconds.
constexpr int64_t kRankingNow = 1'781'524'800;
constexpr int64_t kRankingDay = 86'400;

// Keeps only the node names, in the order the ranking returned them, so expectations can be plain
// string lists.
std::vector<std::string> namesOf(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (const FileNode* n : nodes) out.emplace_back(n->name());
    return out;
}

// Builds a tree case by case and then ranks it the way the screen does: finish the tree, index it,
// fold its names and rank at kRankingNow.
struct Ranked {
    test::TestTree tree;
    std::vector<std::string> run(Ranking::Request request) {
        // finish() must run before the index and the folded names are built, because both read the
        // finished tree and its ids.
        FileNode* root = tree.finish();
        const auto index = ScanOutcome::indexOf(*tree.tree());
        return namesOf(Ranking::ranked(index, FolderSearchNames::build(root), request, kRankingNow));
    }
};

// Scores one node without a full ranking. The tokens and the name are folded first. The raw query
// is passed as well as the folded one, because the exact-name bonus compares the untrimmed,
// case-sensitive text.
std::optional<int64_t> scoreOf(const FileNode& node, const QString& query) {
    std::vector<std::string> tokens;
    for (const QString& t : Ranking::tokens(query)) tokens.push_back(FolderSearchNames::fold(t));
    return Ranking::score(node, FolderSearchNames::fold(node.name()), tokens, query, FolderSearchNames::fold(query));
}

}  // namespace

// The expected scores add up as these cases show. A match at a word start gives 400 and one inside
// a word gives 200. An equal folded name adds 200, and the same untrimmed, same-case name adds 500
// more. A folder adds 5, and each whole MiB adds 1, up to 12. For example, "report" against a 20
// MiB folder named "report" gives 400 + 200 + 500 + 5 + 12 = 1117. "Report.pdf" at 3.5 MiB gives
// 400 + 3 = 403.
TEST(FolderSearchRankingTest, ScoresByWordPlaceExactNameFolderAndSize) {
    struct Case {
        const char* query;
        const char* name;
        bool folder;
        int64_t bytes;
        std::optional<int64_t> score;
    };
    const Case cases[] = {
        {"report", "Report.pdf", false, 3 * kMiB + kMiB / 2, 403},
        {"report", "report", true, 20 * kMiB, 1117},
        {"report", "annual-report.txt", false, 100 * 1024, 400},
        {"report", "myreport.txt", false, 100 * 1024, 200},
        {"q3 report", "Q3 report.pdf", false, 2 * kMiB, 802},
        // Word starts after "-", "_", "." and a blank; inside a word a match counts less.
        {"port", "Report", false, 0, 200},
        {"port", "re-port", false, 0, 400},
        {"port", "re_port", false, 0, 400},
        {"port", "re.port", false, 0, 400},
        {"port", "re port", false, 0, 400},
        {"port", "re\xC2\xA0port", false, 0, 400},
        // Only the first occurrence is judged.
        {"report", "xreport report", false, 0, 200},
        // The extra 500 needs the untrimmed query, case and all.
        {"Photos", "Photos", true, 0, 1105},
        {"photos", "Photos", true, 0, 605},
        {"Photos ", "Photos", true, 0, 605},
        // Every word must occur; a repeated word counts twice.
        {"tax 2023", "tax-2022.pdf", false, 0, std::nullopt},
        {"tax tax", "tax.pdf", false, 0, 800},
        // Size points stop at 12.
        {"a", "a.bin", false, 13 * kMiB, 412},
        {"a", "a.bin", false, 5 * 1024 * kMiB, 412},
        // Names are folded beyond ASCII.
        {"ärger", "ÄRGER.txt", false, 0, 400},
        {"ÄRGER.txt", "ÄRGER.txt", false, 0, 1100},
        {"ärger.txt", "ÄRGER.txt", false, 0, 600},
    };
    // Each case gets a fresh tree, so no node, id or size carries over from one case to the next.
    for (const Case& c : cases) {
        test::TestTree tree;
        FileNode* node = c.folder ? tree.dir(tree.root(), c.name) : tree.file(tree.root(), c.name, c.bytes);
        // A folder's size comes from its subtree, so its bytes are given to a child named
        // "payload" rather than to the folder itself.
        if (c.folder && c.bytes) tree.file(node, "payload", c.bytes);
        tree.finish();
        EXPECT_EQ(scoreOf(*node, QString::fromUtf8(c.query)), c.score) << c.query << " in " << c.name;
    }
}

TEST(FolderSearchRankingTest, QueryOfBlanksKeepsEveryCandidateInIdOrderUpTo300) {
    Ranked r;
    // The sizes grow with i, so a result list in size order would put the last files first; the
    // expected order below rules that out.
    for (int i = 0; i < 350; ++i) r.tree.file(r.tree.root(), "f" + std::to_string(i), i * kMiB);
    // A query of blanks with no filters: the fields after the query are the kind, category, size
    // and age filters, all unset.
    const auto names = r.run({QStringLiteral(" \t "), {}, {}, {}, {}});
    ASSERT_EQ(names.size(), 300u);
    // The root, named "/scan", is a candidate too and takes the first place. With 351 candidates
    // cut to 300, the last kept file is therefore f298, not f299.
    EXPECT_EQ(names[0], "/scan");
    EXPECT_EQ(names[1], "f0");
    EXPECT_EQ(names[299], "f298");
}

TEST(FolderSearchRankingTest, BestMatchesAmongMoreThan900AreFoundWhereverTheyAre) {
    Ranked r;
    // There are 1000 inside-word matches (200 each) before the exact match, so a cut taken before
    // scoring would lose it.
    for (int i = 0; i < 1000; ++i) r.tree.file(r.tree.root(), "xreport" + std::to_string(i), 0);
    // "report" is added last and so has the highest id. It still ranks first, since its score of
    // 400 + 200 + 500 beats every 200.
    r.tree.file(r.tree.root(), "report", 0);
    const auto names = r.run({QStringLiteral("report"), {}, {}, {}, {}});
    ASSERT_EQ(names.size(), 300u);
    EXPECT_EQ(names[0], "report");
    // Equal scores follow ascending id.
    EXPECT_EQ(names[1], "xreport0");
    EXPECT_EQ(names[299], "xreport298");
}

// Each case rebuilds the same tree and checks which names one filter lets through. Query "x"
// matches every node but the root.
TEST(FolderSearchRankingTest, KindSizeCategoryAndAgeFiltersPickTheirCandidates) {
    using Kind = Ranking::KindFilter;
    using Bytes = Ranking::ByteFilter;
    using Age = Ranking::AgeFilter;
    struct Case {
        Ranking::Request request;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{QStringLiteral("x"), Kind::files, {}, {}, {}}, {"x-exact.bin", "x-under.bin", "x-month", "x-year", "x-old", "x-undated"}},
        {{QStringLiteral("x"), Kind::folders, {}, {}, {}}, {"x-folder", "x-backup.zip"}},
        // mb1 is inclusive; a folder passes by its subtree's total.
        {{QStringLiteral("x"), {}, {}, Bytes::mb1, {}}, {"x-folder", "x-exact.bin"}},
        // A category applies to folders by their names.
        {{QStringLiteral("x"), {}, FileTypeCategory::archive, {}, {}}, {"x-backup.zip"}},
        // Undated nodes fall under every age window; the recent windows include their edge.
        {{QStringLiteral("x"), {}, {}, {}, Age::lastMonth}, {"x-month"}},
        {{QStringLiteral("x"), {}, {}, {}, Age::lastYear}, {"x-month", "x-year"}},
        {{QStringLiteral("x"), {}, {}, {}, Age::overYear}, {"x-old"}},
    };
    for (const Case& c : cases) {
        Ranked r;
        FileNode* root = r.tree.root();
        FileNode* folder = r.tree.dir(root, "x-folder");
        r.tree.file(folder, "payload", 2 * kMiB);
        r.tree.dir(root, "x-backup.zip");
        // The link matches "x" but appears in none of the expected lists, not even under the
        // folders filter.
        r.tree.link(root, "x-link-to-folder");
        // Exactly 1 MiB, to show that the mb1 filter takes equality; x-under.bin, one byte less,
        // fails it.
        r.tree.file(root, "x-exact.bin", kMiB);
        r.tree.file(root, "x-under.bin", kMiB - 1);
        // The modification times sit exactly 30 and 365 days before now, and x-old one second
        // further back. This puts the edges of lastMonth, lastYear and overYear under test.
        r.tree.datedFile(root, "x-month", 0, kRankingNow - 30 * kRankingDay);
        r.tree.datedFile(root, "x-year", 0, kRankingNow - 365 * kRankingDay);
        r.tree.datedFile(root, "x-old", 0, kRankingNow - 365 * kRankingDay - 1);
        r.tree.file(root, "x-undated", 0);
        auto names = r.run(c.request);
        // Scores differ by size and kind; compare as sets in id order.
        std::sort(names.begin(), names.end());
        // Both sides are sorted, because score order depends on size and kind and is not what this
        // test checks.
        auto expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.request.kind.id().toStdString() << " " << c.request.minBytes.id().toStdString()
                                   << " " << c.request.age.id().toStdString();
    }
}

// Ranges are [start, end) character offsets into the name. Matching ignores case: "A" in "Anagram"
// is marked for "a". Overlapping ranges are merged: "rep" at 7–10 lies inside "report" at 7–13, so
// only one range remains. In "aaa" with "aa" the search goes on after a match ends, so the result
// is 0–2 and not 0–3. Adjacent matches one character apart, as in "Banana", stay separate.
TEST(FolderSearchRankingTest, HighlightsEveryOccurrenceMerged) {
    using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;
    struct Case {
        const char* name;
        const char* query;
        Ranges expected;
    };
    const Case cases[] = {
        {"annual report", "report rep", {{7, 13}}},
        {"Banana Anagram", "a", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {12, 13}}},
        {"aaa", "aa", {{0, 2}}},
        {"Report.pdf", "  ", {}},
        {"Report.pdf", "zip", {}},
        {"Q3 report", "q3 REPORT", {{0, 2}, {3, 9}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ranking::highlights(QString::fromUtf8(c.name), QString::fromUtf8(c.query)), c.expected) << c.name;
}

TEST(FolderSearchRankingTest, TokensAndFilterVocabularies) {
    // The query is split on any whitespace, including a no-break space, and every token is
    // lowercased.
    EXPECT_EQ(Ranking::tokens(QStringLiteral("  Tax\t2023\n\u00A0Q3  ")), (QStringList{"tax", "2023", "q3"}));
    EXPECT_TRUE(Ranking::tokens(QStringLiteral(" \t ")).isEmpty());

    // Every filter value survives a round trip through its raw id.
    for (auto k : Ranking::KindFilter::allCases()) EXPECT_EQ(Ranking::KindFilter::fromRawValue(k.id()), k);
    for (auto b : Ranking::ByteFilter::allCases()) EXPECT_EQ(Ranking::ByteFilter::fromRawValue(b.id()), b);
    for (auto a : Ranking::AgeFilter::allCases()) EXPECT_EQ(Ranking::AgeFilter::fromRawValue(a.id()), a);
    // fromRawValue is case-sensitive, so a raw id that differs only in case is rejected.
    EXPECT_FALSE(Ranking::KindFilter::fromRawValue(QStringLiteral("Files")));
    EXPECT_FALSE(Ranking::AgeFilter::fromRawValue(QStringLiteral("lastmonth")));
    EXPECT_EQ(Ranking::ByteFilter(Ranking::ByteFilter::gb1).bytes(), 1024 * kMiB);
    EXPECT_EQ(Ranking::ByteFilter(Ranking::ByteFilter::mb100).title(), QStringLiteral("> 100 MB"));
    EXPECT_EQ(Ranking::AgeFilter(Ranking::AgeFilter::overYear).title(), QStringLiteral("Unchanged > 1 year"));
}

// The folded names form a table indexed by node id and built once for the whole tree.
TEST(FolderSearchRankingTest, FoldedNamesMatchTheFoldedWords) {
    test::TestTree tree;
    // A byte that is not valid UTF-8 in the middle of a name; the readable part must still fold to
    // lowercase.
    const std::string invalid = "bad\xFF" "Name";
    FileNode* a = tree.file(tree.root(), "MiXeD.TXT", 0);
    FileNode* b = tree.file(tree.root(), "ÉTÉ.md", 0);
    FileNode* c = tree.file(tree.root(), invalid, 0);
    FileNode* d = tree.file(tree.root(), "already_folded.é", 0);
    const auto names = FolderSearchNames::build(tree.finish());
    EXPECT_EQ(names.name(*a), "mixed.txt");
    EXPECT_EQ(names.name(*b), FolderSearchNames::fold(QStringLiteral("été.md")));
    EXPECT_NE(names.name(*c).find("name"), std::string_view::npos);
    // A name that folds to itself is read from its node, not copied.
    EXPECT_EQ(names.name(*d), "already_folded.é");
    // Both views point at the same bytes, which shows that no copy was stored for a name that
    // folds to itself.
    EXPECT_EQ(names.name(*d).data(), d->name().data());
    // A node of a bigger tree, past the table's ids.
    test::TestTree other;
    // The other tree holds its root, eight files and then "far", so far's id is past the ids of
    // the four-node tree the table was built for.
    for (int i = 0; i < 8; ++i) other.file(other.root(), "f" + std::to_string(i), 0);
    FileNode* far = other.file(other.root(), "far", 0);
    other.finish();
    EXPECT_EQ(names.name(*far), "");
}
