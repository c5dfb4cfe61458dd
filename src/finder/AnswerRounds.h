#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrova {

class AddedHits;
class AnswerLines;
class SearchIndex;
class SearchIndexUpdates;
class StatusRereader;

// Prints the hits of an answer from the index in the order the searcher shows them, in rounds
// that grow, each round's status read again before its lines go out: the searcher has its first
// results without waiting for every hit's status.
class AnswerRounds {
public:
    // The sizes the index keeps for `hits` (in the index's order), with the moved statuses `updates`.
    static std::vector<std::pair<uint32_t, int64_t>> keptSizes(const SearchIndex& index, const SearchIndexUpdates* updates,
                                                               const std::vector<uint32_t>& hits, const AddedHits& added);
    // Largest first, without reading every hit's status before the first line: the hits go in
    // rounds by the sizes the index keeps (with the moved statuses), largest first, each round
    // holding every hit of the same kept size as its smallest; a hit read is printed once nothing
    // left unread keeps a size as large (so equal sizes keep the index's order, as the searcher's
    // sort does). `kept`: (entry, kept size) in the index's order.
    static void bySize(std::vector<std::pair<uint32_t, int64_t>> kept, StatusRereader& status, AnswerLines& out);
    // Shallowest first, in rounds that grow: the searcher's hundred usually lie in the first few
    // hundred, and it stops reading soon after. Each round's status is read in the index's order
    // (none is read when `status` is null: the name alone decides).
    static void byDepth(std::vector<uint32_t> hits, const SearchIndex& index, uint32_t top, const AddedHits& added, StatusRereader* status,
                        AnswerLines& out);

private:
    // The largest round.
    static constexpr size_t kRound = 1 << 16;
};

}  // namespace kestrova
