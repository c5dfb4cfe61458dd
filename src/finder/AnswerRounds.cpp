#include "finder/AnswerRounds.h"

#include "finder/AddedHits.h"
#include "finder/AnswerLines.h"
#include "finder/ResultOrder.h"
#include "finder/StatusRereader.h"

#include <algorithm>
#include <memory>

namespace kestrova {

void AnswerRounds::bySize(const SizeBands& nextBand, StatusRereader& status, AnswerLines& out) {
    // The answer's order by kept size: the larger first, then the first in the index.
    auto before = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
    // Read and meeting the query, not printed yet: a heap whose top is the largest, then the
    // first in the index.
    struct Read {
        int64_t size;
        uint32_t entry;
    };
    auto after = [](const Read& a, const Read& b) { return a.size != b.size ? a.size < b.size : a.entry > b.entry; };
    std::vector<Read> waiting;
    std::vector<uint32_t> entries;
    std::vector<uint8_t> meets;
    std::vector<int64_t> sizes;
    Band band = nextBand();
    size_t done = 0, round = 1024;
    bool sorted = false;
    while (done < band.size() && !out.readerGone()) {
        const auto rest = band.begin() + ptrdiff_t(done);
        const size_t count = std::min(round, band.size() - done);
        std::pair<uint32_t, int64_t> lastOfRound;
        if (count < band.size() - done) {
            // The first round is picked out of the band; the rounds after it come from the rest
            // sorted once.
            if (!sorted && done > 0) {
                std::sort(rest, band.end(), before);
                sorted = true;
            }
            if (!sorted) std::nth_element(rest, rest + ptrdiff_t(count - 1), band.end(), before);
            lastOfRound = *(rest + ptrdiff_t(count - 1));
        } else {
            lastOfRound = *std::max_element(rest, band.end(), before);
        }
        // The round's status in the index's order.
        entries.resize(count);
        for (size_t h = 0; h < count; ++h) entries[h] = (rest + ptrdiff_t(h))->first;
        std::sort(entries.begin(), entries.end());
        meets.assign(count, 0);
        sizes.assign(count, 0);
        status.read(entries.data(), count, meets.data(), sizes.data());
        for (size_t h = 0; h < count; ++h)
            if (meets[h]) {
                waiting.push_back({sizes[h], entries[h]});
                std::push_heap(waiting.begin(), waiting.end(), after);
            }
        done += count;
        if (done == band.size()) {
            band = nextBand();
            done = 0;
            sorted = false;
        }
        // Nothing left unread comes before the last of this round.
        const bool last = band.empty();
        while (!waiting.empty() && !out.readerGone() &&
               (last || before(std::pair(waiting.front().entry, waiting.front().size), lastOfRound) ||
                (waiting.front().entry == lastOfRound.first && waiting.front().size == lastOfRound.second))) {
            out.print(waiting.front().entry);
            std::pop_heap(waiting.begin(), waiting.end(), after);
            waiting.pop_back();
        }
        // The next round may sort what is left (millions of hits under a broad bound): the reader
        // has this round's lines first.
        out.flush();
        round = std::min(round * 4, kRound);
    }
}

void AnswerRounds::byDepth(const DepthHits& next, const AddedHits& added, bool scopeInNodeModules, StatusRereader* status,
                           AnswerLines& out) {
    // The added hits by key, in their own order where keys are equal.
    std::vector<std::pair<int64_t, uint32_t>> addedByKey;
    for (uint32_t k = 0; k < added.size(); ++k) addedByKey.emplace_back(added.depthKey(added.first() + k, scopeInNodeModules), added.first() + k);
    std::stable_sort(addedByKey.begin(), addedByKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t nextAdded = 0;
    std::vector<uint32_t> found, hits;
    std::vector<int64_t> keys;
    std::vector<std::pair<uint32_t, uint32_t>> byEntry;  // (entry, place in the round)
    std::vector<uint32_t> entries;
    std::vector<uint8_t> meets, read;
    bool more = true;
    for (size_t round = 1024; more && !out.readerGone(); round = std::min(round * 4, kRound)) {
        found.clear();
        keys.clear();
        more = next(round, found, keys);
        // Each added hit after the index's of the same key.
        hits.clear();
        for (size_t h = 0; h < found.size(); ++h) {
            for (; nextAdded < addedByKey.size() && addedByKey[nextAdded].first < keys[h]; ++nextAdded) hits.push_back(addedByKey[nextAdded].second);
            hits.push_back(found[h]);
        }
        if (!more)
            for (; nextAdded < addedByKey.size(); ++nextAdded) hits.push_back(addedByKey[nextAdded].second);
        const size_t count = hits.size();
        meets.assign(count, 1);
        if (status) {
            byEntry.resize(count);
            for (size_t h = 0; h < count; ++h) byEntry[h] = {hits[h], uint32_t(h)};
            std::sort(byEntry.begin(), byEntry.end());
            entries.resize(count);
            for (size_t h = 0; h < count; ++h) entries[h] = byEntry[h].first;
            read.assign(count, 0);
            status->read(entries.data(), count, read.data(), nullptr);
            for (size_t h = 0; h < count; ++h) meets[byEntry[h].second] = read[h];
        }
        for (size_t h = 0; h < count && !out.readerGone(); ++h)
            if (meets[h]) out.print(hits[h]);
        out.flush();
    }
}

AnswerRounds::DepthHits AnswerRounds::sortedByDepth(std::vector<uint32_t> hits, const SearchIndex& index, uint32_t top,
                                                    std::string_view prefix) {
    auto keys = std::make_shared<std::vector<uint32_t>>();
    ResultOrder(index, top, prefix).byDepth(hits, keys.get());
    return [hits = std::make_shared<std::vector<uint32_t>>(std::move(hits)), keys, at = size_t(0)](
               size_t want, std::vector<uint32_t>& out, std::vector<int64_t>& outKeys) mutable {
        const size_t to = std::min(hits->size(), at + want);
        out.insert(out.end(), hits->begin() + ptrdiff_t(at), hits->begin() + ptrdiff_t(to));
        outKeys.insert(outKeys.end(), keys->begin() + ptrdiff_t(at), keys->begin() + ptrdiff_t(to));
        at = to;
        return at < hits->size();
    };
}

}  // namespace kestrova
