#pragma once

#include "platform/MountTree.h"

#include "search/SearchFilterKind.h"
#include "search/SearchFilters.h"
#include "search/SearchResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kestrova {

class LockedFlag;

// Turns what the search helper prints into the searcher's answer while it arrives: the bytes
// are cut into lines (raw bytes, one absolute path each), Trash paths and paths that do not lie
// plainly inside the scope are left out, so is what lies inside a network or FUSE mount (whose
// mount point is taken by name, unread), the rest is looked up on disk in bounded batches,
// filtered by kind and bounds, and only the best `maxResults` by the searcher's order are kept.
// When the helper says that its paths come in that order, reading ends as soon as no later path
// can be kept. Memory stays flat whatever the helper prints: a bounded batch of waiting paths,
// one partial line and the kept results. Not thread-safe: one thread feeds it; the status checks
// of a batch run on a few threads of their own.
class HelperOutputReader {
public:
    // The longest line taken; a longer one (no path is that long) is skipped to its end.
    static constexpr size_t kMaxLine = 1 << 20;
    // Paths gathered before their status is read, and their most bytes.
    static constexpr size_t kBatch = 4096;
    static constexpr size_t kBatchBytes = 8 << 20;
    // Paths gathered when they come in the searcher's order.
    static constexpr size_t kOrderedBatch = 256;

    // `homeTrash`: the home Trash folder; `cancel`: once set, nothing more is looked up.
    HelperOutputReader(std::optional<SearchFilterKind> kind, SearchFilters filters, std::string homeTrash,
                       size_t maxResults, const LockedFlag* cancel = nullptr, int statusThreads = 4);

    // Only paths below `scope` are taken ("/" at first: any absolute path).
    void setScope(std::string scope);

    // Takes the next piece of output, cut anywhere. Once done(), the rest is not looked at.
    void feed(std::string_view bytes);
    // The helper printed nothing for a moment (it reads statuses before its next lines): the
    // paths waiting are looked up now when they may fill the results, so that reading ends
    // without waiting for lines that could not be kept.
    void idle();
    // Whether the helper's paths come in the searcher's order and nothing after the ones read
    // can be kept: the output need not be read any further.
    bool done() const { return done_; }
    // Ends the output (an unterminated last line counts) and returns the kept results in order:
    // by size, largest first, when a size bound is set, else by depth, shallowest first; equal
    // keys keep the helper's order.
    std::vector<SearchResult> finish();

    // How many lines were looked up on disk: a line that cannot reach the kept ones is not.
    uint64_t statusReads() const { return statusReads_; }

private:
    struct Waiting {
        std::string path;
        uint64_t order;
        int64_t depthKey;
    };
    struct Kept {
        int64_t key;
        uint64_t order;
        SearchResult result;
    };
    void takeLine(std::string_view line);
    bool plainlyInScope(std::string_view line) const;
    void checkBatch();
    bool full() const { return kept_.size() >= maxResults_; }
    bool cancelled() const;
    void keep(Kept k);

    std::optional<SearchFilterKind> kind_;
    SearchFilters filters_;
    std::string homeTrash_;
    size_t maxResults_;
    const LockedFlag* cancel_;
    int statusThreads_;
    bool bySize_;

    std::string scopePrefix_ = "/";
    // The mount points below the scope, by name: a network or FUSE mount there is passed over,
    // as the helper's own walk passes it over, and nothing printed on it is looked up (its mount
    // point is taken by name).
    MountTree mountTree_ {MountTable()};
    const MountTree::Node* scopeMounts_ = nullptr;
    // Whether the helper said its paths come in the searcher's order, and they did so far.
    bool ordered_ = false;
    int64_t lastDepthKey_ = 0;
    bool done_ = false;
    size_t batchBytes_ = 0;

    std::string partial_;
    bool skippingLongLine_ = false;
    uint64_t lines_ = 0;
    uint64_t statusReads_ = 0;
    std::vector<Waiting> batch_;
    // A max-heap on (key, order): its top is the worst kept result, the first to go.
    std::vector<Kept> kept_;
};

}  // namespace kestrova
