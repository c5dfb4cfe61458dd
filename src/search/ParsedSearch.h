#pragma once

#include "search/SearchDate.h"
#include "search/SearchFilterKind.h"
#include "search/SearchPending.h"
#include "search/SearchSize.h"
#include "search/SearchToken.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// A query line taken apart: one token per word, the name words, and the recognised filters.
struct ParsedSearch {
    std::vector<SearchToken> tokens;
    // Name words to search for, in order, case kept.
    QStringList terms;
    std::optional<SearchFilterKind> kind;
    // Display name of the place filter ("Downloads").
    std::optional<QString> locationLabel;
    // Folder of the place filter (raw bytes); absent without a home folder.
    std::optional<std::string> locationPath;
    std::optional<SearchPending> pending;
    std::optional<SearchSize> size;
    std::optional<SearchDate> date;

    // Whether there is anything to search for: a name word or any filter.
    bool searchable() const;
    // The name words joined with one space.
    QString termQuery() const;
};

}  // namespace kestrova
