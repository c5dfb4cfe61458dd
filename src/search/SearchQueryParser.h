#pragma once

#include "search/ParsedSearch.h"
#include "search/SearchFilterKind.h"
#include "search/SearchTokenType.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

// The query language of the whole-computer search: filter words (kinds, places, size bounds,
// recent periods) and name words. Pure functions over constant tables that are built once, on
// first use, from any thread.
class SearchQueryParser {
public:
    // A date word's period and chip text.
    struct DateAlias {
        int days;
        QString label;
    };
    // A place word's chip text and its folder below the home folder (empty: home itself).
    struct LocationAlias {
        QString label;
        QString subfolder;
    };

    // Takes a query line apart; `homePath` (raw bytes, may be empty) anchors the place words,
    // `nowMs` (ms since 1970) the date words.
    static ParsedSearch parse(const QString& query, const std::string& homePath, double nowMs);
    // The same at the current time.
    static ParsedSearch parse(const QString& query, const std::string& homePath);

    // The filter category of one word (size, date, kind or location), or nothing.
    static std::optional<SearchTokenType> aliasCategory(const QString& word);
    // The filter category of a token type: the pending types count as their filter; term as none.
    static std::optional<SearchTokenType> filterCategory(SearchTokenType type);

    // The query with `filter` put in place of every word of its category, placed last.
    static QString replacingFilter(const QString& filter, const QString& query, const std::string& homePath);
    // The query without its first word of `category`.
    static QString removing(SearchTokenType category, const QString& query, const std::string& homePath);

    // "^([<>])(\d+(?:\.\d+)?)(b|kb|mb|gb|tb)$", case-insensitive.
    static const QRegularExpression& sizeRegex();
    // Size unit ("kb") to its multiplier.
    static const std::vector<std::pair<QString, int64_t>>& sizeUnits();
    // Milliseconds per day.
    static constexpr double dayMs = 86400000.0;
    // Date words, in table order.
    static const std::vector<std::pair<QString, DateAlias>>& dateAliases();
    // Kind words, in table order.
    static const std::vector<std::pair<QString, SearchFilterKind>>& kindAliases();
    // Place words, in table order.
    static const std::vector<std::pair<QString, LocationAlias>>& locationAliases();
    // The kind words in table order: the order in which the last word is completed.
    static const QStringList& kindKeys();
    // The place words in table order.
    static const QStringList& locationKeys();
};

}  // namespace kestrova
