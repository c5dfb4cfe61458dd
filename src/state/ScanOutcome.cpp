#include "state/ScanOutcome.h"

#include "core/scan/DiskScanner.h"
#include "platform/FileSystem.h"

namespace kestrova {

ScanOutcome ScanOutcome::read(const std::string& path, const ReadingControl& run,
                              const std::function<void(const ScanProgress&)>& progress) {
    ScanOutcome outcome;
    try {
        DiskScanner scanner(0);
        outcome.tree = scanner.scan(
            path,
            [&run, &progress](const ScanProgress& p) {
                if (run.isStopped()) return false;
                progress(p);
                return true;
            },
            [&run] { return run.isStopped(); });
        outcome.index = indexOf(*outcome.tree);
        // What staging an item judges its protection by, read here rather than on the
        // window's thread when the user stages (the item may be on a mount that hangs).
        outcome.resolvedRoot = FileSystem::realPath(path);
        outcome.homePlaces = Trash::HomePlaces::read();
    } catch (const DiskScanError& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

std::vector<FileNode*> ScanOutcome::indexOf(const ScanTree& tree) {
    // Walked without recursion. Sized from the arenas' own count, which includes links and
    // special files (the root's totals leave them out, and a table grown past its room by
    // doubling keeps half of it empty).
    std::vector<FileNode*> index(tree.nodeCount(), nullptr);
    FileNode* root = tree.root();
    std::vector<FileNode*> stack{root};
    while (!stack.empty()) {
        FileNode* n = stack.back();
        stack.pop_back();
        const auto id = size_t(n->id());
        if (id >= index.size()) index.resize(id + 1, nullptr);
        index[id] = n;
        for (FileNode* c : n->children()) stack.push_back(c);
    }
    return index;
}

}  // namespace kestrova
