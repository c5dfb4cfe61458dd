#include "finder/AnswerRounds.h"

#include "finder/AddedHits.h"
#include "finder/AnswerLines.h"
#include "finder/ResultOrder.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexUpdates.h"
#include "finder/StatusRereader.h"
#include "platform/LargePages.h"

#include <algorithm>
#include <string>

namespace kestrova {

std::vector<std::pair<uint32_t, int64_t>> AnswerRounds::keptSizes(const SearchIndex& index, const SearchIndexUpdates* updates,
                                                                  const std::vector<uint32_t>& hits, const AddedHits& added) {
    // Millions of pairs under a broad bound: filled on huge pages where the kernel offers them.
    std::vector<std::pair<uint32_t, int64_t>> kept;
    LargePages::reserve(kept, hits.size());
    for (const uint32_t hit : hits) kept.emplace_back(hit, added.holds(hit) ? added.entry(hit).size : index.fileSize(hit));
    if (updates && !hits.empty())
        for (const auto& u : updates->between(hits.front(), hits.back() + 1)) {
            const auto it = std::lower_bound(kept.begin(), kept.end(), u.entry, [](const auto& k, uint32_t e) { return k.first < e; });
            if (it != kept.end() && it->first == u.entry) it->second = u.size;
        }
    return kept;
}

void AnswerRounds::bySize(std::vector<std::pair<uint32_t, int64_t>> kept, StatusRereader& status, AnswerLines& out) {
    auto larger = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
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
    size_t done = 0, round = 1024;
    bool sorted = false;
    while (done < kept.size() && !out.readerGone()) {
        const auto rest = kept.begin() + ptrdiff_t(done);
        size_t count = std::min(round, kept.size() - done);
        if (count < kept.size() - done) {
            // The first round is picked out of the rest; the rounds after it come from the rest
            // sorted once.
            if (!sorted && done > 0) {
                std::sort(rest, kept.end(), larger);
                sorted = true;
            }
            if (!sorted) std::nth_element(rest, rest + ptrdiff_t(count - 1), kept.end(), larger);
            const int64_t least = (rest + ptrdiff_t(count - 1))->second;
            const auto tiesEnd = sorted ? std::find_if(rest + ptrdiff_t(count), kept.end(), [&](const auto& e) { return e.second < least; })
                                        : std::partition(rest + ptrdiff_t(count), kept.end(), [&](const auto& e) { return e.second >= least; });
            count = size_t(tiesEnd - rest);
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
        // Nothing left unread keeps a size as large as the smallest kept size of this round.
        const bool last = done == kept.size();
        const int64_t unreadBelow = last ? 0 : (rest + ptrdiff_t(count - 1))->second;
        while (!waiting.empty() && !out.readerGone() && (last || waiting.front().size >= unreadBelow)) {
            out.print(waiting.front().entry);
            std::pop_heap(waiting.begin(), waiting.end(), after);
            waiting.pop_back();
        }
        // The next round sorts what is left (millions of hits under a broad bound): the reader
        // has this round's lines first.
        out.flush();
        round = std::min(round * 4, kRound);
    }
}

void AnswerRounds::byDepth(std::vector<uint32_t> hits, const SearchIndex& index, uint32_t top, const AddedHits& added, StatusRereader* status,
                           AnswerLines& out) {
    // The index's hits come first (in the index's order), the added ones after them.
    const auto firstAdded = std::find_if(hits.begin(), hits.end(), [&](uint32_t i) { return added.holds(i); });
    std::vector<uint32_t> addedOnes(firstAdded, hits.end());
    hits.erase(firstAdded, hits.end());
    std::vector<uint32_t> keys;
    ResultOrder(index, top, out.prefix()).byDepth(hits, addedOnes.empty() ? nullptr : &keys);
    if (!addedOnes.empty()) {
        // Each added hit after the index's of the same depth, the added ones in their own order.
        const bool scopeInNodeModules = out.prefix().find("/node_modules/") != std::string::npos;
        std::vector<std::pair<int64_t, uint32_t>> byKey;
        for (const uint32_t i : addedOnes) byKey.emplace_back(added.depthKey(i, scopeInNodeModules), i);
        std::stable_sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint32_t> merged;
        merged.reserve(hits.size() + byKey.size());
        size_t a = 0;
        for (size_t h = 0; h < hits.size(); ++h) {
            for (; a < byKey.size() && byKey[a].first < int64_t(keys[h]); ++a) merged.push_back(byKey[a].second);
            merged.push_back(hits[h]);
        }
        for (; a < byKey.size(); ++a) merged.push_back(byKey[a].second);
        hits = std::move(merged);
    }
    std::vector<std::pair<uint32_t, uint32_t>> byEntry;  // (entry, place in the round)
    std::vector<uint32_t> entries;
    std::vector<uint8_t> meets, found;
    size_t round = 1024;
    for (size_t first = 0; first < hits.size() && !out.readerGone(); first += round, round = std::min(round * 4, kRound)) {
        const size_t count = std::min(round, hits.size() - first);
        meets.assign(count, 1);
        if (status) {
            byEntry.resize(count);
            for (size_t h = 0; h < count; ++h) byEntry[h] = {hits[first + h], uint32_t(h)};
            std::sort(byEntry.begin(), byEntry.end());
            entries.resize(count);
            for (size_t h = 0; h < count; ++h) entries[h] = byEntry[h].first;
            found.assign(count, 0);
            status->read(entries.data(), count, found.data(), nullptr);
            for (size_t h = 0; h < count; ++h) meets[byEntry[h].second] = found[h];
        }
        for (size_t h = 0; h < count && !out.readerGone(); ++h)
            if (meets[h]) out.print(hits[first + h]);
    }
}

}  // namespace kestrova
