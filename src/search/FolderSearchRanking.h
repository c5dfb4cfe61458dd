#pragma once

#include "core/scan/FileNode.h"
#include "core/scan/FileTypeCategory.h"
#include "state/foldersearch/FolderSearchNames.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// The folder search's filter vocabularies, its ranking of the scan's nodes by name, and the
// parts of a name a query matches. Pure: everything it reads is passed in, the clock included.
class FolderSearchRanking {
public:
    // Which kinds of node are candidates.
    class KindFilter {
    public:
        enum Value : uint8_t { everything, files, folders };
        constexpr KindFilter(Value v = everything) : value_(v) {}
        constexpr operator Value() const { return value_; }
        // The raw value, also the id ("everything", "files", "folders").
        QString id() const;
        // The picker label.
        QString title() const;
        // Every case in picker order.
        static const std::array<KindFilter, 3>& allCases();
        // The case whose raw value is exactly the text, or nothing.
        static std::optional<KindFilter> fromRawValue(const QString& raw);

    private:
        Value value_;
    };

    // A lower bound on the subtree's logical bytes, in steps of 1024.
    class ByteFilter {
    public:
        enum Value : uint8_t { any, mb1, mb10, mb100, gb1 };
        constexpr ByteFilter(Value v = any) : value_(v) {}
        constexpr operator Value() const { return value_; }
        // The raw value, also the id.
        QString id() const;
        // The picker label ("> 10 MB").
        QString title() const;
        // The bound; nothing for `any`. A node of exactly this size passes.
        std::optional<int64_t> bytes() const;
        static const std::array<ByteFilter, 5>& allCases();
        static std::optional<ByteFilter> fromRawValue(const QString& raw);

    private:
        Value value_;
    };

    // A window on the modification date, counted back from the moment the ranking runs.
    class AgeFilter {
    public:
        enum Value : uint8_t { any, lastMonth, lastYear, overYear };
        constexpr AgeFilter(Value v = any) : value_(v) {}
        constexpr operator Value() const { return value_; }
        // The raw value, also the id.
        QString id() const;
        // The picker label.
        QString title() const;
        static const std::array<AgeFilter, 4>& allCases();
        static std::optional<AgeFilter> fromRawValue(const QString& raw);

    private:
        Value value_;
    };

    // What one ranking asks for; `query` exactly as typed.
    struct Request {
        QString query;
        KindFilter kind;
        std::optional<FileTypeCategory> category;
        ByteFilter minBytes;
        AgeFilter age;
    };

    // The most results a ranking returns.
    static constexpr size_t kMaxResults = 300;

    // The query's words: split at any white space, lower-cased, empty pieces dropped, in order.
    static QStringList tokens(const QString& query);

    // The best matches of `index` (nodes by id; null entries are skipped), best first, at most
    // kMaxResults. Every node that passes the filters and holds every word is scored; equal
    // scores keep ascending id. `names` are the folded names of the same tree; `now` is seconds
    // since 1970.
    static std::vector<FileNode*> ranked(std::span<FileNode* const> index, const FolderSearchNames& names,
                                         const Request& request, int64_t now);

    // The score of one node that passes the filters, or nothing when a word is missing. `folded`
    // is the node's folded name, `tokens` the folded words, `foldedQuery` the whole query folded
    // (only a name that folds to it can equal the query, so others are never decoded).
    static std::optional<int64_t> score(const FileNode& node, std::string_view folded,
                                        const std::vector<std::string>& tokens, const QString& query,
                                        std::string_view foldedQuery);

    // The ranges [start, end) of `name` that the query's words cover: every non-overlapping
    // case-insensitive occurrence of each word, merged, in order. Empty without a match.
    static std::vector<std::pair<qsizetype, qsizetype>> highlights(const QString& name, const QString& query);
};

}  // namespace kestrova
