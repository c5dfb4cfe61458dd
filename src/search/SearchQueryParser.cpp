/*
 * Parses a search line into tokens, name words and at most one filter of each category, and
 * rewrites the line when a filter is chosen or removed. splitWords cuts the line at whitespace and
 * counts graphemes. parse then tests each word against the size pattern and the date, kind and
 * place tables, in that order, and takes only the first word of each category. It offers a
 * completion for an unfinished last word and leaves every other word as a name word.
 * replacingFilter and removing parse the line again and cut token spans out of that same string,
 * so the ranges always index the text they came from. The tables are function-local statics, built
 * on their first call.
 */
#include "search/SearchQueryParser.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

namespace kestrova {

namespace {

// One word of the line: its span and how many user-perceived characters it holds.
struct Word {
    SearchTextRange range;
    int characters = 0;
};

// A high surrogate followed by a low one is read as one code point before the test. A lone
// surrogate is tested as its own unit.
bool isWhitespaceAt(const QString& text, qsizetype pos) {
    char32_t c = text.at(pos).unicode();
    if (QChar::isHighSurrogate(c) && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        c = QChar::surrogateToUcs4(text.at(pos), text.at(pos + 1));
    return QChar::isSpace(c);
}

// The number of code units of the code point at `pos` (2 for a surrogate pair).
qsizetype codePointLength(const QString& text, qsizetype pos) {
    return QChar::isHighSurrogate(text.at(pos).unicode()) && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate() ? 2 : 1;
}

// Maximal runs of code points that are not whitespace, each counted in user-perceived characters.
// The line is cut at whitespace first and only then into grapheme clusters: a cluster may begin
// with a prepended mark (U+0600 and its kin) and take the following space in with it, and that
// space must still end the word. Sets `trailingSpace` when the last code point is whitespace.
std::vector<Word> splitWords(const QString& query, bool& trailingSpace) {
    std::vector<Word> words;
    // Cleared up front so that an empty line reports no trailing space.
    trailingSpace = false;
    qsizetype pos = 0;
    while (pos < query.size()) {
        if (isWhitespaceAt(query, pos)) {
            // Each whitespace code point sets the flag and each word start clears it, so after the
            // loop the flag reflects only the last code point.
            trailingSpace = true;
            pos += codePointLength(query, pos);
            continue;
        }
        trailingSpace = false;
        const qsizetype start = pos;
        while (pos < query.size() && !isWhitespaceAt(query, pos)) pos += codePointLength(query, pos);
        // The range is in UTF-16 code units, the unit QString::mid and the token ranges use.
        Word word{{start, pos - start}, 0};
        const QString text = query.mid(start, pos - start);
        // The finder sees only the word, so no cluster can reach into the whitespace around it.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        while (finder.toNextBoundary() != -1) ++word.characters;
        words.push_back(word);
    }
    return words;
}

template <typename Table>
auto lookup(const Table& table, const QString& key) -> decltype(&table.front().second) {
    for (const auto& entry : table)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// The text left after cutting out the given spans (in order, not overlapping).
QString cutOut(const QString& query, const std::vector<SearchTextRange>& spans) {
    QString kept;
    qsizetype at = 0;
    for (const auto& r : spans) {
        // Keeps the text between the previous span's end and this span's start, spaces included.
        // Cutting "pdf" out of "a pdf b" leaves "a  b" with two spaces.
        kept += query.mid(at, r.start - at);
        at = r.end();
    }
    kept += query.mid(at);
    return kept;
}

// Pieces between single spaces, empty ones dropped, joined with one space.
QString collapseSpaces(const QString& text) {
    // Only U+0020 separates the pieces here, so tabs or other whitespace inside the text stay as
    // they are.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// The category a token counts for when rewriting: a term that would have been a filter had its
// category not been taken counts as that category.
std::optional<SearchTokenType> tokenCategory(const QString& query, const SearchToken& token) {
    // A term's own text is checked against the tables. A quoted term such as "pdf" in quotes still
    // carries its quotes in the range, so it matches no table and counts for no category.
    if (token.type == SearchTokenType::term)
        return SearchQueryParser::aliasCategory(query.mid(token.range.start, token.range.length));
    return SearchQueryParser::filterCategory(token.type);
}

// Byte count of a size word: number × unit, truncated, clamped to the signed 64-bit range.
int64_t sizeBytes(const QString& number, const QString& unit) {
    bool ok = false;
    // The number comes from the regex digits, so it always parses. The fallback to 0 only guards
    // the call.
    double value = number.toDouble(&ok);  // locale-free
    if (!ok) value = 0;
    int64_t multiplier = 1;
    for (const auto& [name, m] : SearchQueryParser::sizeUnits())
        if (name == unit) multiplier = m;
    const double product = value * double(multiplier);
    // Converting a double at or above 2^63 to int64_t is undefined, so such products are clamped
    // first. For example, 9000000tb is about 9.9e18, which gives INT64_MAX.
    if (!(product < 9223372036854775808.0)) return INT64_MAX;  // 2^63 and beyond
    return int64_t(product);
}

}  // namespace

const QRegularExpression& SearchQueryParser::sizeRegex() {
    // Group 1 is the sign, group 2 the number, group 3 the unit. parse matches the lower-cased
    // word, so the unit capture is always lower case there.
    static const QRegularExpression re(QStringLiteral("^([<>])([0-9]+(?:\\.[0-9]+)?)(b|kb|mb|gb|tb)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const std::vector<std::pair<QString, int64_t>>& SearchQueryParser::sizeUnits() {
    // Binary multiples: each unit is 1024 times the one before it.
    static const std::vector<std::pair<QString, int64_t>> units = {
        {"b", 1}, {"kb", 1024}, {"mb", 1048576}, {"gb", 1073741824}, {"tb", 1099511627776}};
    return units;
}

const std::vector<std::pair<QString, SearchQueryParser::DateAlias>>& SearchQueryParser::dateAliases() {
    static const std::vector<std::pair<QString, DateAlias>> table = {
        {"today", {1, "Today"}},    {"yesterday", {2, "Since yesterday"}}, {"week", {7, "This week"}},
        {"recent", {7, "This week"}}, {"month", {30, "This month"}},        {"year", {365, "This year"}}};
    return table;
}

const std::vector<std::pair<QString, SearchFilterKind>>& SearchQueryParser::kindAliases() {
    using K = SearchFilterKind;
    static const std::vector<std::pair<QString, SearchFilterKind>> table = {
        {"folder", K::folder},     {"folders", K::folder},         {"dir", K::folder},
        {"image", K::image},       {"images", K::image},           {"img", K::image},
        {"photo", K::image},       {"photos", K::image},           {"picture", K::image},
        {"video", K::video},       {"videos", K::video},           {"movie", K::video},
        {"movies", K::video},      {"audio", K::audio},            {"music", K::audio},
        {"song", K::audio},        {"songs", K::audio},            {"doc", K::document},
        {"docs", K::document},     {"document", K::document},      {"pdf", K::pdf},
        {"pdfs", K::pdf},          {"app", K::application},        {"apps", K::application},
        {"application", K::application}, {"applications", K::application}, {"archive", K::archive},
        {"archives", K::archive},  {"zip", K::archive},            {"zips", K::archive},
        {"code", K::developer},    {"dev", K::developer}};
    return table;
}

const std::vector<std::pair<QString, SearchQueryParser::LocationAlias>>& SearchQueryParser::locationAliases() {
    static const std::vector<std::pair<QString, LocationAlias>> table = {
        {"desktop", {"Desktop", "Desktop"}},       {"downloads", {"Downloads", "Downloads"}},
        {"download", {"Downloads", "Downloads"}},  {"dl", {"Downloads", "Downloads"}},
        {"documents", {"Documents", "Documents"}}, {"home", {"Home", ""}},
        {"pictures", {"Pictures", "Pictures"}}};
    return table;
}

const QStringList& SearchQueryParser::kindKeys() {
    // Built once from the alias table, so the completion order follows the table.
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& entry : kindAliases()) k << entry.first;
        return k;
    }();
    return keys;
}

const QStringList& SearchQueryParser::locationKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& entry : locationAliases()) k << entry.first;
        return k;
    }();
    return keys;
}

ParsedSearch SearchQueryParser::parse(const QString& query, const std::string& homePath) {
    return parse(query, homePath, double(QDateTime::currentMSecsSinceEpoch()));
}

ParsedSearch SearchQueryParser::parse(const QString& query, const std::string& homePath, double nowMs) {
    ParsedSearch out;
    bool trailingSpace = false;
    // The rest of parse relies on the words coming in line order, one token pushed per word.
    const std::vector<Word> words = splitWords(query, trailingSpace);
    const LocationAlias* location = nullptr;
    const QLatin1Char quote('"');

    for (size_t i = 0; i < words.size(); ++i) {
        const SearchTextRange range = words[i].range;
        const bool isLast = i + 1 == words.size();
        const QString word = query.mid(range.start, range.length);
        // Only quotes at the two ends are stripped. A quote inside the word stays.
        qsizetype from = 0, to = word.size();
        while (from < to && word.at(from) == quote) ++from;
        while (to > from && word.at(to - 1) == quote) --to;
        const QString stripped = word.mid(from, to - from);
        auto addToken = [&](SearchTokenType type) { out.tokens.push_back({range, type}); };

        // A quote at either end makes a term, even for a filter word: "pdf" in quotes searches for
        // the name pdf. A word made only of quotes still gets a token but adds no name word.
        if (stripped.size() != word.size()) {  // quoted: always a name word
            addToken(SearchTokenType::term);
            if (!stripped.isEmpty()) out.terms << stripped;
            continue;
        }
        // Matching uses the lower-cased text, while name words keep the case as typed.
        const QString lower = stripped.toLower();

        // Once a size is set, a later size word falls through to the other tables and usually ends
        // up as a term.
        if (!out.size) {
            const QRegularExpressionMatch m = sizeRegex().match(lower);
            if (m.hasMatch()) {
                const QString sign = m.captured(1), number = m.captured(2), unit = m.captured(3);
                SearchSize size;
                const int64_t bytes = sizeBytes(number, unit);
                (sign == QLatin1String(">") ? size.minBytes : size.maxBytes) = bytes;
                // The label keeps the number as typed and upper-cases the unit: ">1.5kb" gives
                // ">1.5KB".
                size.label = sign + number + unit.toUpper();
                out.size = size;
                addToken(SearchTokenType::size);
                continue;
            }
        }
        if (!out.date) {
            if (const DateAlias* d = lookup(dateAliases(), lower)) {
                // fromMs is nowMs minus the period. "week" at time N gives N − 604800000.
                out.date = SearchDate{nowMs - d->days * dayMs, d->label};
                addToken(SearchTokenType::date);
                continue;
            }
        }
        if (!out.kind) {
            if (const SearchFilterKind* k = lookup(kindAliases(), lower)) {
                out.kind = *k;
                addToken(SearchTokenType::kind);
                continue;
            }
        }
        if (!location) {
            if (const LocationAlias* l = lookup(locationAliases(), lower)) {
                // Only the table entry is held here. The label and folder are resolved after the
                // loop, once homePath is known to be usable.
                location = l;
                addToken(SearchTokenType::location);
                continue;
            }
        }
        // A completion is offered only for the last word, only while it is still being typed (no
        // trailing space) and only when it has at least two graphemes, so a single "p" stays a
        // plain term.
        if (isLast && !trailingSpace && words[i].characters > 1) {
            auto complete = [&](const QStringList& keys, SearchTokenType type) {
                for (const QString& key : keys) {
                    // A full match of a free category was already taken above, so this only
                    // catches prefixes, or full words of a category already taken. Kinds are tried
                    // before places, so "pi" completes to "picture", not "pictures".
                    if (key.startsWith(lower)) {
                        out.pending = SearchPending{range, key};
                        addToken(type);
                        // The unfinished word is still searched as a name word while its
                        // completion is offered.
                        out.terms << stripped;
                        return true;
                    }
                }
                return false;
            };
            if (!out.kind && complete(kindKeys(), SearchTokenType::pendingKind)) continue;
            if (!location && complete(locationKeys(), SearchTokenType::pendingLocation)) continue;
        }
        addToken(SearchTokenType::term);
        out.terms << word;
    }

    if (location) {
        out.locationLabel = location->label;
        // Without a home folder the place still sets its label, but no folder is given.
        if (!homePath.empty())
            out.locationPath =
                location->subfolder.isEmpty() ? homePath : homePath + "/" + location->subfolder.toStdString();
    }
    return out;
}

std::optional<SearchTokenType> SearchQueryParser::aliasCategory(const QString& word) {
    // Uses the same lower-casing and test order as parse. It ignores quotes and whether the
    // category is already taken.
    const QString lower = word.toLower();
    if (sizeRegex().match(lower).hasMatch()) return SearchTokenType::size;
    if (lookup(dateAliases(), lower)) return SearchTokenType::date;
    if (lookup(kindAliases(), lower)) return SearchTokenType::kind;
    if (lookup(locationAliases(), lower)) return SearchTokenType::location;
    return std::nullopt;
}

std::optional<SearchTokenType> SearchQueryParser::filterCategory(SearchTokenType type) {
    switch (type) {
    case SearchTokenType::kind:
    case SearchTokenType::pendingKind: return SearchTokenType::kind;
    case SearchTokenType::location:
    case SearchTokenType::pendingLocation: return SearchTokenType::location;
    case SearchTokenType::size: return SearchTokenType::size;
    case SearchTokenType::date: return SearchTokenType::date;
    case SearchTokenType::term: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

QString SearchQueryParser::replacingFilter(const QString& filter, const QString& query, const std::string& homePath) {
    const std::optional<SearchTokenType> category = aliasCategory(filter);
    QString text;
    if (!category) {
        // A word that is no filter replaces nothing. It is simply appended to the trimmed line.
        text = query.trimmed();
    } else {
        const ParsedSearch parsed = parse(query, homePath);
        std::vector<SearchTextRange> cut;
        for (const SearchToken& t : parsed.tokens)
            if (tokenCategory(query, t) == category) cut.push_back(t.range);
        text = collapseSpaces(cutOut(query, cut)).trimmed();
    }
    if (text.isEmpty()) return filter + QLatin1Char(' ');
    // The trailing space ends the filter word, so the next parse sees no unfinished last word to
    // complete.
    return text + QLatin1Char(' ') + filter + QLatin1Char(' ');
}

QString SearchQueryParser::removing(SearchTokenType category, const QString& query, const std::string& homePath) {
    // Terms and pending words name no filter, so the line is returned untouched.
    if (category == SearchTokenType::term || category == SearchTokenType::pendingKind ||
        category == SearchTokenType::pendingLocation)
        return query;
    const ParsedSearch parsed = parse(query, homePath);
    std::vector<SearchTextRange> cut;
    for (const SearchToken& t : parsed.tokens) {
        if (tokenCategory(query, t) == category) {
            cut.push_back(t.range);
            // Only the first word of the category is cut. That is the one parse took as the
            // filter, unless it was quoted.
            break;
        }
    }
    // collapseSpaces also drops leading spaces: removing the kind from "pdf foo" leaves " foo",
    // which becomes "foo ". A line with no such word comes back collapsed, with one space
    // appended.
    return collapseSpaces(cutOut(query, cut)) + QLatin1Char(' ');
}

}  // namespace kestrova
