#pragma once

// The walk of the search index builder: a folder tree read on several threads into the builder's
// nodes, one folder at a time. A folder unchanged since the old index keeps the old index's
// entries (only its subfolders are looked at again); any other is listed anew and compared with
// what the old index held of it.

#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexUpdates.h"
#include "platform/FileIdentity.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

class MountTable;
class MountTree;
class SearchIndex;

class SearchIndexWalk {
public:
    // What a walk keeps: every entry, or nothing but whether (or how many) folders changed.
    enum class Mode { keep, firstChange, countChanges };

    // Walks `root` as `old` left it, passing over the `skipped` folders and the mount points
    // the table names (asking each folder once `mountsChanged`); the walk's top, or nothing when
    // the root cannot be opened. `listed` is how many folders it found changed; `updates`, when
    // given, takes the moved status of the old index's entries it found, in rising order.
    // `readFiles` reads the status of the files of unchanged folders again.
    static std::unique_ptr<SearchIndexBuilder::Node> walkRoot(const std::string& root, const SearchIndex* old,
                                                              const std::vector<FileIdentity>& skipped, int threads,
                                                              Mode mode, const MountTable& mountTable,
                                                              const MountTree& mountTree, std::atomic<bool>& mountsChanged,
                                                              uint64_t& listed,
                                                              std::vector<SearchIndexUpdates::Update>* updates = nullptr,
                                                              bool readFiles = false);

    // For tests: called on a thread of the walk with the path below the root of each unchanged
    // folder whose subfolders are about to be looked up without it being listed, so that a test
    // can change the tree at that point. Set while no walk runs; none by default.
    static void setLookUpHook(std::function<void(const std::string& folder)> hook);
};

}  // namespace kestrova
