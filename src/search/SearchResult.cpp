#include "search/SearchResult.h"

#include "search/SearchResultsFormatter.h"

namespace kestrova {

QString SearchResult::sizeLabel() const { return SearchResultsFormatter::size(size); }

QString SearchResult::dateLabel() const { return SearchResultsFormatter::relativeDate(modifiedMS); }

}  // namespace kestrova
