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
    parallelFor(stretches_, [&](size_t s) {
        Band hits;
        hitsOf(s, hits);
        if (hits.empty()) return;
        counts_[s].assign(kClasses, 0);
        for (const auto& hit : hits) ++counts_[s][classOf(hit.second)];
    }, threads_);
    total_.assign(kClasses, 0);
    for (const auto& c : counts_)
        for (size_t k = 0; k < c.size(); ++k) total_[k] += c[k];
}

void KeptSizeBands::hitsOf(size_t s, Band& out) const {
    out.clear();
    if (s + 1 == stretches_) {
        for (uint32_t k = 0; k < added_.size(); ++k) out.emplace_back(added_.first() + k, added_.entry(added_.first() + k).size);
        return;
    }
    const uint32_t from = begin_ + uint32_t(s) * kStretch, to = uint32_t(std::min<uint64_t>(end_, uint64_t(from) + kStretch));
    std::vector<uint32_t> hits;
    runHits_(from, to, hits);
    out.reserve(hits.size());
    // Sizes moved since the index was written are the refresh's.
    const auto moved = updates_ ? updates_->between(from, to) : std::span<const SearchIndexUpdates::Update>();
    auto u = moved.begin();
    for (const uint32_t hit : hits) {
        while (u != moved.end() && u->entry < hit) ++u;
        out.emplace_back(hit, u != moved.end() && u->entry == hit ? u->size : index_.fileSize(hit));
    }
}

KeptSizeBands::Band KeptSizeBands::next() {
    // The classes of the next band: from the largest left down until it holds enough.
    const uint64_t want = given_ == 0 ? kFirstBand : given_ * kGrowth;
    size_t low = below_;
    uint64_t holds = 0;
    while (low > 0 && holds < want) holds += total_[--low];
    if (holds == 0) {
        below_ = 0;
        return {};
    }
    const size_t high = below_;
    below_ = low;
    given_ += holds;
    // Picked out of the stretches that hold any of it, each on a thread.
    std::vector<Band> parts(stretches_);
    std::vector<size_t> holding;
    for (size_t s = 0; s < stretches_; ++s) {
        const auto& c = counts_[s];
        if (!c.empty() && std::any_of(c.begin() + ptrdiff_t(low), c.begin() + ptrdiff_t(high), [](uint32_t n) { return n > 0; }))
            holding.push_back(s);
    }
    parallelFor(holding.size(), [&](size_t h) {
        Band& part = parts[holding[h]];
        hitsOf(holding[h], part);
        std::erase_if(part, [&](const auto& hit) {
            const size_t k = classOf(hit.second);
            return k < low || k >= high;
        });
    }, threads_);
    Band band;
    LargePages::reserve(band, holds);
    for (const Band& part : parts) band.insert(band.end(), part.begin(), part.end());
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
