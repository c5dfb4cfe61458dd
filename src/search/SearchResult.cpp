/*
 * Builds one result and its display texts: a mount point becomes a folder result read from
 * nothing, and the size and age texts come from SearchResultsFormatter.
 */
#include "search/SearchResult.h"

#include "core/search/FileKindClassifier.h"
#include "search/SearchResultsFormatter.h"

namespace kestrova {

SearchResult SearchResult::unreadMountPoint(std::string path, std::string_view name) {
    SearchResult r;
    r.name = std::string(name);
    // Classified as a folder without any status call.
    r.kind = FileKindClassifier::classify(name, true);
    r.path = std::move(path);
    r.unread = true;
    return r;
}

QString SearchResult::sizeLabel() const { return unread ? QString() : SearchResultsFormatter::size(size); }

QString SearchResult::dateLabel() const { return SearchResultsFormatter::relativeDate(modifiedMS); }

}  // namespace kestrova
