/*
 * Checks how SearchQueryParser splits one query line into filter tokens (kind, size, date,
 * location) and name terms, each with a range into the text, and how it offers a completion for a
 * partly typed kind or place word at the end of the line. Every parse runs on a fixed clock and
 * home folder, so date bounds and place paths come out as exact values. The tests also cover the
 * word-to-category lookups, the rewrites that swap in or drop a filter word, and many threads
 * building the lookup tables at once.
 */
#include "search/SearchQueryParser.h"
#include "search/QStringPrinter.h"
#include "search/QueryClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

using namespace kestrova;
using kestrova::test::kQueryDay;
using kestrova::test::kQueryNow;
using T = SearchTokenType;

namespace {

// Passes kQueryNow as the clock so that date words count back from a known moment; the home folder
// defaults to "/home/u" for place words.
ParsedSearch parse(const QString& q, const std::string& home = "/home/u") { return SearchQueryParser::parse(q, home, kQueryNow); }

// Token types in query order, so a whole token sequence can be compared in one expectation.
std::vector<T> types(const ParsedSearch& p) {
    std::vector<T> out;
    for (const auto& t : p.tokens) out.push_back(t.type);
    return out;
}

}  // namespace

// ">10mb" gives a lower bound of 10 * 1024 * 1024 = 10485760 bytes, no upper bound and a label
// with the unit upper-cased; "week" gives now minus seven days; only "report" is left as a term.
TEST(SearchQueryParser, FiltersAndTermsOfAMixedLine) {
    const ParsedSearch p = parse("photos >10mb week report");
    EXPECT_EQ(types(p), (std::vector<T>{T::kind, T::size, T::date, T::term}));
    EXPECT_EQ(p.kind, SearchFilterKind::image);
    ASSERT_TRUE(p.size);
    EXPECT_EQ(*p.size, (SearchSize{10485760, std::nullopt, ">10MB"}));
    ASSERT_TRUE(p.date);
    EXPECT_EQ(*p.date, (SearchDate{kQueryNow - 7 * kQueryDay, "This week"}));
    EXPECT_EQ(p.terms, QStringList{"report"});
    EXPECT_EQ(p.termQuery(), "report");
    EXPECT_FALSE(p.pending);
    EXPECT_FALSE(p.locationLabel);
}

TEST(SearchQueryParser, WordsOfOneLine) {
    struct Case {
        QString query;
        std::vector<T> types;
        QStringList terms;
        std::optional<SearchFilterKind> kind;
    };
    // The first kind word becomes the filter and any later one is a term. A quoted word is always
    // a term. A last word of two or more letters with no space after it that starts a table key
    // becomes pending.
    const Case cases[] = {
        {"IMAGE Report", {T::kind, T::term}, {"Report"}, SearchFilterKind::image},
        {"image video", {T::kind, T::term}, {"video"}, SearchFilterKind::image},  // the kind is taken
        {"\"image\"", {T::term}, {"image"}, std::nullopt},
        {"\"\"image\" \"\"", {T::term, T::term}, {"image"}, std::nullopt},  // quotes alone add no term
        {"-x --name", {T::term, T::term}, {"-x", "--name"}, std::nullopt},
        {"a\tb\u3000c\nd", {T::term, T::term, T::term, T::term}, {"a", "b", "c", "d"}, std::nullopt},
        {"docu", {T::pendingKind}, {"docu"}, std::nullopt},
        {"docu ", {T::term}, {"docu"}, std::nullopt},
        {"d", {T::term}, {"d"}, std::nullopt},                            // one letter: no completion
        {"image do", {T::kind, T::pendingLocation}, {"do"}, SearchFilterKind::image},  // kind taken
        {"\u00e9", {T::term}, {"\u00e9"}, std::nullopt},
        {"e\u0301", {T::term}, {"e\u0301"}, std::nullopt},  // one character of two code points: no completion
        // A prepended mark forms one cluster with the space after it; the space still ends the word.
        {"a\u0601  b", {T::term, T::term}, {"a\u0601", "b"}, std::nullopt},
        {"\u0600 image", {T::term, T::kind}, {"\u0600"}, SearchFilterKind::image},
        {"docu\u0605 ", {T::term}, {"docu\u0605"}, std::nullopt},  // ends in a space: no completion
    };
    // Every token's range must cut out a non-empty word with no whitespace at either end,
    // including words next to marks that join with a following space.
    for (const Case& c : cases) {
        const ParsedSearch p = parse(c.query);
        EXPECT_EQ(types(p), c.types) << c.query.toStdString();
        EXPECT_EQ(p.terms, c.terms) << c.query.toStdString();
        EXPECT_EQ(p.kind, c.kind) << c.query.toStdString();
        for (const SearchToken& t : p.tokens) {
            const QString word = c.query.mid(t.range.start, t.range.length);
            EXPECT_FALSE(word.isEmpty() || word.front().isSpace() || word.back().isSpace()) << c.query.toStdString();
        }
    }
}

// Each prefix completes to the first table key it starts, case-insensitively ("de" gives dev,
// "des" gives desktop). The range begins at 2, just after "x ", and spans the typed word.
TEST(SearchQueryParser, CompletionFollowsTableOrder) {
    const std::pair<QString, QString> cases[] = {
        {"im", "image"}, {"DOCU", "document"}, {"fo", "folder"}, {"ap", "app"}, {"dow", "downloads"}, {"de", "dev"}, {"des", "desktop"}};
    for (const auto& [word, completion] : cases) {
        const ParsedSearch p = parse("x " + word);
        ASSERT_TRUE(p.pending) << word.toStdString();
        EXPECT_EQ(p.pending->completion, completion);
        EXPECT_EQ(p.pending->range, (SearchTextRange{2, word.size()}));
    }
    EXPECT_EQ(SearchQueryParser::kindKeys().size(), 32);
    EXPECT_EQ(SearchQueryParser::locationKeys().size(), 7);
}

// Units step by 1024, so "<1.5gb" is 1.5 * 2^30 = 1610612736 bytes. A fraction of one byte rounds
// down to 0. Bounds at or past 2^63 are clamped to INT64_MAX, while a value just under it is kept
// as computed.
TEST(SearchQueryParser, SizeWords) {
    struct Case {
        QString word;
        std::optional<int64_t> minBytes, maxBytes;
        QString label;
    };
    const Case cases[] = {
        {"<1.5gb", std::nullopt, 1610612736, "<1.5GB"},
        {">0.5b", 0, std::nullopt, ">0.5B"},
        {">10B", 10, std::nullopt, ">10B"},
        {">1tb", 1099511627776, std::nullopt, ">1TB"},
        {">8388608tb", INT64_MAX, std::nullopt, ">8388608TB"},  // exactly 2^63 bytes
        {"<99999999999999999999999tb", std::nullopt, INT64_MAX, "<99999999999999999999999TB"},
        {">8388607.9999tb", 9223372036744824832, std::nullopt, ">8388607.9999TB"},
    };
    for (const Case& c : cases) {
        const ParsedSearch p = parse(c.word);
        ASSERT_TRUE(p.size) << c.word.toStdString();
        EXPECT_EQ(*p.size, (SearchSize{c.minBytes, c.maxBytes, c.label})) << c.word.toStdString();
    }
    // None of these is a size: a point with no digit after it, '=' as the operator, a space before
    // the unit, an unknown unit, a non-ASCII digit, or no operator at all.
    for (const char* notSize : {">1.mb", "=5mb", ">5 mb", ">5pb", ">\u0661mb", "5mb"}) {
        EXPECT_FALSE(parse(notSize).size) << notSize;
    }
    // Only the first size word is a filter; the second is a name word.
    const ParsedSearch two = parse(">1kb <2kb");
    EXPECT_EQ(two.size->minBytes, 1024);
    EXPECT_EQ(two.terms, QStringList{"<2kb"});
}

// today, yesterday, recent, month and year count back 1, 2, 7, 30 and 365 days; the label does not
// depend on the word's case.
TEST(SearchQueryParser, DateWordsCountBackFromTheGivenClock) {
    const std::tuple<QString, int, QString> cases[] = {{"today", 1, "Today"},     {"Yesterday", 2, "Since yesterday"},
                                                       {"recent", 7, "This week"}, {"month", 30, "This month"},
                                                       {"year", 365, "This year"}};
    for (const auto& [word, days, label] : cases) {
        const ParsedSearch p = parse(word);
        ASSERT_TRUE(p.date);
        EXPECT_EQ(*p.date, (SearchDate{kQueryNow - days * kQueryDay, label}));
    }
}

// A place path is the home folder joined with the place's folder. With an empty home the label is
// still set but there is no path, and the query stays searchable.
TEST(SearchQueryParser, PlaceWords) {
    struct Case {
        QString query;
        std::string home;
        QString label;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"home", "/Users/u", "Home", "/Users/u"},
        {"dl", "/Users/u", "Downloads", "/Users/u/Downloads"},
        {"Pictures", "/Users/u", "Pictures", "/Users/u/Pictures"},
        {"desktop", "", "Desktop", std::nullopt},
    };
    for (const Case& c : cases) {
        const ParsedSearch p = parse(c.query, c.home);
        EXPECT_EQ(p.locationLabel, c.label);
        EXPECT_EQ(p.locationPath, c.path);
        EXPECT_TRUE(p.searchable());
    }
}

// Blank or whitespace-only text is not searchable, and neither is a pair of empty quotes. Any
// filter or term makes a query searchable, and blank text yields no tokens at all.
TEST(SearchQueryParser, Searchable) {
    const std::pair<QString, bool> cases[] = {{"", false}, {"   ", false}, {" \t\n", false}, {"pdf", true},
                                              {">1kb", true}, {"week", true}, {"x", true},  {"\"\"", false}};
    for (const auto& [q, searchable] : cases) EXPECT_EQ(parse(q).searchable(), searchable) << q.toStdString();
    EXPECT_TRUE(parse("   ").tokens.empty());
}

TEST(SearchQueryParser, TokenRangesCutOutExactlyTheirWord) {
    // Words after characters of several code units: an emoji (a surrogate pair, and a
    // sequence joined by zero-width joiners), and a letter with a combining mark.
    const QString queries[] = {
        QString::fromUtf8("\xF0\x9F\x98\x80 pdf report"),
        QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB docs >1mb"),
        QString::fromUtf8("e\xCC\x81t\xC3\xA9 image week"),
        QString::fromUtf8("caf\xCC\x81 \"video\" dl"),
    };
    // Ranges are counted in UTF-16 units, so removing one token's range must leave exactly the
    // other words with an empty slot where it stood.
    for (const QString& q : queries) {
        const ParsedSearch p = parse(q);
        const QStringList words = q.split(' ');
        ASSERT_EQ(p.tokens.size(), size_t(words.size())) << q.toStdString();
        for (size_t i = 0; i < p.tokens.size(); ++i) {
            const auto r = p.tokens[i].range;
            EXPECT_EQ(q.mid(r.start, r.length), words[int(i)]) << q.toStdString();
            QString cut = q;
            cut.remove(r.start, r.length);
            QStringList rest = words;
            rest[int(i)] = "";
            EXPECT_EQ(cut, rest.join(' '));
        }
    }
}

// aliasCategory maps a bare word to the type of filter it would be; quoted words, plain words and
// empty text map to none. filterCategory maps each pending type to its finished type, and a term
// to none.
TEST(SearchQueryParser, Categories) {
    const std::pair<QString, std::optional<T>> words[] = {
        {">5KB", T::size}, {"Today", T::date}, {"zip", T::kind}, {"dl", T::location}, {"\"zip\"", std::nullopt},
        {"report", std::nullopt}, {"", std::nullopt}};
    for (const auto& [word, category] : words) EXPECT_EQ(SearchQueryParser::aliasCategory(word), category) << word.toStdString();
    const std::pair<T, std::optional<T>> types[] = {{T::kind, T::kind},         {T::pendingKind, T::kind},
                                                     {T::location, T::location}, {T::pendingLocation, T::location},
                                                     {T::size, T::size},         {T::date, T::date},
                                                     {T::term, std::nullopt}};
    for (const auto& [type, category] : types) EXPECT_EQ(SearchQueryParser::filterCategory(type), category);
}

// Words of the new filter's category are dropped, along with the whitespace around them and at the
// ends. The new filter is appended with one trailing space, as in "  a  " becoming "a report ".
TEST(SearchQueryParser, ReplacingFilter) {
    const std::tuple<QString, QString, QString> cases[] = {
        {"video", "image report docs", "report video "},
        {"report", "  a  ", "a report "},
        {"report", "", "report "},
        {"pdf", "pdf", "pdf "},
        {">1gb", "x  <5mb\ty >2kb", "x \ty >1gb "},  // both size words go; a tab inside a piece stays
        {"week", "\"today\" today", "\"today\" week "},
        {"dl", "home  desktop photos", "photos dl "},
        {"pdf", QString::fromUtf8("\xF0\x9F\x98\x80 image e\xCC\x81 zip"), QString::fromUtf8("\xF0\x9F\x98\x80 e\xCC\x81 pdf ")},
    };
    for (const auto& [filter, query, expected] : cases)
        EXPECT_EQ(SearchQueryParser::replacingFilter(filter, query, "/home/u"), expected) << query.toStdString();
}

// Removing a category drops its words and ends the text with a space, even when no such word was
// present ("report" becomes "report "). A term or a pending kind leaves the query exactly as it
// was.
TEST(SearchQueryParser, Removing) {
    const std::tuple<T, QString, QString> cases[] = {
        {T::kind, "image docs report", "docs report "},
        {T::kind, "image", " "},
        {T::term, "image  x", "image  x"},
        {T::pendingKind, "docu", "docu"},
        {T::size, "a >1kb <1kb", "a <1kb "},
        {T::location, "x\u00e9 \u00e9 home", "x\u00e9 \u00e9 "},
        {T::date, "report", "report "},
    };
    for (const auto& [category, query, expected] : cases)
        EXPECT_EQ(SearchQueryParser::removing(category, query, "/home/u"), expected) << query.toStdString();
}

// Each thread parses with clock 0; "photos" must resolve to the image kind in every thread, which
// holds only if each caller sees fully built tables.
TEST(SearchQueryParser, TablesBuildOnceFromManyThreads) {
    // Many first callers at once: each must see complete tables (run under the sanitizers in CI).
    std::vector<std::thread> threads;
    std::vector<std::optional<SearchFilterKind>> kinds(16);
    for (size_t i = 0; i < kinds.size(); ++i)
        threads.emplace_back([&kinds, i] { kinds[i] = SearchQueryParser::parse("photos pictures", "/h", 0).kind; });
    for (auto& t : threads) t.join();
    for (const auto& k : kinds) EXPECT_EQ(k, SearchFilterKind::image);
}
