#include "state/StagedMove.h"

#include "core/scan/ByteFormatter.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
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
// moves its change time, so once another path of the same file went in this run (`movedCopies`),
// its size and modification time stand for its content.
Trash::Outcome moveStagedItem(const NodeRef& ref, const std::string& path, std::vector<FileIdentity>& movedCopies) {
    const FileNode& node = *ref;
    if (!node.hasIdentity()) return Trash::moveBelow(path, {}, {}, {});
    auto isScanned = [](const FileNode* n) {
        return [n](const struct stat& st) { return n->isSameItem(st.st_dev, st.st_ino); };
    };
    const FileNode* top = node.top();
    if (ref.kept && !keptCopyHolds(*ref.kept)) return {false, kKeptCopyChanged};
    if (!ref.compared) return Trash::moveBelow(top->path(), node.relativePath(), isScanned(top), isScanned(&node));

    const FileVersion version = *ref.compared;
    const bool otherPathMoved =
        std::find(movedCopies.begin(), movedCopies.end(), version.identity) != movedCopies.end();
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
    Trash::Outcome outcome = Trash::moveBelow(top->path(), node.relativePath(), isScanned(top), isCompared);
    if (outcome.moved) movedCopies.push_back(version.identity);
    else if (changed) outcome.reason = kChangedSinceSearch;
    return outcome;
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
                                    const std::function<void(int64_t)>& itemDone) {
    Outcome outcome;
    std::vector<std::string> movedPaths;
    std::vector<FileIdentity> movedCopies;
    for (size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        run.post([ref = item.ref] { ref->setStagedForTrash(false); });
        // An item inside one that already went (or the same item staged twice) went with it.
        const bool wentWithAnother = std::any_of(movedPaths.begin(), movedPaths.end(),
                                                 [&](const std::string& p) { return liesWithin(item.path, p); });
        Trash::Outcome result = wentWithAnother ? Trash::Outcome {true, {}} : moveStagedItem(item.ref, item.path, movedCopies);
        if (result.moved) {
            ++outcome.moved;
            if (!wentWithAnother) movedPaths.push_back(item.path);
        } else {
            outcome.failures.push_back("Cannot move " + item.path + " to the Trash: " + result.reason);
            // Still there, and still the item meant: it stays staged. An item that vanished,
            // or whose path now leads to another item, is only named.
            struct stat st {};
            if (::lstat(item.path.c_str(), &st) == 0 &&
                (!item.ref->hasIdentity() || item.ref->isSameItem(st.st_dev, st.st_ino)))
                outcome.stayed.push_back({item.ref, item.path, item.fromScan, uint64_t(st.st_dev), uint64_t(st.st_ino)});
        }
        itemDone(int64_t(i));
    }
    return outcome;
}

}  // namespace kestrova
