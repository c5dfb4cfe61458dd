#pragma once

#include "state/SizeMode.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class FileNode;

// The bytes last modified in one calendar month.
struct AgeBucket {
    // The month as "MMM yyyy" text in the user's locale; the bucket's identity.
    QString key;
    // The first instant of the month, in seconds since 1970.
    int64_t month = 0;
    // The summed weight of the month's files.
    int64_t bytes = 0;
};

// What the age map shows of a folder: bytes by month and its big files left alone for a year.
struct AgeMap {
    // Months that hold dated files are kept, the most recent ones.
    static constexpr std::size_t monthsKept = 36;
    // Untouched files listed at most.
    static constexpr std::size_t filesKept = 200;
    // A file this heavy or heavier counts as big (50 MiB).
    static constexpr int64_t untouchedThreshold = 50LL * 1024 * 1024;

    // Oldest month first.
    std::vector<AgeBucket> buckets;
    // Heaviest first; equal weights by name, then walk order.
    std::vector<FileNode*> untouched;

    using BloatKeys = std::set<std::string, std::less<>>;

    // The bucket key of a month start: "MMM yyyy" in the locale and zone.
    static QString monthText(int64_t monthStart, const QTimeZone& zone, const QLocale& locale = QLocale());
};

// Walks the visible subtree of `root`: every dated non-folder adds its weight to its calendar
// month in `zone`, and a big one modified before the same instant a year before `now` (seconds
// since 1970) is untouched. Month starts are computed once per month, not per file. Pure; safe
// off the GUI thread.
AgeMap computeAgeMap(const FileNode& root, SizeMode sizeMode, const AgeMap::BloatKeys& excludedBloat, int64_t now,
                     const QTimeZone& zone, const QLocale& locale = QLocale());

}  // namespace kestrova
