#pragma once

#include "core/scan/FileNode.h"
#include "core/tags/TagCondition.h"
#include "core/tags/TagRule.h"
#include "platform/StopToken.h"

#include <cstdint>
#include <vector>

namespace kestrova {

// Evaluates tag rules against a finished scan. Keeps no state, never changes the tree and
// reports nothing but its answers, so it may run on any thread; a test that cannot be made (an
// unreadable file, a size that is not a size) is simply false.
class TagEngine {
public:
    // How much of a file the content test reads.
    static constexpr int64_t kContentLimit = 1'000'000;

    // The regular files under `root` that satisfy an enabled rule, in walk order: depth first,
    // each node before its children, each folder's children from the last (smallest) to the
    // first. Empty for a disabled rule. A rule that reads files' content reads them on all cores
    // and returns when all are done, or once `stop` says so (asked before each piece of a file
    // is read): the result is then empty.
    static std::vector<const FileNode*> matches(const TagRule& rule, const FileNode* root, const StopToken* stop = nullptr);
    // Whether the node satisfies the rule's conditions (all, or any with matchAny), tested in
    // order and stopping once the outcome is known; ignores isEnabled and the node's kind.
    static bool matchesRule(const FileNode& node, const TagRule& rule);
    // Whether one condition holds for the node.
    static bool matchCondition(const TagCondition& condition, const FileNode& node);

    // How many files the content test has tried to read in this process; shows that a cheaper
    // condition placed first spares the read.
    static uint64_t contentReadCount();
};

}  // namespace kestrova
