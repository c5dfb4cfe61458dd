#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

class AddedHits;
class AnswerLines;
class SearchIndex;
class StatusRereader;

// Prints the hits of an answer from the index in the order the searcher shows them, in rounds
// that grow, each round's status read again before its lines go out: the searcher has its first
// results without waiting for every hit's status.
class AnswerRounds {
public:
    // (entry, size the index keeps) of hits, in the index's order.
    using Band = std::vector<std::pair<uint32_t, int64_t>>;
    // The next band of hits by kept size, each kept size in it below those of the bands before
    // and above those after; empty once none is left.
    using SizeBands = std::function<Band()>;
    // Appends the next hits of the index in the shallowest-first order, at least `want` of them
    // unless fewer are left, with their keys; false once none is left after them.
    using DepthHits = std::function<bool(size_t want, std::vector<uint32_t>& hits, std::vector<int64_t>& keys)>;

    // Largest first, without reading every hit's status before the first line: the hits go in
    // rounds by the sizes the index keeps (with the moved statuses), largest first and equal sizes
    // in the index's order, a band at a time; a hit read is printed once nothing left unread comes
    // before it by its kept size (so equal sizes keep the index's order, as the searcher's sort does).
    static void bySize(const SizeBands& nextBand, StatusRereader& status, AnswerLines& out);
    // Shallowest first, in rounds that grow: the searcher's hundred usually lie in the first few
    // hundred, and it stops reading soon after. Each added hit of `added` comes after the index's
    // of the same key. Each round's status is read in the index's order (none is read when
    // `status` is null: the name alone decides).
    static void byDepth(const DepthHits& next, const AddedHits& added, bool scopeInNodeModules, StatusRereader* status,
                        AnswerLines& out);
    // The hits of the index below entry `top` (in its order), whose path is `prefix`, given in the
    // shallowest-first order, sorted at once.
    static DepthHits sortedByDepth(std::vector<uint32_t> hits, const SearchIndex& index, uint32_t top, std::string_view prefix);

private:
    // The largest round.
    static constexpr size_t kRound = 1 << 16;
};

}  // namespace kestrova
