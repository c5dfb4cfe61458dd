/*
 * Answers whether a parsed line has anything to search for, and joins its name words.
 */
#include "search/ParsedSearch.h"

namespace kestrova {

bool ParsedSearch::searchable() const { return !terms.isEmpty() || size || date || kind || locationLabel; }

QString ParsedSearch::termQuery() const { return terms.join(QLatin1Char(' ')); }

}  // namespace kestrova
