// The whole-computer search helper: prints the absolute path of every entry below a folder that
// meets the query, one per line, answering from its index of the computer when it has one and
// walking the folder in parallel otherwise. Started by the searcher with an argument list (never
// through a shell):
//   kestrova-find -onlyin DIR (-name TEXT | PREDICATE)     a query
//   kestrova-find -refresh                                  builds the index or brings it up to date
// Any other command line exits with status 2.

#include "finder/FindQuery.h"
#include "finder/FolderStack.h"
#include "finder/IndexPaths.h"
#include "finder/IndexStatusReader.h"
#include "finder/SearchIndex.h"
#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexUpdates.h"
#include "finder/TreeWalker.h"
#include "finder/WordScan.h"
#include "core/parallel/ParallelFor.h"
#include "platform/FileSystem.h"
#include "platform/HelperProcess.h"
#include "platform/SystemPaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

std::mutex outputLock;
constexpr size_t kPiece = 64 * 1024;

// Writes all of `bytes` to standard output; false once the reader has gone away.
bool writeOut(const std::string& bytes) {
    std::lock_guard lock(outputLock);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string indexFolder() { return SystemPaths::searchIndexFolder(); }
std::string indexPath() { return indexFolder() + "/search-index"; }
std::string updatesPath() { return indexFolder() + "/search-index.updates"; }

int64_t nowNs() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Beside the index: when and why the last refresh could not keep it ("<seconds since 1970>\n<reason>").
std::string failurePath() { return indexFolder() + "/search-index.failed"; }

// After a refresh that could not keep the index, the next waits this long: a full disk or a
// folder in the way must not cost a walk of the whole computer at every query.
constexpr time_t kRetryAfterSeconds = 300;

// When the last refresh failed, if it did and has not succeeded since.
std::optional<time_t> lastFailure() {
    std::string text;
    if (!FileSystem::readRegularFilePrefix(failurePath(), 512, text)) return std::nullopt;
    char* end = nullptr;
    const long long at = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\n') return std::nullopt;
    return time_t(at);
}

// Whether a failed refresh is too recent for another attempt (a clock set back allows one).
bool backingOff(time_t now) {
    const auto failed = lastFailure();
    return failed && now >= *failed && now - *failed < kRetryAfterSeconds;
}

// Records why the index is not kept, for the next refresh to wait and for the app to say; a
// note that cannot be written (the disk is full to the last byte) leaves the next try unbounded.
int noteFailure(const std::string& reason) {
    const std::string text = std::to_string(::time(nullptr)) + "\n" + reason + "\n";
    const int fd = ::open(failurePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
    return 1;
}

// Why writing to `path` failed, in a few plain words.
std::string writeFailure(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) return "the disk is full";
    return path + ": " + std::strerror(error);
}

std::vector<std::string> skippedFolders() { return {SystemPaths::dataHome() + "/Trash"}; }

// Removes what refreshes that were cut short (the machine went down, the helper was killed)
// left of the new index they were writing: no other refresh writes while the lock is held.
void removeUnfinishedIndexes(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    constexpr std::string_view kUnfinished = "search-index.new-";
    while (const dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).substr(0, kUnfinished.size()) == kUnfinished) ::unlinkat(::dirfd(dir), e->d_name, 0);
    ::closedir(dir);
}

// Builds the index, or brings it up to date, unless another helper is at it already or one
// failed a short while ago. A failure is noted beside the index, and a success removes the note.
int refresh() {
    const std::string folder = indexFolder();
    if (backingOff(::time(nullptr))) return 1;
    ::mkdir(SystemPaths::cacheHome().c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return noteFailure(writeFailure(folder, errno));
    const std::string lockPath = folder + "/search-index.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return noteFailure(writeFailure(lockPath, errno));
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return 0;  // a refresh runs already
        return noteFailure(writeFailure(lockPath, errno));
    }
    // Known before the walk, which would be lost: nothing can be renamed over a folder.
    struct stat at {};
    if (::lstat(indexPath().c_str(), &at) == 0 && !S_ISREG(at.st_mode)) return noteFailure(indexPath() + " is not a file");
    removeUnfinishedIndexes(folder);
    // Work in the background of the user's session: it yields to everything the user does.
    HelperProcess::lowerProcessPriority(10);
    // The file of moved status is always there beside the index, so that its folder keeps the
    // same names from one refresh to the next (a name coming and going would make each refresh
    // write the whole index again when it lies inside the indexed tree).
    ::close(::open(updatesPath().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    auto old = SearchIndex::open(indexPath());
    // Unchanged folders keep the old index's entries: an index that is not as written (damaged
    // on the disk, or made by anything but this helper) is not built upon but made anew.
    if (old && !old->verify()) old.reset();
    const std::string root = SystemPaths::searchIndexRoot();
    if (old && old->root() != root) old.reset();
    // A file written in place moves nothing in its folder: only reading the status of every
    // file finds it, which costs a refresh of the whole computer many times what looking at its
    // folders does. So it is done at every refresh while it is quick, and otherwise once so long
    // has passed that it takes a twentieth of the time at most; in between, the moves it found
    // stand beside the index.
    const auto previous = old ? SearchIndexUpdates::read(updatesPath(), *old) : std::nullopt;
    constexpr int64_t kQuickNs = 1000000000, kShare = 20;
    const int64_t startNs = nowNs();
    const bool readFiles = !previous || previous->filesReadForNs() < kQuickNs || startNs < previous->filesReadAtNs() ||
                           startNs - previous->filesReadAtNs() >= kShare * previous->filesReadForNs();
    const int64_t readAt = readFiles ? startNs : previous->filesReadAtNs();
    SearchIndexBuilder builder(skippedFolders(), 4);
    const bool toWrite = builder.build(root, old.get(), readFiles, previous ? &previous->all() : nullptr);
    const int64_t readFor = readFiles ? nowNs() - startNs : previous->filesReadForNs();
    if (!toWrite) {
        if (!builder.unchanged()) return 1;
        // No folder changed: the index stands, read with the status of files that moved.
        errno = 0;
        if (!SearchIndexUpdates::write(updatesPath(), *old, builder.statusUpdates(), readAt, readFor))
            return noteFailure(writeFailure(updatesPath(), errno ? errno : EIO));
        ::unlink(failurePath().c_str());
        return 0;
    }
    errno = 0;
    if (!builder.writeFile(indexPath())) return noteFailure(writeFailure(indexPath(), errno ? errno : EIO));
    // The new index holds every status as read now.
    const auto written = SearchIndex::open(indexPath());
    errno = 0;
    if (!written || !SearchIndexUpdates::write(updatesPath(), *written, {}, readAt, readFor))
        return noteFailure(writeFailure(updatesPath(), errno ? errno : EIO));
    ::unlink(failurePath().c_str());
    return 0;
}

// Starts a refresh that outlives this helper, in a session of its own, so that the searcher
// gets its answer now and the index is there for the next query.
void startRefresh() {
    const std::string self = SystemPaths::executablePath();
    if (!self.empty()) HelperProcess::startDetached({self, "-refresh"});
}

// The entries in [begin, end) whose folded names hold every word of the query, in order. Only
// the blocks of names that may hold the longest word are scanned, a few at once when they are many.
std::vector<uint32_t> namesHoldingWords(const SearchIndex& index, const FindQuery& query, uint32_t begin, uint32_t end) {
    constexpr size_t kShare = 16 << 20;
    const std::string_view word = query.longestWord();
    const auto blocks = index.blocksHolding(word, begin, end);
    size_t bytes = 0;
    for (const auto& [from, to] : blocks) bytes += index.foldedRun(from, to).size();
    const size_t parts = std::clamp<size_t>(bytes / kShare, 1, 4);
    std::vector<std::vector<uint32_t>> found(parts);
    const WordScan scan(word);
    parallelFor(parts, [&](size_t part) {
        for (size_t b = blocks.size() * part / parts; b < blocks.size() * (part + 1) / parts; ++b) {
            const auto [from, to] = blocks[b];
            const std::string_view run = index.foldedRun(from, to);
            const char* const runEnd = run.data() + run.size();
            uint32_t next = from;  // places come in order: no entry before the last one found
            for (const char* at = run.data(); at && at < runEnd;) {
                at = scan.find(run, at);
                if (!at) break;
                const auto i = index.entryAtFolded(at, next, to);
                if (!i) break;  // offsets that do not fit: nothing more is read
                const std::string_view folded = index.folded(*i);
                if (query.matchesFolded(folded)) found[part].push_back(*i);
                next = *i + 1;
                // On past the name's closing zero byte: each name is found once.
                at = folded.data() && folded.data() + folded.size() + 1 > at ? folded.data() + folded.size() + 1 : at + 1;
            }
        }
    }, int(parts));
    std::vector<uint32_t> all;
    for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// The threads a query from the index works on.
int queryThreads() { return std::min(parallelForThreadCount(0), 8); }

// The entries in [begin, end) that meet the query by what the index keeps: their names, kinds,
// and their sizes and modification times as the last refresh read them (`updates` holds those
// that moved since the index was written). In the order of the index; their status is read
// again before they are printed.
std::vector<uint32_t> candidates(const SearchIndex& index, const SearchIndexUpdates* updates, const FindQuery& query, uint32_t begin,
                                 uint32_t end) {
    auto meets = [&](uint32_t i, int64_t size, int64_t modifiedNs) {
        return (!query.needsStatus() || query.matchesStatus(size, modifiedNs)) &&
               (!query.hasKinds() || query.matchesKind(index.name(i), index.type(i) == SearchIndex::typeFolder));
    };
    std::vector<uint32_t> found;
    if (!query.longestWord().empty()) {
        for (uint32_t i : namesHoldingWords(index, query, begin, end))
            if (meets(i, index.fileSize(i), index.modifiedNs(i))) found.push_back(i);
    } else if (!query.needsStatus() && !query.hasKinds()) {
        found.resize(end - begin);
        for (uint32_t i = begin; i < end; ++i) found[i - begin] = i;
    } else {
        // The columns a stretch at a time, on several threads.
        constexpr uint32_t kStretch = 1 << 16;
        const size_t stretches = (size_t(end - begin) + kStretch - 1) / kStretch;
        std::vector<std::vector<uint32_t>> parts(stretches);
        parallelFor(stretches, [&](size_t s) {
            const uint32_t from = begin + uint32_t(s) * kStretch, to = std::min(end, from + kStretch);
            for (uint32_t i = from; i < to; ++i)
                if (meets(i, index.fileSize(i), index.modifiedNs(i))) parts[s].push_back(i);
        }, queryThreads());
        size_t total = 0;
        for (const auto& p : parts) total += p.size();
        found.reserve(total);
        for (const auto& p : parts) found.insert(found.end(), p.begin(), p.end());
    }
    if (updates && query.needsStatus()) {
        // An entry whose status moved may meet the query now; one that no longer does is dropped
        // when its status is read.
        std::vector<uint32_t> moved;
        for (const auto& u : updates->between(begin, end))
            if (meets(u.entry, u.size, u.modifiedNs) && query.matchesFolded(index.folded(u.entry))) moved.push_back(u.entry);
        if (!moved.empty()) {
            std::vector<uint32_t> all(found.size() + moved.size());
            all.erase(std::set_union(found.begin(), found.end(), moved.begin(), moved.end(), all.begin()), all.end());
            found = std::move(all);
        }
    }
    return found;
}

// Answers the query from the index when the scope is a folder it lists. False when it cannot
// (the scope lies outside the indexed folder or was made after the last refresh): then the
// scope is walked.
bool answerFromIndex(const SearchIndex& index, const SearchIndexUpdates* updates, const FindQuery& query) {
    const std::string& scope = query.scope();
    // The scope may be a link (the user's choice); the index never holds a link's target.
    char* resolved = ::realpath(scope.c_str(), nullptr);
    if (!resolved) return false;
    const std::string real(resolved);
    std::free(resolved);
    const std::string_view root = index.root();
    std::string_view rest;
    if (root == "/") {
        rest = std::string_view(real).substr(1);
    } else if (real == root) {
        rest = {};
    } else if (real.size() > root.size() && std::string_view(real).substr(0, root.size()) == root && real[root.size()] == '/') {
        rest = std::string_view(real).substr(root.size() + 1);
    } else {
        return false;
    }
    uint32_t top = 0;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const auto found = index.child(top, rest.substr(0, slash));
        if (!found) return false;
        top = *found;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }

    const SearchIndex::Folder* folder = index.folder(top);
    if (!folder || !folder->listed) return false;
    // Sizes, dates and kinds are read again for the entries that met them as the index keeps
    // them, each relative to its folder held open: what is printed meets the query now (a name
    // alone is printed as the index holds it, as fast as it is found).
    const bool reread = query.needsStatus() || query.hasKinds();
    const int topFd = reread ? FileSystem::openDirectoryFollowingLink(scope) : -1;
    if (reread && topFd < 0) return false;
    // Everything below the scope is one run of entries.
    const std::vector<uint32_t> hits = candidates(index, updates, query, folder->firstChild, folder->contentsEnd);
    std::string prefix = scope;
    if (prefix.back() != '/') prefix.push_back('/');
    // A round of hits at a time: their status read on several threads, each a stretch of them
    // with folders of its own held open from one round to the next; then their lines, in order.
    const int threads = queryThreads();
    const size_t heldPerThread = size_t(std::max(heldFolderLimit() / threads, 2));
    std::vector<std::unique_ptr<IndexStatusReader>> readers;
    if (reread)
        for (int t = 0; t < threads; ++t) readers.push_back(std::make_unique<IndexStatusReader>(index, top, topFd, heldPerThread));
    constexpr size_t kRound = 1 << 16;
    std::vector<uint8_t> meets;
    IndexPaths paths(index, top);
    std::string lines;
    lines.reserve(kPiece);
    bool readerGone = false;
    for (size_t first = 0; first < hits.size() && !readerGone; first += kRound) {
        const size_t count = std::min(kRound, hits.size() - first);
        meets.assign(count, 1);
        if (reread) {
            const size_t stretches = std::min<size_t>(size_t(threads), (count + 255) / 256);
            parallelFor(stretches, [&](size_t t) {
                for (size_t h = count * t / stretches; h < count * (t + 1) / stretches; ++h) {
                    struct stat st {};
                    const uint32_t i = hits[first + h];
                    meets[h] = readers[t]->stat(i, st) && query.matches(index.name(i), st);
                }
            }, int(stretches));
        }
        for (size_t h = 0; h < count && !readerGone; ++h) {
            const uint32_t i = hits[first + h];
            const std::string_view name = index.name(i);
            if (!meets[h] || name.empty() || name.find('\n') != std::string_view::npos) continue;
            const size_t before = lines.size();
            lines.append(prefix);
            if (!paths.append(i, lines)) {
                lines.resize(before);
                continue;
            }
            lines.push_back('\n');
            if (lines.size() >= kPiece - 4096) {
                readerGone = !writeOut(lines);
                lines.clear();
            }
        }
    }
    if (!readerGone) writeOut(lines);
    readers.clear();
    if (topFd >= 0) ::close(topFd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A searcher that stops reading ends the work through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (args.size() == 1 && args[0] == "-refresh") return refresh();
    const auto query = FindQuery::fromArguments(args, ::time(nullptr));
    if (!query) {
        std::fputs("usage: kestrova-find -onlyin DIR (-name TEXT | PREDICATE) | -refresh\n", stderr);
        return 2;
    }
    // A path holding a line feed would print as two lines, the second a path it spells.
    if (query->scope().find('\n') != std::string::npos) return 0;

    // While the index cannot be kept, what it holds grows old: the scope is walked instead.
    const auto index = lastFailure() ? nullptr : SearchIndex::open(indexPath());
    if (index && index->root() == SystemPaths::searchIndexRoot()) {
        const auto updates = query->needsStatus() ? SearchIndexUpdates::read(updatesPath(), *index) : std::nullopt;
        if (answerFromIndex(*index, updates ? &*updates : nullptr, *query)) return 0;
    }

    TreeWalker walker(skippedFolders(), query->needsStatus());
    // Each worker gathers its lines in a buffer of its own and writes them in large pieces; the
    // buffers outlive the workers so that what is left in them is written at the end.
    std::mutex buffersLock;
    std::deque<std::string> buffers;
    std::atomic<bool> readerGone{false};
    auto flush = [&](std::string& lines) {
        if (!lines.empty() && !writeOut(lines)) readerGone = true;
        lines.clear();
    };
    const bool opened = walker.walk(query->scope(), [&](const TreeWalker::Folder& folder, std::string_view name, const struct stat& st) {
        if (name.find('\n') != std::string_view::npos || !query->matches(name, st)) return true;
        thread_local std::string* lines = nullptr;
        if (!lines) {
            std::lock_guard lock(buffersLock);
            lines = &buffers.emplace_back();
            lines->reserve(kPiece);
        }
        // The path's text is built here, for a printed entry only.
        folder.appendPath(*lines);
        if (lines->back() != '/') lines->push_back('/');
        lines->append(name).push_back('\n');
        if (lines->size() >= kPiece - 4096) flush(*lines);
        return !readerGone;
    });
    for (std::string& b : buffers) flush(b);
    // No index yet: this answer came from a walk; the next one comes from the index.
    if ((!index || index->root() != SystemPaths::searchIndexRoot()) && !readerGone && !backingOff(::time(nullptr))) {
        ::close(STDOUT_FILENO);
        startRefresh();
    }
    return opened ? 0 : 1;
}
