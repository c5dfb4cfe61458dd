/*
 * Sums file weights by calendar month and collects big files left alone for a year. computeAgeMap
 * walks the subtree depth-first with an explicit stack, skipping bloat-hidden children, and feeds
 * each dated file to a MonthTable. The table precomputes month starts for a window of years around
 * now, so a file inside it costs a binary search instead of a date conversion. The result keeps
 * the most recent monthsKept months and the heaviest filesKept untouched files.
 */
#include "visualisations/layout/AgeMap.h"

#include "core/scan/FileNode.h"
#include "visualisations/layout/WeightBasis.h"

#include <QDateTime>

#include <algorithm>
#include <map>

namespace kestrova {

namespace {

// Uses the first instant of the month's first day in `zone`, so month boundaries follow local time
// in that zone.
int64_t monthStart(int year, int month, const QTimeZone& zone) {
    return QDate(year, month, 1).startOfDay(zone).toSecsSinceEpoch();
}

// Month starts of a run of years as a sorted table, so a file's month is a binary search; dates
// outside the run (rare: very old or far in the future) are converted one by one.
class MonthTable {
public:
    MonthTable(int firstYear, int lastYear, const QTimeZone& zone) : zone_(zone) {
        // Entry i of totals_ covers [starts_[i], starts_[i+1]). The final start only closes the
        // range and has no total of its own.
        for (int y = firstYear; y <= lastYear + 1; ++y)
            for (int m = 1; m <= 12; ++m) starts_.push_back(monthStart(y, m, zone));
        // -1 marks an empty month, as distinct from months whose files weigh 0. months() keeps
        // every entry that is 0 or more.
        totals_.assign(starts_.size() - 1, -1);  // -1: no file in that month
    }

    void add(int64_t date, int64_t weight) {
        if (date >= starts_.front() && date < starts_.back()) {
            // upper_bound finds the first start after `date`; the month holding `date` is the one
            // before it. For example, a date exactly at starts_[5] gives 6 from upper_bound and 5
            // as the index.
            const std::size_t i = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), date) - starts_.begin()) - 1;
            // The max turns the -1 empty marker into 0 before the weight is added.
            totals_[i] = std::max<int64_t>(totals_[i], 0) + weight;
            return;
        }
        const QDate day = QDateTime::fromSecsSinceEpoch(date, zone_).date();
        outside_[monthStart(day.year(), day.month(), zone_)] += weight;
    }

    // Every month that holds a file with its total, oldest first.
    std::vector<std::pair<int64_t, int64_t>> months() const {
        // Merges the table's months into a copy of the outside map, keyed by month start; std::map
        // keeps them in order, oldest first.
        std::map<int64_t, int64_t> all(outside_.begin(), outside_.end());
        for (std::size_t i = 0; i < totals_.size(); ++i)
            if (totals_[i] >= 0) all[starts_[i]] += totals_[i];
        return {all.begin(), all.end()};
    }

private:
    QTimeZone zone_;
    std::vector<int64_t> starts_;
    std::vector<int64_t> totals_;
    std::map<int64_t, int64_t> outside_;
};

}  // namespace

QString AgeMap::monthText(int64_t start, const QTimeZone& zone, const QLocale& locale) {
    return locale.toString(QDateTime::fromSecsSinceEpoch(start, zone).date(), QStringLiteral("MMM yyyy"));
}

AgeMap computeAgeMap(const FileNode& root, SizeMode sizeMode, const AgeMap::BloatKeys& excludedBloat, int64_t now,
                     const QTimeZone& zone, const QLocale& locale) {
    const QDateTime nowTime = QDateTime::fromSecsSinceEpoch(now, zone);
    const QDateTime cutoffTime = nowTime.addYears(-1);
    // When the instant a year earlier is invalid, the cutoff falls back to now.
    const int64_t cutoff = cutoffTime.isValid() ? cutoffTime.toSecsSinceEpoch() : now;
    const int year = nowTime.date().year();
    // Covers 40 years back through 2 years ahead of the current year. Only dates outside that
    // window take the slower per-file conversion.
    MonthTable table(year - 40, year + 2, zone);

    struct Candidate {
        FileNode* node;
        int64_t weight;
    };
    std::vector<Candidate> untouched;
    std::vector<const FileNode*> stack{&root};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        // Siblings are stored by size, not by address: fetch the ones a few steps ahead early.
        if (stack.size() > 16) __builtin_prefetch(stack[stack.size() - 16]);
        if (node->isDirectory()) {
            for (FileNode* child : node->children())
                if (!child->isBloatHidden(excludedBloat)) stack.push_back(child);
            continue;
        }
        const std::optional<int64_t> date = node->dateModified();
        if (!date) continue;
        const int64_t weight = weightBasis(*node, sizeMode);
        table.add(*date, weight);
        // Counts a file as untouched when it is at least 50 MiB by the chosen basis and last
        // modified strictly before the cutoff.
        if (weight >= AgeMap::untouchedThreshold && *date < cutoff)
            untouched.push_back({const_cast<FileNode*>(node), weight});
    }

    AgeMap out;
    std::vector<std::pair<int64_t, int64_t>> months = table.months();
    // Keeps only the latest months. For example, 50 months drop their oldest 14, leaving 36.
    if (months.size() > AgeMap::monthsKept) months.erase(months.begin(), months.end() - AgeMap::monthsKept);
    for (const auto& [start, bytes] : months) out.buckets.push_back({AgeMap::monthText(start, zone, locale), start, bytes});

    // The sort is stable, so files with equal weight and equal names keep their walk order.
    std::stable_sort(untouched.begin(), untouched.end(), [](const Candidate& a, const Candidate& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return FileNode::compareNames(a.node->name(), b.node->name()) < 0;
    });
    // Truncates only after sorting, so the kept 200 are the heaviest.
    if (untouched.size() > AgeMap::filesKept) untouched.resize(AgeMap::filesKept);
    for (const Candidate& c : untouched) out.untouched.push_back(c.node);
    return out;
}

}  // namespace kestrova
