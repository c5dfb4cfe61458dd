#pragma once

#include "core/search/ResultKind.h"

#include <cstdint>
#include <ctime>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

// What the search helper was asked for: the folder to search and the conditions an entry must
// meet, read from its command line
//   -onlyin DIR -name TEXT        every word of TEXT in the name
//   -onlyin DIR PREDICATE         clauses joined by " && " (kind, own size, change date, name)
// Every argument is data: a word starting with "-" is a word like any other.
class FindQuery {
public:
    // The query of a command line (without the program name), or nothing when it is not one of
    // the two forms. `now` anchors "$time.today(-D)" (local midnight minus D days).
    static std::optional<FindQuery> fromArguments(const std::vector<std::string>& args, time_t now);

    // The folder to search (absolute).
    const std::string& scope() const { return scope_; }
    // Whether matching needs more of an entry's status than its file type (sizes, times).
    bool needsStatus() const { return largerThan_ || smallerThan_ || changedSince_; }
    // Whether the size is bounded (the searcher then shows the largest first).
    bool boundsSize() const { return largerThan_ || smallerThan_; }
    // Whether the modification date is bounded: without it, matchesStatus() needs no time.
    bool boundsDate() const { return changedSince_.has_value(); }
    // Whether a size and a modification time (nanoseconds since the epoch) meet the size and
    // date conditions: the test of an entry's status as the index keeps it. Thread-safe.
    bool matchesStatus(int64_t size, int64_t modifiedNs) const {
        if (largerThan_ && !(size > *largerThan_)) return false;
        if (smallerThan_ && !(size < *smallerThan_)) return false;
        if (changedSince_) {
            // Whole seconds, rounded down as the status's own seconds are.
            constexpr int64_t kNs = 1000000000;
            const int64_t seconds = modifiedNs / kNs - (modifiedNs % kNs < 0 ? 1 : 0);
            if (seconds < *changedSince_) return false;
        }
        return true;
    }
    // Whether the query has kind conditions, which need each entry's name classified.
    bool hasKinds() const { return !kinds_.empty(); }
    // Whether an entry with this name and status meets every condition. Thread-safe.
    bool matches(std::string_view name, const struct stat& st) const;
    // Whether a name already folded (NameFolder) holds every word: the first test of an entry
    // of the index, before anything is read from the disk.
    bool matchesFolded(std::string_view folded) const;
    // The longest of the folded words: what the index is scanned for first. Empty without words.
    std::string_view longestWord() const;
    // Whether an entry of this name, a folder or not, is of a kind asked for.
    bool matchesKind(std::string_view name, bool isFolder) const;

private:
    bool parsePredicate(std::string_view predicate, time_t now);
    bool parseClause(std::string_view clause, time_t now);

    std::string scope_;
    // Folded words, each must be in the folded name.
    std::vector<std::string> words_;
    // Kinds of which the entry must be one (empty: any); several kind clauses must all hold.
    std::vector<std::vector<ResultKind>> kinds_;
    // For each of them, the endings of the names of its kinds that are no folders: most names
    // are ruled out before they are classified.
    std::vector<std::bitset<65536>> kindEndings_;
    std::optional<int64_t> largerThan_, smallerThan_;
    std::optional<time_t> changedSince_;
};

}  // namespace kestrova
