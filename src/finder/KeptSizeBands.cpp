#include "finder/KeptSizeBands.h"

#include "core/parallel/ParallelFor.h"
#include "finder/AddedHits.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/LargePages.h"

#include <algorithm>
#include <bit>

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

KeptSizeBands::KeptSizeBands(const SearchIndex& index, const SearchIndexUpdates* updates, const AddedHits& added, uint32_t begin,
                             uint32_t end, RunHits runHits, int threads)
    : index_(index), updates_(updates), added_(added), begin_(begin), end_(std::max(begin, end)), runHits_(std::move(runHits)),
      threads_(std::max(threads, 1)) {
    stretches_ = (size_t(end_ - begin_) + kStretch - 1) / kStretch + 1;
    counts_.assign(stretches_, {});
    firstOf_.assign(stretches_, {});
    parallelFor(stretches_, [&](size_t s) {
        std::vector<uint32_t> hits;
        std::vector<int64_t> sizes;
        hitsOf(s, hits, sizes);
        if (hits.empty()) return;
        std::vector<uint32_t>& counts = counts_[s];
        counts.assign(kClasses, 0);
        for (const int64_t size : sizes) ++counts[classOf(size)];
        // Its first hits are among those of the fewest largest classes that hold enough.
        size_t low = kClasses;
        for (uint64_t held = 0; low > 0 && held < kFirstBand;) held += counts[--low];
        Band& first = firstOf_[s];
        for (size_t h = 0; h < hits.size(); ++h)
            if (classOf(sizes[h]) >= low) first.emplace_back(hits[h], sizes[h]);
        if (first.size() > kFirstBand) {
            std::nth_element(first.begin(), first.begin() + ptrdiff_t(kFirstBand - 1), first.end(), before);
            first.resize(kFirstBand);
        }
    }, threads_);
    total_.assign(kClasses, 0);
    for (const auto& c : counts_)
        for (size_t k = 0; k < c.size(); ++k) total_[k] += c[k];
}

void KeptSizeBands::hitsOf(size_t s, std::vector<uint32_t>& hits, std::vector<int64_t>& sizes) const {
    hits.clear();
    sizes.clear();
    if (s + 1 == stretches_) {
        for (uint32_t k = 0; k < added_.size(); ++k) {
            hits.push_back(added_.first() + k);
            sizes.push_back(added_.entry(added_.first() + k).size);
        }
        return;
    }
    const uint32_t from = begin_ + uint32_t(s) * kStretch, to = uint32_t(std::min<uint64_t>(end_, uint64_t(from) + kStretch));
    runHits_(from, to, hits);
    sizes.resize(hits.size());
    for (size_t h = 0; h < hits.size(); ++h) sizes[h] = index_.fileSize(hits[h]);
    // Sizes moved since the index was written are the refresh's.
    if (updates_)
        for (const auto& u : updates_->between(from, to)) {
            const auto at = std::lower_bound(hits.begin(), hits.end(), u.entry);
            if (at != hits.end() && *at == u.entry) sizes[size_t(at - hits.begin())] = u.size;
        }
}

KeptSizeBands::Band KeptSizeBands::next() {
    Band band;
    if (!last_) {
        // The first band: the first hits of all, out of the first of each stretch.
        for (Band& first : firstOf_) band.insert(band.end(), first.begin(), first.end());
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
            std::vector<uint32_t> hits;
            std::vector<int64_t> sizes;
            hitsOf(holding[h], hits, sizes);
            Band& part = parts[holding[h]];
            for (size_t k = 0; k < hits.size(); ++k) {
                const size_t c = classOf(sizes[k]);
                if (c >= low && c < high && before(last, {hits[k], sizes[k]})) part.emplace_back(hits[k], sizes[k]);
            }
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
