/*
 * Ranks the scan's nodes for the folder search and finds the parts of a name that a query covers.
 * ranked folds the query's words once, drops nodes that fail passesFilters, scores the rest with
 * score, and keeps the best kMaxResults in a heap before sorting them best first with better. The
 * three filter classes map their enum values to ids and picker titles through static tables
 * indexed by the value, and fromRawValue turns a stored id back into a case. highlights works on
 * the display name itself, case-insensitively, apart from the folded names that the ranking
 * matches against.
 */
#include "search/FolderSearchRanking.h"

#include <QChar>
#include <QFile>
#include <algorithm>

namespace kestrova {

namespace {

// kMiB is 1024 × 1024 bytes, kThirtyDays is 30 × 86,400 seconds and kYear is 365 × 86,400 seconds,
// which match the size and age filters' labels.
constexpr int64_t kMiB = 1'048'576;
constexpr int64_t kThirtyDays = 2'592'000;
constexpr int64_t kYear = 31'536'000;

// The code point that ends just before `pos` in UTF-8 text.
char32_t codePointBefore(std::string_view text, size_t pos) {
    // Walks back from the last byte while it is a UTF-8 continuation byte (top bits 10), giving a
    // slice of at most four bytes, the longest UTF-8 sequence; the caller must pass a pos above 0.
    size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
    const QString decoded = QString::fromUtf8(text.data() + start, qsizetype(pos - start));
    const auto ucs4 = decoded.toUcs4();
    return ucs4.isEmpty() ? U'\0' : char32_t(ucs4.back());
}

// Whether a word starts at `pos`: at the start, or after white space, "-", "_" or ".".
bool startsWord(std::string_view text, size_t pos) {
    if (pos == 0) return true;
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    // An ASCII byte is a whole character, so it is tested directly; only a multi-byte character
    // before pos is decoded, and that starts a word only when it is white space such as a no-break
    // space.
    if (before < 0x80) return before == '-' || before == '_' || before == '.' || QChar::isSpace(before);
    return QChar::isSpace(codePointBefore(text, pos));
}

// Every filter that is set must hold. Kind, category, size and age are checked in that order, and
// the first failure rejects the node.
bool passesFilters(const FileNode& node, const FolderSearchRanking::Request& request, int64_t now) {
    using Kind = FolderSearchRanking::KindFilter;
    using Age = FolderSearchRanking::AgeFilter;
    switch (request.kind) {
    case Kind::everything: break;
    // A node that is a symbolic link and not a directory fails both files and folders, so it shows
    // only under everything.
    case Kind::files:
        if (node.isDirectory() || node.isSymbolicLink()) return false;
        break;
    case Kind::folders:
        if (!node.isDirectory()) return false;
        break;
    }
    // The category comes from the name alone, so folders are judged by their names as well.
    if (request.category && FileTypeCategory::forName(node.name()) != *request.category) return false;
    // A node of exactly the bound passes: with mb10, 10,485,760 bytes passes and one byte fewer
    // fails.
    if (const auto bound = request.minBytes.bytes(); bound && node.scannedBytes() < *bound) return false;
    if (request.age != Age::any) {
        const auto date = node.dateModified();
        // A node without a modification date fails every age filter except any.
        if (!date) return false;
        switch (request.age) {
        case Age::any: break;
        case Age::lastMonth:
            // With now at 100,000,000, lastMonth keeps dates from 97,408,000 onward.
            if (*date < now - kThirtyDays) return false;
            break;
        case Age::lastYear:
            if (*date < now - kYear) return false;
            break;
        case Age::overYear:
            // overYear keeps only dates before now − kYear (68,464,000 in the same example), so
            // lastYear and overYear split at exactly that second and never both pass.
            if (*date >= now - kYear) return false;
            break;
        }
    }
    return true;
}

// A candidate node with its score, as held in ranked's heap.
struct Scored {
    int64_t score;
    FileNode* node;
};

// Higher score first; equal scores by ascending id.
bool better(const Scored& a, const Scored& b) {
    // Serves both as the heap's ordering and as the final sort. Ids break ties, so equal scores
    // come out in a fixed order.
    if (a.score != b.score) return a.score > b.score;
    return a.node->id() < b.node->id();
}

}  // namespace

QString FolderSearchRanking::KindFilter::id() const {
    // Indexed by the enum value, so each table lists the cases in enum order.
    static const char* const ids[] = {"everything", "files", "folders"};
    return QString::fromLatin1(ids[value_]);
}

QString FolderSearchRanking::KindFilter::title() const {
    static const char* const titles[] = {"Everything", "Files", "Folders"};
    return QString::fromLatin1(titles[value_]);
}

const std::array<FolderSearchRanking::KindFilter, 3>& FolderSearchRanking::KindFilter::allCases() {
    static const std::array<KindFilter, 3> cases{everything, files, folders};
    return cases;
}

// Compares ids exactly, case included. Unknown text gives nothing instead of a default case.
std::optional<FolderSearchRanking::KindFilter> FolderSearchRanking::KindFilter::fromRawValue(const QString& raw) {
    for (KindFilter c : allCases())
        if (c.id() == raw) return c;
    return std::nullopt;
}

QString FolderSearchRanking::ByteFilter::id() const {
    static const char* const ids[] = {"any", "mb1", "mb10", "mb100", "gb1"};
    return QString::fromLatin1(ids[value_]);
}

QString FolderSearchRanking::ByteFilter::title() const {
    static const char* const titles[] = {"Any size", "> 1 MB", "> 10 MB", "> 100 MB", "> 1 GB"};
    return QString::fromLatin1(titles[value_]);
}

std::optional<int64_t> FolderSearchRanking::ByteFilter::bytes() const {
    switch (value_) {
    case any: return std::nullopt;
    case mb1: return kMiB;
    case mb10: return 10 * kMiB;
    case mb100: return 100 * kMiB;
    // gb1 is 1024 MiB, which is 1,073,741,824 bytes.
    case gb1: return 1024 * kMiB;
    }
    return std::nullopt;
}

const std::array<FolderSearchRanking::ByteFilter, 5>& FolderSearchRanking::ByteFilter::allCases() {
    static const std::array<ByteFilter, 5> cases{any, mb1, mb10, mb100, gb1};
    return cases;
}

std::optional<FolderSearchRanking::ByteFilter> FolderSearchRanking::ByteFilter::fromRawValue(const QString& raw) {
    for (ByteFilter c : allCases())
        if (c.id() == raw) return c;
    return std::nullopt;
}

QString FolderSearchRanking::AgeFilter::id() const {
    static const char* const ids[] = {"any", "lastMonth", "lastYear", "overYear"};
    return QString::fromLatin1(ids[value_]);
}

QString FolderSearchRanking::AgeFilter::title() const {
    static const char* const titles[] = {"Any age", "Modified < 30 days", "Modified < 1 year", "Unchanged > 1 year"};
    return QString::fromLatin1(titles[value_]);
}

const std::array<FolderSearchRanking::AgeFilter, 4>& FolderSearchRanking::AgeFilter::allCases() {
    static const std::array<AgeFilter, 4> cases{any, lastMonth, lastYear, overYear};
    return cases;
}

std::optional<FolderSearchRanking::AgeFilter> FolderSearchRanking::AgeFilter::fromRawValue(const QString& raw) {
    for (AgeFilter c : allCases())
        if (c.id() == raw) return c;
    return std::nullopt;
}

QStringList FolderSearchRanking::tokens(const QString& query) {
    QStringList out;
    QString current;
    // Splits at each QChar that is white space and lower-cases each word, so "  Foo  BAR" gives
    // ["foo", "bar"] and a blank query gives an empty list.
    for (QChar c : query) {
        if (c.isSpace()) {
            if (!current.isEmpty()) out.append(current.toLower());
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) out.append(current.toLower());
    return out;
}

std::optional<int64_t> FolderSearchRanking::score(const FileNode& node, std::string_view folded,
                                                  const std::vector<std::string>& tokens, const QString& query,
                                                  std::string_view foldedQuery) {
    int64_t base = 0;
    // Only the first occurrence of each word is judged. A whole name equal to the word earns 60,
    // an occurrence that starts a word earns 40, and any other occurrence earns 20. A missing word
    // rejects the node.
    for (const std::string& token : tokens) {
        const size_t pos = folded.find(token);
        if (pos == std::string_view::npos) return std::nullopt;
        if (folded == token)
            base += 60;
        else if (startsWord(folded, pos))
            base += 40;
        else
            base += 20;
    }
    // Word points weigh ten times, so one step between the word levels (200) outweighs the folder
    // and size bonuses, which add up to at most 17. Example: folded name "report-2023.pdf" with
    // the word "2023" found after "-" earns 40, giving 400; a 3.5 MiB file adds 3, for 403.
    int64_t total = base * 10;
    const std::string_view raw = node.name();
    // The 500 bonus needs the decoded raw name to equal the typed query exactly, including case
    // and spacing.
    if (folded == foldedQuery && QFile::decodeName(QByteArray(raw.data(), qsizetype(raw.size()))) == query) total += 500;
    if (node.isDirectory()) total += 5;
    // A negative size counts as 0. The bonus is one point per whole MiB, capped at 12, so a 5 GB
    // folder gets 12.
    total += std::min<int64_t>(12, std::max<int64_t>(0, node.scannedBytes()) / kMiB);
    return total;
}

std::vector<FileNode*> FolderSearchRanking::ranked(std::span<FileNode* const> index, const FolderSearchNames& names,
                                                   const Request& request, int64_t now) {
    std::vector<std::string> folded;
    // The words are lower-cased by tokens and then passed through FolderSearchNames::fold, so they
    // are compared in the same form as names.name().
    for (const QString& token : tokens(request.query)) folded.push_back(FolderSearchNames::fold(token));
    const std::string foldedQuery = FolderSearchNames::fold(request.query);

    // The best kMaxResults so far, kept as a heap whose front is the worst of them; the walk
    // runs in ascending id, so a later node of an equal score never displaces an earlier one.
    std::vector<Scored> best;
    best.reserve(kMaxResults + 1);
    for (FileNode* node : index) {
        if (!node || !passesFilters(*node, request, now)) continue;
        int64_t points = 0;
        // With no words, as in a search by filters alone, every node that passes scores 0, so the
        // cap keeps the first kMaxResults in index order.
        if (!folded.empty()) {
            const auto s = score(*node, names.name(*node), folded, request.query, foldedQuery);
            if (!s) continue;
            points = *s;
        }
        const Scored candidate{points, node};
        if (best.size() < kMaxResults) {
            best.push_back(candidate);
            std::push_heap(best.begin(), best.end(), better);
        } else if (better(candidate, best.front())) {
            std::pop_heap(best.begin(), best.end(), better);
            best.back() = candidate;
            std::push_heap(best.begin(), best.end(), better);
        }
    }
    // The heap keeps no order among its members beyond its front, so a full sort puts the best
    // first.
    std::sort(best.begin(), best.end(), better);
    std::vector<FileNode*> out;
    out.reserve(best.size());
    for (const Scored& s : best) out.push_back(s.node);
    return out;
}

std::vector<std::pair<qsizetype, qsizetype>> FolderSearchRanking::highlights(const QString& name, const QString& query) {
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (const QString& token : tokens(query)) {
        qsizetype from = 0;
        while (from < name.size()) {
            // Each search resumes after the previous match, so the occurrences of one word never
            // overlap. Words are non-empty, so each pass moves forward.
            const qsizetype at = name.indexOf(token, from, Qt::CaseInsensitive);
            if (at < 0) break;
            ranges.emplace_back(at, at + token.size());
            from = at + token.size();
        }
    }
    // Ranges that overlap or touch are merged. Example: for "abcabc" with "ab" and "bc", the
    // ranges (0,2), (1,3), (3,5) and (4,6) merge into (0,6).
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<qsizetype, qsizetype>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

}  // namespace kestrova
