// Feeds arbitrary bytes (valid and broken UTF-8) to the query language and to the helper's
// argument list built from the parsed query. Checks that every token span lies inside the line,
// in order, and holds one word; that a rewritten line keeps its filter word last; and that the
// search helper accepts every argument list the searcher builds.
#include "finder/FindQuery.h"
#include "search/SearchQueryParser.h"
#include "search/SpotlightSearcher.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kestrova;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the home folder and the rewriting category; the rest is the line.
    const uint8_t pick = size > 0 ? data[0] : 0;
    const QString query = QString::fromUtf8(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                                            qsizetype(size > 0 ? size - 1 : 0));
    const std::string home = (pick & 1) ? "/home/u" : "";
    const double now = 1.7e12;

    const ParsedSearch parsed = SearchQueryParser::parse(query, home, now);
    qsizetype previousEnd = 0;
    for (const SearchToken& t : parsed.tokens) {
        check(t.range.start >= previousEnd && t.range.length > 0 && t.range.end() <= query.size());
        const QString word = query.mid(t.range.start, t.range.length);
        check(!word.front().isSpace() && !word.back().isSpace());
        previousEnd = t.range.end();
    }
    if (parsed.pending) check(!parsed.tokens.empty() && parsed.pending->range == parsed.tokens.back().range);

    static const char* const filters[] = {"pdf", ">10mb", "week", "dl", "report", "\"x\""};
    const QString filter = QString::fromLatin1(filters[(pick >> 1) % 6]);
    check(SearchQueryParser::replacingFilter(filter, query, home).endsWith(filter + QLatin1Char(' ')));
    const auto category = SearchTokenType((pick >> 4) % 7);
    const QString removed = SearchQueryParser::removing(category, query, home);
    if (!SearchQueryParser::filterCategory(category) || category == SearchTokenType::pendingKind ||
        category == SearchTokenType::pendingLocation)
        check(removed == query);
    else
        check(removed.endsWith(QLatin1Char(' ')));

    // What the searcher would ask the helper for this line.
    SearchFilters bounds;
    if (parsed.size) {
        bounds.minBytes = parsed.size->minBytes;
        bounds.maxBytes = parsed.size->maxBytes;
    }
    if (parsed.date) bounds.fromMs = parsed.date->fromMs;
    const std::string scope = parsed.locationPath.value_or("/");
    for (const QString& text : {parsed.termQuery(), query}) {
        const QStringList args = SpotlightSearcher::mdfindArgs(text, scope, parsed.kind, bounds, now);
        std::vector<std::string> argv;
        for (const QString& a : args) argv.push_back(QFile::encodeName(a).toStdString());
        check(FindQuery::fromArguments(argv, 0).has_value());
    }
    return 0;
}
