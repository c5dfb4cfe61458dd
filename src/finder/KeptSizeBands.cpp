#include "finder/KeptSizeBands.h"

#include "core/parallel/ParallelFor.h"
#include "finder/AddedHits.h"
#include "finder/FindQuery.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/LargePages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <limits>
#include <span>

namespace kestrova {

namespace {

// The hits of the first band: the first rounds of the answer.
constexpr uint64_t kFirstBand = 4096;
// Each band after it holds this many times as many hits as all before.
constexpr uint64_t kGrowth = 16;

}  // namespace

size_t KeptSizeBands::classOf(int64_t size) {
    if (size < 64) return size_t(std::max<int64_t>(size, 0));
    const int width = std::bit_width(uint64_t(size));  // 7 to 63
    return 64 + size_t(width - 7) * 32 + size_t((uint64_t(size) >> (width - 6)) & 31);
}

int64_t KeptSizeBands::smallestOf(size_t c) {
    if (c == 0) return std::numeric_limits<int64_t>::min();  // the class of every size below 1 too
    if (c < 64) return int64_t(c);
    // The inverse of classOf: 32 to 63 shifted to the class's power of two.
    const size_t width = 7 + (c - 64) / 32;
    return int64_t(uint64_t(32 + (c - 64) % 32) << (width - 6));
}

KeptSizeBands::KeptSizeBands(const SearchIndex& index, const FindQuery& query, const SearchIndexUpdates* updates, const AddedHits& added,
                             uint32_t begin, uint32_t end, RunHits runHits, ColumnsDecide columnsDecide, int threads)
    : index_(index), query_(query), updates_(updates), added_(added), begin_(begin), end_(std::max(begin, end)), runHits_(std::move(runHits)),
      columnsDecide_(std::move(columnsDecide)), threads_(std::max(threads, 1)) {
    stretches_ = (size_t(end_ - begin_) + kStretch - 1) / kStretch + 1;
    counts_.assign(stretches_, {});
    firstOf_.assign(stretches_, {});
    // The hits of the stretches counted so far by class, and the lowest class the first band can
    // reach given them: once they hold enough above it, a stretch keeps none below it.
    std::vector<std::atomic<uint64_t>> counted(kClasses);
    std::atomic<size_t> bar{0};
    parallelFor(stretches_, [&](size_t s) {
        Stretch stretch;
        read(s, stretch);
        std::vector<uint32_t> counts(kClasses, 0);
        uint64_t hits = 0;
        each(stretch, std::numeric_limits<int64_t>::min(), [&](uint32_t, int64_t size) {
            ++counts[classOf(size)];
            ++hits;
        });
        if (hits == 0) return;
        for (size_t c = 0; c < kClasses; ++c)
            if (counts[c] > 0) counted[c].fetch_add(counts[c], std::memory_order_relaxed);
        size_t reach = kClasses;
        for (uint64_t held = 0; reach > 0 && held < kFirstBand;) held += counted[--reach].load(std::memory_order_relaxed);
        size_t barred = bar.load(std::memory_order_relaxed);
        while (reach > barred && !bar.compare_exchange_weak(barred, reach, std::memory_order_relaxed)) {
        }
        barred = std::max(barred, reach);
        // Its first hits are those of the fewest largest classes that hold enough: every one of the
        // classes above the lowest of them, and the first of that one.
        size_t low = kClasses;
        uint64_t above = 0;
        for (uint64_t held = 0; low > 0 && held < kFirstBand;) {
            above = held;
            held += counts[--low];
        }
        Band& first = firstOf_[s];
        if (low < barred) {
            // Fewer than enough lie at and above the bar: all of them, when any does.
            if (std::any_of(counts.begin() + ptrdiff_t(barred), counts.end(), [](uint32_t n) { return n > 0; }))
                each(stretch, smallestOf(barred), [&](uint32_t entry, int64_t size) { first.emplace_back(entry, size); });
            counts_[s] = std::move(counts);
            return;
        }
        const uint64_t wanted = kFirstBand - above;
        // The first of the lowest class so far, a heap whose top comes last: a class of thousands
        // of equal sizes (the folders of a chain) is never gathered whole.
        Band lowest;
        const size_t fromLowest = size_t(std::min<uint64_t>(wanted, counts[low]));
        lowest.reserve(fromLowest);
        first.reserve(size_t(above) + fromLowest);
        each(stretch, smallestOf(low), [&](uint32_t entry, int64_t size) {
            const size_t c = classOf(size);
            if (c > low) {
                first.emplace_back(entry, size);
            } else if (c == low) {
                if (lowest.size() < wanted) {
                    lowest.emplace_back(entry, size);
                    std::push_heap(lowest.begin(), lowest.end(), before);
                } else if (before({entry, size}, lowest.front())) {
                    std::pop_heap(lowest.begin(), lowest.end(), before);
                    lowest.back() = {entry, size};
                    std::push_heap(lowest.begin(), lowest.end(), before);
                }
            }
        });
        first.insert(first.end(), lowest.begin(), lowest.end());
        counts_[s] = std::move(counts);
    }, threads_);
    total_.assign(kClasses, 0);
    for (const auto& c : counts_)
        for (size_t k = 0; k < c.size(); ++k) total_[k] += c[k];
}

void KeptSizeBands::read(size_t s, Stretch& stretch) const {
    stretch.hits.clear();
    stretch.sizes.clear();
    stretch.columns = false;
    if (s + 1 == stretches_) {
        for (uint32_t k = 0; k < added_.size(); ++k) {
            stretch.hits.push_back(added_.first() + k);
            stretch.sizes.push_back(added_.entry(added_.first() + k).size);
        }
        return;
    }
    const uint32_t from = begin_ + uint32_t(s) * kStretch, to = uint32_t(std::min<uint64_t>(end_, uint64_t(from) + kStretch));
    stretch.from = from;
    stretch.to = to;
    // Sizes moved since the index was written are the refresh's.
    const auto moved = updates_ ? updates_->between(from, to) : std::span<const SearchIndexUpdates::Update>();
    stretch.columns = moved.empty() && columnsDecide_(from, to);
    if (stretch.columns) return;
    std::vector<uint32_t>& hits = stretch.hits;
    std::vector<int64_t>& sizes = stretch.sizes;
    runHits_(from, to, hits);
    sizes.resize(hits.size());
    for (size_t h = 0; h < hits.size(); ++h) sizes[h] = index_.fileSize(hits[h]);
    for (const auto& u : moved) {
        const auto at = std::lower_bound(hits.begin(), hits.end(), u.entry);
        if (at != hits.end() && *at == u.entry) sizes[size_t(at - hits.begin())] = u.size;
    }
}

template <typename Take>
void KeptSizeBands::each(const Stretch& stretch, int64_t floor, Take take) const {
    if (!stretch.columns) {
        for (size_t h = 0; h < stretch.hits.size(); ++h)
            if (stretch.sizes[h] >= floor) take(stretch.hits[h], stretch.sizes[h]);
        return;
    }
    // The size first: most entries lie below a band's sizes. The column of times is read only
    // when the query bounds them.
    if (query_.boundsDate()) {
        for (uint32_t i = stretch.from; i < stretch.to; ++i)
            if (const int64_t size = index_.fileSize(i); size >= floor && query_.matchesStatus(size, index_.modifiedNs(i))) take(i, size);
    } else {
        for (uint32_t i = stretch.from; i < stretch.to; ++i)
            if (const int64_t size = index_.fileSize(i); size >= floor && query_.matchesStatus(size, 0)) take(i, size);
    }
}

KeptSizeBands::Band KeptSizeBands::next() {
    Band band;
    if (!last_) {
        // The first band: the first hits of all, out of the first of each stretch, of the fewest
        // largest classes that hold enough.
        size_t low = kClasses;
        for (uint64_t held = 0; low > 0 && held < kFirstBand;) held += total_[--low];
        size_t size = 0;
        for (const Band& first : firstOf_) size += first.size();
        band.reserve(size);
        for (const Band& first : firstOf_)
            std::copy_if(first.begin(), first.end(), std::back_inserter(band), [&](const auto& hit) { return classOf(hit.second) >= low; });
        firstOf_ = {};
        if (band.size() > kFirstBand) {
            std::nth_element(band.begin(), band.begin() + ptrdiff_t(kFirstBand - 1), band.end(), before);
            band.resize(kFirstBand);
        }
        if (band.empty()) {
            below_ = 0;
            return band;
        }
        last_ = *std::max_element(band.begin(), band.end(), before);
        below_ = classOf(last_->second) + 1;
        given_ = band.size();
        return band;
    }
    while (band.empty() && below_ > 0) {
        // The classes of the next band: from the largest left down until it holds enough.
        const uint64_t want = given_ * kGrowth;
        size_t low = below_;
        uint64_t holds = 0;
        while (low > 0 && holds < want) holds += total_[--low];
        const size_t high = below_;
        below_ = low;
        if (holds == 0) continue;
        // Picked out of the stretches that hold any of it, each on a thread.
        std::vector<Band> parts(stretches_);
        std::vector<size_t> holding;
        for (size_t s = 0; s < stretches_; ++s) {
            const auto& c = counts_[s];
            if (!c.empty() && std::any_of(c.begin() + ptrdiff_t(low), c.begin() + ptrdiff_t(high), [](uint32_t n) { return n > 0; }))
                holding.push_back(s);
        }
        const std::pair<uint32_t, int64_t> last = *last_;
        parallelFor(holding.size(), [&](size_t h) {
            Stretch stretch;
            read(holding[h], stretch);
            Band& part = parts[holding[h]];
            each(stretch, smallestOf(low), [&](uint32_t entry, int64_t size) {
                const size_t c = classOf(size);
                if (c < high && before(last, {entry, size})) part.emplace_back(entry, size);
            });
        }, threads_);
        size_t size = 0;
        for (const Band& part : parts) size += part.size();
        LargePages::reserve(band, size);
        for (const Band& part : parts) band.insert(band.end(), part.begin(), part.end());
    }
    if (!band.empty()) {
        last_ = *std::max_element(band.begin(), band.end(), before);
        given_ += band.size();
    }
    return band;
}

std::vector<uint32_t> KeptSizeBands::regionStarts(int threads) const {
    uint64_t all = 0;
    for (const uint64_t n : total_) all += n;
    std::vector<uint32_t> starts{0};
    uint64_t before = 0;
    for (size_t s = 0; s + 1 < stretches_ && starts.size() < size_t(threads); ++s) {
        // A region starts at the first stretch whose hits come after its share.
        while (starts.size() < size_t(threads) && before >= all * starts.size() / uint64_t(threads) && before > 0)
            starts.push_back(begin_ + uint32_t(s) * kStretch);
        for (const uint32_t n : counts_[s]) before += n;
    }
    while (starts.size() < size_t(threads)) starts.push_back(end_);
    return starts;
}

}  // namespace kestrova
