#pragma once

#include "core/scan/FileNode.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Every node's display name of one tree, decoded and lower-cased once, so that a search per
// keystroke compares bytes instead of folding a million names each time. Most names fold to
// themselves (lower-case ASCII above all); those are read from the node, and only the others
// are copied, as UTF-8 in one buffer behind a two-byte length. The table is four bytes a node
// and the copies. Read-only once built; safe to share across threads.
class FolderSearchNames {
public:
    // Folds the name of every node under `root` (the root included). Runs off the GUI thread.
    static FolderSearchNames build(const FileNode* root);

    // The folded name of a node of the tree the table was built for; empty for a node whose id
    // that tree does not have.
    std::string_view name(const FileNode& node) const {
        const auto id = size_t(node.id());
        if (id >= copies_.size()) return {};
        const uint32_t at = copies_[id];
        if (at == kOwnName) return node.name();
        uint16_t length = 0;
        std::memcpy(&length, buffer_.data() + at, sizeof length);
        return {buffer_.data() + at + sizeof length, length};
    }
    // How many ids the table covers.
    size_t size() const { return copies_.size(); }
    // The bytes the table holds on the heap.
    size_t memoryBytes() const;

    // The one folding rule, for names (raw bytes, decoded as file names are) and query words
    // alike, so both are compared the same way: lower case, as UTF-8.
    static std::string fold(std::string_view rawName);
    static std::string fold(const QString& text);

private:
    // In copies_: the node's own name is its folded name.
    static constexpr uint32_t kOwnName = UINT32_MAX;

    std::string buffer_;
    std::vector<uint32_t> copies_;  // by id: kOwnName or where the folded copy starts in buffer_
};

}  // namespace kestrova
