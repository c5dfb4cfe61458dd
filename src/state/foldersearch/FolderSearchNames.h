#pragma once

#include "core/scan/FileNode.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Every node's display name of one tree, decoded and lower-cased once, so that a search per
// keystroke compares bytes instead of folding a million names each time. Names are kept as
// UTF-8 in one buffer, looked up by node id. Read-only once built; safe to share across threads.
class FolderSearchNames {
public:
    // Folds the name of every node under `root` (the root included). Runs off the GUI thread.
    static FolderSearchNames build(const FileNode* root);

    // The folded name of the node with the id; empty for an id the tree does not have.
    std::string_view name(int64_t id) const {
        if (id < 0 || size_t(id) >= lengths_.size()) return {};
        return {buffer_.data() + starts_[size_t(id)], lengths_[size_t(id)]};
    }
    // How many ids the table covers.
    size_t size() const { return lengths_.size(); }
    // The bytes the table holds on the heap.
    size_t memoryBytes() const;

    // The one folding rule, for names (raw bytes, decoded as file names are) and query words
    // alike, so both are compared the same way: lower case, as UTF-8.
    static std::string fold(std::string_view rawName);
    static std::string fold(const QString& text);

private:
    std::string buffer_;
    std::vector<uint32_t> starts_;
    std::vector<uint16_t> lengths_;
};

}  // namespace kestrova
