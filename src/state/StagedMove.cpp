#include "state/StagedMove.h"

#include "core/scan/ByteFormatter.h"
#include "platform/FileSystem.h"
#include "platform/FoundItem.h"
#include "platform/MountTable.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {

namespace {

// A reason from the platform layer (raw bytes, paths included) as one sentence of a message.
QString sentence(const std::string& reason) {
    QString text = QFile::decodeName(QByteArray::fromStdString(reason));
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

// Why a copy staged as a duplicate stays: it is not the file the duplicate search compared.
const char* const kChangedSinceSearch = "it changed since the duplicate search";
// Why a copy staged as a duplicate stays: the copy kept in its place no longer holds its content.
const char* const kKeptCopyChanged = "the kept copy changed since the duplicate search";

// Whether a group's kept copy is still the file the duplicate search compared: there, the same
// file, of the same size, modification and change times. Reached as the scan reached it: below
// its top folder, which must still be the one scanned, following no link on the way.
bool keptCopyHolds(const KeptCopy& kept) {
    const UniqueFd top(FileSystem::openDirectoryFollowingLink(kept.top));
    struct stat st {};
    if (!top.valid() || ::fstat(top.get(), &st) != 0 || !kept.topIdentity.matches(st)) return false;
    const size_t slash = kept.relative.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view() : std::string_view(kept.relative).substr(0, slash);
    const std::string name = slash == std::string::npos ? kept.relative : kept.relative.substr(slash + 1);
    const UniqueFd parent(FileSystem::openBeneath(top.get(), folder, O_RDONLY | O_DIRECTORY));
    return parent.valid() && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && kept.version.matches(st);
}

// Moves one staged item to the Trash. A scanned item is reached from its scan root without
// following any link and moved only while its device and inode are still the scanned ones, so
// that a folder swapped for a link since the scan never leads the move elsewhere. An item a tool
// found outside the scan carries where it was found in the same way; only a synthetic item made
// without that moves by its path. A copy staged as a duplicate moves only while it is still the
// file that was compared: same size, modification and change times. Renaming a path of a file
// moves its change time, so once another path of the same file went in this run
// (`otherPathMoved`), its size and modification time stand for its content. Once the run has left
// the move behind (`abandoned`), the item is no longer taken when its status comes at last.
Trash::Outcome moveStagedItem(const NodeRef& ref, const std::string& path, bool otherPathMoved,
                              const std::atomic<bool>& abandoned) {
    const FileNode& node = *ref;
    auto wanted = [&abandoned](Trash::IdentityCheck check) {
        return [&abandoned, check = std::move(check)](const struct stat& st) { return !abandoned && check(st); };
    };
    if (!node.hasIdentity()) return Trash::moveBelow(path, {}, {}, wanted([](const struct stat&) { return true; }));
    auto isScanned = [](const FileNode* n) {
        return [n](const struct stat& st) { return n->isSameItem(st.st_dev, st.st_ino); };
    };
    const FileNode* top = node.top();
    if (ref.kept && !keptCopyHolds(*ref.kept)) return {false, kKeptCopyChanged};
    if (!ref.compared) return Trash::moveBelow(top->path(), node.relativePath(), isScanned(top), wanted(isScanned(&node)));

    const FileVersion version = *ref.compared;
    bool changed = false;
    auto isCompared = [&](const struct stat& st) {
        if (!node.isSameItem(st.st_dev, st.st_ino)) return false;
        const FileVersion now = FileVersion::of(st);
        const bool same = otherPathMoved ? now.identity == version.identity && now.size == version.size &&
                                               now.modifiedSeconds == version.modifiedSeconds &&
                                               now.modifiedNanoseconds == version.modifiedNanoseconds
                                         : now == version;
        changed = !same;
        return same;
    };
    Trash::Outcome outcome = Trash::moveBelow(top->path(), node.relativePath(), isScanned(top), wanted(isCompared));
    if (!outcome.moved && changed) outcome.reason = kChangedSinceSearch;
    return outcome;
}

std::atomic<int> threadsGoing_ {0};

// One item's move on a thread of its own, and what the run and that thread share of it.
struct ItemMove {
    NodeRef ref;
    std::string path;
    bool otherPathMoved = false;
    std::atomic<bool> abandoned {false};  // set under `lock`, read by the move without it

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    Trash::Outcome outcome;
    // For an item that stayed: whether it is still there as the item meant, and where.
    bool stillThere = false;
    uint64_t device = 0;
    uint64_t inode = 0;

    // The move, then, for an item that stayed, a look at whether it is still there: an item that
    // vanished, or whose path now leads to another item, is only named; one whose status cannot
    // be read for another reason is taken to be there still.
    void work() {
        Trash::Outcome result = moveStagedItem(ref, path, otherPathMoved, abandoned);
        bool there = false;
        uint64_t dev = 0, ino = 0;
        if (!result.moved && !abandoned) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0) {
                there = !ref->hasIdentity() || ref->isSameItem(st.st_dev, st.st_ino);
                dev = uint64_t(st.st_dev);
                ino = uint64_t(st.st_ino);
            } else if (errno != ENOENT && errno != ENOTDIR) {
                there = true;
                const std::optional<FileIdentity> scanned = ref->checkedIdentity();
                dev = scanned ? scanned->device : 0;
                ino = scanned ? scanned->inode : 0;
            }
        }
        std::lock_guard hold(lock);
        outcome = std::move(result);
        stillThere = there;
        device = dev;
        inode = ino;
        done = true;
        ended.notify_all();
    }
};

// The mount the path lives on: the deepest mount point of the table at or above it.
std::string mountOf(const std::string& path, const std::vector<MountTable::Mount>& mounts) {
    std::string found;
    for (const MountTable::Mount& m : mounts)
        if (m.path.size() >= found.size() && StagedMove::liesWithin(path, m.path)) found = m.path;
    return found;
}

// The node at `path` in the tree under `root`, found by its names; null when there is none.
FileNode* nodeAtPath(FileNode* root, const std::string& path) {
    const std::string rootPath = root->path();
    if (path == rootPath) return root;
    if (!StagedMove::liesWithin(path, rootPath)) return nullptr;
    FileNode* node = root;
    size_t start = rootPath.size() + (rootPath.back() == '/' ? 0 : 1);
    while (node && start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = std::string_view(path).substr(start, end - start);
        FileNode* next = nullptr;
        for (FileNode* c : node->children())
            if (c->name() == name) {
                next = c;
                break;
            }
        node = next;
        start = end + 1;
    }
    return node;
}

}  // namespace

QString StagedMove::items(int64_t n) {
    return QString::fromStdString(ByteFormatter::grouped(n)) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

bool StagedMove::liesWithin(const std::string& path, const std::string& outer) {
    return path == outer ||
           (!outer.empty() && path.starts_with(outer) && (outer.back() == '/' || path[outer.size()] == '/'));
}

QString StagedMove::Outcome::statusText() const {
    const auto notMoved = int64_t(failures.size());
    QString text = QStringLiteral("Moved ") + items(moved) + QStringLiteral(" to Trash.");
    if (notMoved == 1) {
        text += QLatin1Char(' ') + items(notMoved) + QStringLiteral(" could not be moved. ") + sentence(failures.front());
    } else if (notMoved > 1) {
        // Each one named on a line of its own under Cleanup.
        text += QLatin1Char(' ') + items(notMoved) + QStringLiteral(" could not be moved:");
        for (const std::string& failure : failures) text += QLatin1Char('\n') + sentence(failure);
    }
    return text;
}

QString StagedMove::Outcome::bannerText() const {
    const auto notMoved = int64_t(failures.size());
    if (notMoved <= 1) return statusText();
    // The banner has room for the first; the others are named under Cleanup.
    return QStringLiteral("Moved ") + items(moved) + QStringLiteral(" to Trash. ") + items(notMoved) +
           QStringLiteral(" could not be moved. ") + sentence(failures.front()) + QStringLiteral(" The other ") +
           (notMoved == 2 ? QStringLiteral("one is") : QString::number(notMoved - 1) + QStringLiteral(" are")) +
           QStringLiteral(" named under Cleanup.");
}

StagedMove::Outcome StagedMove::run(const std::vector<Item>& list, const RunControl& run,
                                    const std::shared_ptr<StuckMounts>& stuck, const std::function<void(int64_t)>& itemDone) {
    const MountTable table;
    Outcome outcome;
    std::vector<std::string> movedPaths;
    std::vector<FileIdentity> movedCopies;
    for (size_t i = 0; i < list.size() && !run.isCancelled(); ++i) {
        const Item& item = list[i];
        run.post([ref = item.ref] { ref->setStagedForTrash(false); });
        auto fail = [&](const std::string& reason) {
            outcome.failures.push_back("Cannot move " + item.path + " to the Trash: " + reason);
        };
        // An item inside one that already went (or the same item staged twice) went with it.
        if (std::any_of(movedPaths.begin(), movedPaths.end(), [&](const std::string& p) { return liesWithin(item.path, p); })) {
            ++outcome.moved;
            itemDone(int64_t(i));
            continue;
        }
        const std::string mount = mountOf(item.place, table.mounts());
        const std::string unanswered = mount.empty() ? std::string("its file system did not answer")
                                                     : "the mount at " + mount + " did not answer";
        bool waiting;
        {
            std::lock_guard hold(stuck->lock);
            waiting = stuck->mounts.count(mount) > 0;
        }
        if (waiting) {
            // A move left behind there still waits: no second thread joins it.
            fail(unanswered);
            outcome.stayed.push_back({item.ref, item.path, item.fromScan, true});
            itemDone(int64_t(i));
            continue;
        }

        auto move = std::make_shared<ItemMove>();
        // A move left behind keeps what it moves: the item alone, not the whole scan it is in.
        move->ref = item.fromScan && item.ref.node != item.ref->top() ? ownItem(item.ref) : item.ref;
        move->path = item.path;
        move->otherPathMoved = item.ref.compared && std::find(movedCopies.begin(), movedCopies.end(),
                                                              item.ref.compared->identity) != movedCopies.end();
        ++threadsGoing_;
        auto work = [move, stuck, mount] {
            move->work();
            // Left behind: its mount answers again, and takes moves again.
            if (move->abandoned) {
                std::lock_guard hold(stuck->lock);
                stuck->mounts.erase(mount);
            }
            --threadsGoing_;
        };
        try {
            std::thread(work).detach();
        } catch (const std::system_error&) {
            work();  // out of threads: here, however long it takes
        }
        std::unique_lock hold(move->lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
        while (!move->done && !run.isCancelled() && std::chrono::steady_clock::now() < deadline)
            move->ended.wait_until(hold, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
        if (!move->done) {
            // Left behind, as a stuck scan is; its thread takes the mount out of the list when it
            // ends. Marked under the move's lock, so that the thread cannot end in between.
            move->abandoned = true;
            {
                std::lock_guard holdMounts(stuck->lock);
                stuck->mounts.insert(mount);
            }
            if (!run.isCancelled()) {
                fail(unanswered);
                outcome.stayed.push_back({item.ref, item.path, item.fromScan, true});
            }
            itemDone(int64_t(i));
            continue;
        }
        if (move->outcome.moved) {
            ++outcome.moved;
            movedPaths.push_back(item.path);
            if (item.ref.compared) movedCopies.push_back(item.ref.compared->identity);
        } else {
            fail(move->outcome.reason);
            if (move->stillThere) outcome.stayed.push_back({item.ref, item.path, item.fromScan, false, move->device, move->inode});
        }
        itemDone(int64_t(i));
    }
    return outcome;
}

int StagedMove::threadsGoing() {
    return threadsGoing_;
}

NodeRef StagedMove::ownItem(const NodeRef& ref) {
    const FileNode& node = *ref;
    const FileNode* top = node.top();
    const std::optional<FileIdentity> topIdentity = top->checkedIdentity();
    const std::optional<FileIdentity> identity = node.checkedIdentity();
    if (&node == top || !topIdentity || !identity) {
        // Nothing to know it again by: it moves by its path.
        std::shared_ptr<ScanTree> tree = ScanTree::makeStagedItem(node.name(), node.path(), node.scannedBytesOnDisk());
        return NodeRef {tree, tree->root(), ref.compared, ref.kept};
    }
    const mode_t mode = node.isDirectory() ? S_IFDIR : node.isSymbolicLink() ? S_IFLNK : node.isRegularFile() ? S_IFREG : 0;
    auto [tree, item] = ScanTree::makeStagedItem(FoundItem {top->path(), node.relativePath(), *topIdentity, *identity, mode},
                                                 node.scannedBytesOnDisk());
    return NodeRef {std::move(tree), item, ref.compared, ref.kept};
}

int64_t StagedMove::spaceFreed(const std::vector<NodeRef>& staged) {
    // An item inside another staged item leaves with it, so it counts once, in the outer one (the
    // same folder staged twice counts as staged first). Ordered with '/' below every other byte,
    // whatever lies inside a folder follows it at once.
    std::vector<std::pair<std::string, int64_t>> items;
    items.reserve(staged.size());
    for (const NodeRef& r : staged) items.emplace_back(r->path(), r->scannedBytesOnDisk());
    auto rank = [](char c) { return c == '/' ? 0 : int(static_cast<unsigned char>(c)) + 1; };
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [&](char x, char y) { return rank(x) < rank(y); });
    });
    int64_t total = 0;
    const std::string* outer = nullptr;
    for (const auto& [path, bytes] : items) {
        if (outer && liesWithin(path, *outer)) continue;
        outer = &path;
        total += bytes;
    }
    return total;
}

std::vector<NodeRef> StagedMove::restaged(std::vector<Stayed> stayed, const std::shared_ptr<ScanTree>& tree, FileNode* root) {
    std::vector<NodeRef> refs;
    for (Stayed& item : stayed) {
        if (!item.fromScan) {
            refs.push_back(std::move(item.ref));
            continue;
        }
        // The old tree is going: its node stands in the new one at the same path, the same item.
        // Another item in its place is not staged for it. One the new scan did not list (it was
        // cancelled, or passed over the folder that holds it) is staged on its own.
        FileNode* node = root ? nodeAtPath(root, item.path) : nullptr;
        if (node && node->hasIdentity()) {
            if (node->isSameItem(item.device, item.inode)) refs.push_back(NodeRef {tree, node, item.ref.compared, item.ref.kept});
        } else {
            refs.push_back(ownItem(item.ref));
        }
    }
    return refs;
}

}  // namespace kestrova
