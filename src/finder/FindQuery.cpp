/*
 * Turns the helper's command line into a query and tests entries against it. fromArguments reads
 * either the -name form, splitting its text into folded words, or a predicate, which
 * parsePredicate splits at " && " and passes clause by clause to parseClause. One clause it cannot
 * read rejects the whole command line. The clauses fill the words, the kind lists with their
 * ending sets, and the size and date bounds, which matches then tests, stopping at the first
 * condition that fails.
 */
#include "finder/FindQuery.h"

#include "finder/NameFolder.h"
#include "core/search/FileKindClassifier.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace kestrova {

namespace {

// The separators are matched with their spaces exactly, so "a&&b" stays one clause and then fails
// to parse.
constexpr std::string_view kAnd = " && ";
constexpr std::string_view kOr = " || ";

bool consumePrefix(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool consumeSuffix(std::string_view& s, std::string_view suffix) {
    if (s.size() < suffix.size() || s.substr(s.size() - suffix.size()) != suffix) return false;
    s.remove_suffix(suffix.size());
    return true;
}

// A whole decimal number (an optional minus sign, then digits) that fits 64 bits.
template <typename Int>
std::optional<Int> wholeNumber(std::string_view s) {
    Int value{};
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    // Trailing text, a number too large for Int, or an empty string gives nothing: "12k" stops at
    // 'k' and is refused.
    if (s.empty() || ec != std::errc() || ptr != end || s.front() == '+') return std::nullopt;
    return value;
}

// There is always at least one part: an empty string gives one empty part, and a trailing
// separator gives an empty last part, which parseClause refuses.
std::vector<std::string_view> splitAt(std::string_view s, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + separator.size());
    }
}

// The content types a kind clause may name, as the kinds of the name classifier.
std::optional<ResultKind> kindOfContentType(std::string_view type) {
    static const std::pair<std::string_view, ResultKind> table[] = {
        {"public.folder", ResultKind::folder},
        {"public.image", ResultKind::image},
        {"public.movie", ResultKind::video},
        {"public.audio", ResultKind::audio},
        {"public.composite-content", ResultKind::document},
        {"public.plain-text", ResultKind::document},
        {"com.adobe.pdf", ResultKind::pdf},
        {"com.apple.application-bundle", ResultKind::application},
        {"public.archive", ResultKind::archive},
        {"public.zip-archive", ResultKind::archive},
        {"public.source-code", ResultKind::developer},
    };
    for (const auto& [name, kind] : table)
        if (name == type) return kind;
    return std::nullopt;
}

}  // namespace

// Three arguments are the predicate form and four the -name form; the scope counts as absolute
// only by its leading slash.
std::optional<FindQuery> FindQuery::fromArguments(const std::vector<std::string>& args, time_t now) {
    if (args.size() < 3 || args.size() > 4 || args[0] != "-onlyin" || args[1].empty() || args[1].front() != '/')
        return std::nullopt;
    FindQuery q;
    q.scope_ = args[1];
    if (args.size() == 4) {
        if (args[2] != "-name") return std::nullopt;
        std::string_view text = args[3];
        // Words at any whitespace, like the searcher's own split.
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            size_t start = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            // Text made only of whitespace leaves no words, and a query without words matches
            // every name.
            if (i > start) q.words_.push_back(NameFolder::fold(text.substr(start, i - start)));
        }
        return q;
    }
    if (!q.parsePredicate(args[2], now)) return std::nullopt;
    return q;
}

bool FindQuery::parsePredicate(std::string_view predicate, time_t now) {
    for (std::string_view clause : splitAt(predicate, kAnd))
        if (!parseClause(clause, now)) return false;
    return true;
}

bool FindQuery::parseClause(std::string_view clause, time_t now) {
    std::string_view rest = clause;
    if (consumePrefix(rest, "(")) {
        if (!consumeSuffix(rest, ")")) return false;
        std::vector<ResultKind> kinds;
        std::bitset<65536> endings;
        for (std::string_view comparison : splitAt(rest, kOr)) {
            // Each alternative must read exactly kMDItemContentTypeTree == "TYPE" with a type from
            // the table; a single unknown type refuses the query.
            if (!consumePrefix(comparison, "kMDItemContentTypeTree == \"") || !consumeSuffix(comparison, "\""))
                return false;
            const auto kind = kindOfContentType(comparison);
            if (!kind) return false;
            kinds.push_back(*kind);
            endings |= FileKindClassifier::possibleEndings(*kind);
        }
        kinds_.push_back(std::move(kinds));
        kindEndings_.push_back(endings);
        return true;
    }
    if (consumePrefix(rest, "kMDItemFSSize > ")) {
        const auto n = wholeNumber<int64_t>(rest);
        if (!n) return false;
        // Repeated bounds narrow the range: "> 100 && > 500" keeps 500, and repeated "<" bounds
        // keep the smallest.
        largerThan_ = largerThan_ ? std::max(*largerThan_, *n) : *n;
        return true;
    }
    if (consumePrefix(rest, "kMDItemFSSize < ")) {
        const auto n = wholeNumber<int64_t>(rest);
        if (!n) return false;
        smallerThan_ = smallerThan_ ? std::min(*smallerThan_, *n) : *n;
        return true;
    }
    if (consumePrefix(rest, "kMDItemFSContentChangeDate >= $time.today(-")) {
        if (!consumeSuffix(rest, ")")) return false;
        const auto days = wholeNumber<int>(rest);
        if (!days || *days < 0 || *days > 1000000) return false;
        struct tm local {};
        localtime_r(&now, &local);
        local.tm_hour = local.tm_min = local.tm_sec = 0;
        // The day may fall to zero or below; mktime carries it back into earlier months, so on the
        // 3rd with D = 5 the result is local midnight on a day of the month before.
        local.tm_mday -= *days;
        local.tm_isdst = -1;  // let the zone decide across a change of summer time
        const time_t since = mktime(&local);
        // Several date clauses keep the latest moment, which is the tightest bound.
        changedSince_ = changedSince_ ? std::max(*changedSince_, since) : since;
        return true;
    }
    if (consumePrefix(rest, "kMDItemFSName == \"*")) {
        // The clause must read kMDItemFSName == "*TEXT*"cd with no quote inside TEXT; an empty
        // TEXT adds an empty word, which every name holds.
        if (!consumeSuffix(rest, "*\"cd") || rest.find('"') != std::string_view::npos) return false;
        words_.push_back(NameFolder::fold(rest));
        return true;
    }
    return false;
}

bool FindQuery::matches(std::string_view name, const struct stat& st) const {
    // The cheapest tests come first: sizes and the change second come straight from the status,
    // the name is folded only when there are words, and the kind, which may classify the name,
    // comes last.
    if (largerThan_ && !(int64_t(st.st_size) > *largerThan_)) return false;
    if (smallerThan_ && !(int64_t(st.st_size) < *smallerThan_)) return false;
    if (changedSince_ && st.st_mtim.tv_sec < *changedSince_) return false;
    if (!words_.empty() && !matchesFolded(NameFolder::fold(name))) return false;
    return matchesKind(name, S_ISDIR(st.st_mode));
}

bool FindQuery::matchesFolded(std::string_view folded) const {
    for (const std::string& w : words_)
        if (folded.find(w) == std::string_view::npos) return false;
    return true;
}

std::string_view FindQuery::longestWord() const {
    std::string_view longest;
    for (const std::string& w : words_)
        if (w.size() > longest.size()) longest = w;
    return longest;
}

bool FindQuery::matchesKind(std::string_view name, bool isFolder) const {
    if (kinds_.empty()) return true;
    // Folders skip the ending test because the ending sets hold only endings of kinds that are not
    // folders; for a file, an ending missing from any clause's set rules it out before classify
    // runs.
    if (!isFolder) {
        const uint16_t ending = FileKindClassifier::endingOf(name);
        for (const auto& endings : kindEndings_)
            if (!endings.test(ending)) return false;
    }
    const ResultKind kind = FileKindClassifier::classify(name, isFolder);
    // The kinds within a clause are alternatives and the clauses must all hold, so the one
    // classified kind has to appear in every clause.
    for (const auto& anyOf : kinds_) {
        bool found = false;
        for (ResultKind k : anyOf) found = found || k == kind;
        if (!found) return false;
    }
    return true;
}

}  // namespace kestrova
