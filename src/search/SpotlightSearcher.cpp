#include "search/SpotlightSearcher.h"

#include "core/search/FileKindClassifier.h"
#include "platform/ErrorText.h"
#include "search/HelperOutputReader.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/HelperProcess.h"
#include "platform/MountTable.h"
#include "platform/MountTree.h"
#include "platform/SystemPaths.h"
#include "platform/UniqueFd.h"
#include "state/LockedFlag.h"
#include "state/RunSlot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// The content types each kind filter asks the helper for.
QStringList contentTypes(SearchFilterKind kind) {
    switch (kind) {
    case SearchFilterKind::folder: return {"public.folder"};
    case SearchFilterKind::image: return {"public.image"};
    case SearchFilterKind::video: return {"public.movie"};
    case SearchFilterKind::audio: return {"public.audio"};
    case SearchFilterKind::document: return {"public.composite-content", "public.plain-text"};
    case SearchFilterKind::pdf: return {"com.adobe.pdf"};
    case SearchFilterKind::application: return {"com.apple.application-bundle"};
    case SearchFilterKind::archive: return {"public.archive", "public.zip-archive"};
    case SearchFilterKind::developer: return {"public.source-code"};
    }
    return {};
}

SearchResult resultOf(std::string path, std::string_view name, const struct stat& st) {
    SearchResult r;
    r.name = std::string(name);
    r.kind = FileKindClassifier::classify(name, S_ISDIR(st.st_mode));
    r.size = int64_t(st.st_size);
    r.modifiedMS = double(st.st_mtim.tv_sec) * 1000.0 + double(st.st_mtim.tv_nsec) / 1e6;
    r.path = std::move(path);
    return r;
}

bool passesKind(const SearchResult& r, std::optional<SearchFilterKind> kind) {
    return !kind || r.kind == resultKindOf(*kind);
}

// The helper's command line as raw bytes.
std::vector<std::string> commandLine(const QString& program, const QStringList& args) {
    std::vector<std::string> argv{QFile::encodeName(program).toStdString()};
    for (const QString& a : args) argv.push_back(QFile::encodeName(a).toStdString());
    return argv;
}

// The status of the index, of the statuses that moved since it was written and of its failure
// note, as one text that changes when any of them is written, replaced or removed.
std::string indexStatus(const std::string& folder) {
    std::string seen;
    for (const char* name : {"/search-index", "/search-index.updates", "/search-index.changes", "/search-index.failed"}) {
        struct stat st {};
        if (::lstat((folder + name).c_str(), &st) != 0) {
            seen += "-;";
            continue;
        }
        seen += std::to_string(st.st_ino) + ',' + std::to_string(st.st_size) + ',' + std::to_string(st.st_mtim.tv_sec) + ',' +
                std::to_string(st.st_mtim.tv_nsec) + ';';
    }
    return seen;
}

// Why the helper's index is not kept, or empty while it is: the reason its last refresh noted,
// or what keeps any refresh from keeping it, which no note can tell (a folder it cannot write,
// a file beside the index that is not one). The note is outside input: short, one line of text,
// read without following a link or waiting on a pipe.
QString indexProblemOf(const std::string& folder) {
    const auto name = [](const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); };
    const std::string notePath = folder + "/search-index.failed";
    struct stat st {};
    const bool noted = ::lstat(notePath.c_str(), &st) == 0;
    std::string text;
    if (noted && FileSystem::readRegularFilePrefix(notePath, 512, text)) {
        const size_t first = text.find('\n');
        const size_t end = first == std::string::npos ? first : text.find('\n', first + 1);
        const QString reason =
            first == std::string::npos ? QString() : QString::fromUtf8(text.substr(first + 1, end == std::string::npos ? end : end - first - 1)).trimmed();
        if (!reason.isEmpty()) return reason.left(160);
    }
    // A note without a reason is what a disk full to the last byte leaves.
    struct statvfs fs {};
    if (noted && ::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return SpotlightSearcher::tr("the disk is full");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return name(folder) + QStringLiteral(": ") + QString::fromStdString(errorText(errno));
    for (const char* file : {"/search-index", "/search-index.updates", "/search-index.failed", "/search-index.lock"})
        if (::lstat((folder + file).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return SpotlightSearcher::tr("%1 is not a file").arg(name(folder + file));
    return noted ? SpotlightSearcher::tr("unknown reason") : QString();
}

}  // namespace

// One run of the helper. Its reading thread owns the helper from start to reaping: it alone
// signals and waits for the process, so no signal can reach a process id already reused.
struct SpotlightSearcher::Run {
    HelperProcess helper;  // touched by the reading thread alone once that has started
    qint64 pid = 0;
    std::shared_ptr<LockedFlag> cancel = std::make_shared<LockedFlag>();
    std::thread reader;
    // Set once a newer search stopped this one: its shortened answer is never cached (GUI thread).
    bool superseded = false;
    // Whether the helper is still running (cleared once it is reaped).
    std::atomic<bool> running{true};
};

namespace {

// Reads the helper's output until it ends or the run is stopped, then ends the helper (SIGTERM,
// SIGKILL after killAfterMs) when it was stopped, and reaps it.
void readAndReap(HelperProcess& helper, HelperOutputReader& output, const LockedFlag& cancel, int killAfterMs) {
    constexpr size_t kBuffer = 64 * 1024;
    auto buffer = std::make_unique<char[]>(kBuffer);
    while (!cancel.get() && !output.done()) {
        // A short wait: a stop is noticed even while the helper prints nothing.
        const long n = helper.read(buffer.get(), kBuffer, 10);
        if (n < 0) {
            output.idle();
            continue;
        }
        if (n == 0) break;
        output.feed(std::string_view(buffer.get(), size_t(n)));
    }
    helper.closeOutput();
    // Nothing more it could print would be kept: it is ended rather than waited for.
    helper.reap([&cancel, &output] { return cancel.get() || output.done(); }, killAfterMs);
}

}  // namespace

SpotlightSearcher::SpotlightSearcher(QString helperPath, Clock clock, QThreadPool* pool, QObject* parent)
    : QObject(parent), helperPath_(std::move(helperPath)), clock_(std::move(clock)),
      ownPool_(pool ? nullptr : std::make_unique<QThreadPool>()), pool_(pool ? pool : ownPool_.get()),
      listings_(this, pool_) {}

SpotlightSearcher::~SpotlightSearcher() {
    // A reading of the index's folder still waiting on it is left behind, stopped by its run's
    // end: it starts no helper.
    // Helpers still running end with the searcher, reaped by their threads rather than left behind.
    for (const auto& run : runs_) run->cancel->set(true);
    for (const auto& run : runs_)
        if (run->reader.joinable()) run->reader.join();
    // Work in flight posts its answer to this object: it must be over before the object goes.
    pool_->waitForDone();
}

qint64 SpotlightSearcher::activeProcess() const {
    return activeRun_ && activeRun_->running ? qint64(activeRun_->pid) : 0;
}

SpotlightSearcher& SpotlightSearcher::shared() {
    static QPointer<SpotlightSearcher> instance;
    if (!instance) instance = new SpotlightSearcher(defaultHelperPath(), {}, nullptr, QCoreApplication::instance());
    return *instance;
}

QString SpotlightSearcher::defaultHelperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kestrova-find");
}

double SpotlightSearcher::nowMs() const {
    return clock_ ? clock_() : double(QDateTime::currentMSecsSinceEpoch());
}

void SpotlightSearcher::answerLater(Answer answer, std::vector<SearchResult> results) {
    QMetaObject::invokeMethod(
        this, [answer = std::move(answer), results = std::move(results)]() mutable { answer(std::move(results)); },
        Qt::QueuedConnection);
}

void SpotlightSearcher::search(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                               const SearchFilters& filters, Answer answer) {
    const QStringList words = query.trimmed().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        if (scope == "/" && !kind && !filters.any()) {
            answerLater(std::move(answer), {});  // nothing to look for on the whole computer
            return;
        }
        if (scope != "/" && !filters.any()) {
            listDirectChildren(scope, kind, std::move(answer));
            return;
        }
    }

    const std::string key = cacheKey(query, scope, kind, filters);
    const auto cached = cache_.find(key);
    if (cached != cache_.end() && nowMs() / 1000.0 - cached->second.at < cacheTTL) {
        answerLater(std::move(answer), cached->second.results);
        return;
    }

    if (activeRun_) stop(activeRun_);
    auto mine = std::make_shared<std::shared_ptr<Run>>();
    runMDFind(query, scope, kind, filters,
              [this, key, mine, epoch = cacheEpoch_, answer = std::move(answer)](std::optional<std::vector<SearchResult>> results) {
                  if (!results) {
                      answer({});
                      return;
                  }
                  // An answer read from the index as it was before the cache was dropped would
                  // otherwise stand for the new one for cacheTTL seconds.
                  if (*mine && !(*mine)->superseded && epoch == cacheEpoch_) store(key, *results);
                  answer(std::move(*results));
              });
    *mine = activeRun_;
}

void SpotlightSearcher::stopSearch() {
    if (activeRun_) stop(activeRun_);
}

void SpotlightSearcher::stop(const std::shared_ptr<Run>& run) {
    run->superseded = true;
    // The run's thread stops reading and checking, and ends and reaps the helper.
    run->cancel->set(true);
    if (activeRun_ == run) activeRun_.reset();
}

void SpotlightSearcher::ended(const std::shared_ptr<Run>& run) {
    if (run->reader.joinable()) run->reader.join();
    std::erase(runs_, run);
    if (activeRun_ == run) activeRun_.reset();
}

void SpotlightSearcher::store(const std::string& key, std::vector<SearchResult> results) {
    const double now = nowMs() / 1000.0;
    // Expired answers are never read again; without this the cache grows with every keystroke.
    for (auto it = cache_.begin(); it != cache_.end();)
        it = now - it->second.at >= cacheTTL ? cache_.erase(it) : std::next(it);
    cache_[key] = CacheEntry{now, std::move(results)};
}

void SpotlightSearcher::runMDFind(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                                  const SearchFilters& filters,
                                  std::function<void(std::optional<std::vector<SearchResult>>)> done) {
    auto run = std::make_shared<Run>();
    if (!run->helper.start(commandLine(helperPath_, mdfindArgs(query, scope, kind, filters, nowMs())))) {
        // Why, from the start's own error: a status call of the helper here would be made on
        // the window's thread.
        const int error = errno;
        const QString name = QFileInfo(helperPath_).fileName();
        if (error == ENOENT || error == ENOTDIR)
            unavailableReason_ = tr("%1 is missing").arg(name);
        else if (error == EACCES || error == ENOEXEC || error == EISDIR)
            unavailableReason_ = tr("%1 cannot be run").arg(name);
        else
            unavailableReason_ = tr("%1 could not be started (%2)").arg(name, QString::fromStdString(errorText(error)));
        if (!std::exchange(unavailableLogged_, true))
            qWarning("Search is unavailable: %s (%s)", qPrintable(unavailableReason_), qPrintable(helperPath_));
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    unavailableReason_.clear();
    run->pid = run->helper.pid();
    activeRun_ = run;
    runs_.push_back(run);
    const std::string homeTrash = SystemPaths::dataHome() + "/Trash";
    run->reader = std::thread([this, run, kind, filters, scope, homeTrash, done = std::move(done)]() mutable {
        // Below the GUI thread, so that typing stays smooth while a large answer is checked;
        // the status checkers it starts inherit this.
        HelperProcess::lowerThreadPriority(5);
        // Output is taken and checked as it comes, never gathered whole.
        HelperOutputReader output(kind, filters, homeTrash, size_t(maxResults), run->cancel.get());
        output.setScope(scope);
        readAndReap(run->helper, output, *run->cancel, killAfterMs);
        run->running = false;
        auto results = output.finish();
        QMetaObject::invokeMethod(
            this,
            [this, run, results = std::move(results), done = std::move(done)]() mutable {
                ended(run);
                done(std::move(results));
            },
            Qt::QueuedConnection);
    });
}

QStringList SpotlightSearcher::mdfindArgs(const QString& query, const std::string& scope,
                                          std::optional<SearchFilterKind> kind, const SearchFilters& filters,
                                          double nowMs) {
    QStringList args{QStringLiteral("-onlyin"), QFile::decodeName(QByteArray::fromStdString(scope))};
    if (!kind && !filters.any()) {
        args << QStringLiteral("-name") << query;
        return args;
    }
    QStringList clauses;
    if (kind) {
        QStringList comparisons;
        for (const QString& type : contentTypes(*kind))
            comparisons << QStringLiteral("kMDItemContentTypeTree == \"%1\"").arg(type);
        clauses << QLatin1Char('(') + comparisons.join(QStringLiteral(" || ")) + QLatin1Char(')');
    }
    if (filters.minBytes) clauses << QStringLiteral("kMDItemFSSize > ") + QString::number(*filters.minBytes);
    if (filters.maxBytes) clauses << QStringLiteral("kMDItemFSSize < ") + QString::number(*filters.maxBytes);
    if (filters.fromMs) {
        // Whole days back to local midnight; the exact bound is applied to the results.
        double days = std::ceil((nowMs - *filters.fromMs) / 86400000.0);
        if (!(days >= 1)) days = 1;
        if (days > 1000000) days = 1000000;  // beyond any file's age; keeps the number whole
        clauses << QStringLiteral("kMDItemFSContentChangeDate >= $time.today(-%1)").arg(qint64(days));
    }
    for (QString word : query.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Characters that could end the quoted pattern or escape out of it.
        static const QRegularExpression unsafe(QStringLiteral("[\"'`$\\\\]"));
        word.remove(unsafe);
        clauses << QStringLiteral("kMDItemFSName == \"*") + word + QStringLiteral("*\"cd");
    }
    args << clauses.join(QStringLiteral(" && "));
    return args;
}

void SpotlightSearcher::dropCache() {
    cache_.clear();
    ++cacheEpoch_;
}

void SpotlightSearcher::forget(const std::string& path) {
    for (auto& [key, entry] : cache_) std::erase_if(entry.results, [&path](const SearchResult& r) { return r.path == path; });
}

bool SpotlightSearcher::refreshIndex() {
    // The panel opens: what the disk holds now counts, not what was cached before.
    dropCache();
    const double now = nowMs();
    if (lastRefreshMs_ && now - *lastRefreshMs_ < cacheTTL * 1000.0 && now >= *lastRefreshMs_) {
        watchIndex(std::nullopt);
        return false;
    }
    const RefreshAsked asked{now, lastRefreshMs_};
    lastRefreshMs_ = now;
    watchIndex(asked);
    return true;
}

QString SpotlightSearcher::notice() const {
    if (!unavailableReason_.isEmpty()) return tr("Search is unavailable: ") + unavailableReason_;
    if (!indexProblem_.isEmpty()) return tr("Search index not kept: ") + indexProblem_;
    return {};
}

void SpotlightSearcher::watchIndex(std::optional<RefreshAsked> refresh) {
    if (watchGoing_) {
        // One reading at a time, each applied in turn: the next starts once this one is in (never,
        // while the folder does not answer).
        watchAgain_ = true;
        if (refresh) nextRefresh_ = refresh;
        return;
    }
    watchGoing_ = true;
    if (!indexWatch_ || !indexWatch_->valid()) {
        // Made here, watched from here; the folder is added to it by the worker.
        indexNotifier_.reset();
        indexWatch_ = std::make_shared<UniqueFd>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (indexWatch_->valid()) {
            indexNotifier_ = std::make_unique<QSocketNotifier>(indexWatch_->get(), QSocketNotifier::Read);
            connect(indexNotifier_.get(), &QSocketNotifier::activated, this, [this] {
                // The events only say that something in the folder changed; the folder's
                // reading tells what.
                alignas(inotify_event) char events[4096];
                while (::read(indexWatch_->get(), events, sizeof events) > 0) {
                }
                indexFolderChanged();
            });
        }
    }
    struct Watched {
        std::optional<std::string> status;
        QString problem;
        bool started = false;
    };
    const std::string folder = SystemPaths::searchIndexFolder();
    std::vector<std::string> argv;
    if (refresh) argv = commandLine(helperPath_, {QStringLiteral("-refresh"), QStringLiteral("-detach")});
    std::function<Watched(const ReadingControl&)> work = [cacheHome = SystemPaths::cacheHome(), folder, watch = indexWatch_,
                                                      first = !indexSeen_, argv = std::move(argv)](const ReadingControl& control) {
        Watched watched;
        if (first) watched.status = indexStatus(folder);
        // Asked again at every opening: a cache folder that became read-only changes nothing in it.
        watched.problem = indexProblemOf(folder);
        // Made as the helper makes it, and watched before the helper starts, so that the end of
        // the very first refresh is seen too.
        ::mkdir(cacheHome.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        if (watch->valid())
            ::inotify_add_watch(watch->get(), folder.c_str(), IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF);
        // Detached: it finishes the index even when the application quits meanwhile. The helper
        // leaves this session by itself, so this process only spawns, never forks.
        if (!argv.empty() && !control.isStopped()) watched.started = HelperProcess::startDetaching(argv);
        return watched;
    };
    indexWatches_.start<Watched>(
        folder, std::move(work),
        [this, refresh](Watched watched) {
            watchGoing_ = false;
            if (watched.status && !indexSeen_) indexSeen_ = std::move(watched.status);
            // A refresh that could not be started does not count.
            if (refresh && !watched.started && lastRefreshMs_ == refresh->atMs) lastRefreshMs_ = refresh->beforeMs;
            if (std::exchange(changedUnseen_, false)) indexFolderChanged();
            if (std::exchange(watchAgain_, false)) watchIndex(std::exchange(nextRefresh_, std::nullopt));
            setIndexProblem(std::move(watched.problem));
        });
}

void SpotlightSearcher::setIndexProblem(QString problem) {
    if (problem == indexProblem_) return;
    indexProblem_ = std::move(problem);
    emit noticeChanged();
}

void SpotlightSearcher::indexFolderChanged() {
    // What it changed from is read first: the reading under way has it.
    if (!indexSeen_) {
        changedUnseen_ = true;
        return;
    }
    // The folder is read on a worker: the window never waits on the disk that holds it. The last
    // change's reading is the one that counts.
    struct Seen {
        std::string status;
        QString problem;
    };
    const std::string folder = SystemPaths::searchIndexFolder();
    std::function<Seen(const ReadingControl&)> work = [folder](const ReadingControl&) {
        Seen seen;
        seen.status = indexStatus(folder);
        seen.problem = indexProblemOf(folder);
        return seen;
    };
    // On a thread of its own, as the first reading: a folder that stopped answering holds up
    // neither the pool nor the searcher's end.
    indexReads_.start<Seen>(folder, std::move(work), [this](Seen seen) {
        // A refresh makes its lock and its unfinished file here too: only a new index or note counts.
        if (seen.status == indexSeen_) return;
        indexSeen_ = std::move(seen.status);
        dropCache();
        setIndexProblem(std::move(seen.problem));
        emit indexChanged();
    });
}

std::string SpotlightSearcher::cacheKey(const QString& query, const std::string& scope,
                                        std::optional<SearchFilterKind> kind, const SearchFilters& filters) {
    std::string key = kind ? searchFilterKindName(*kind).toStdString() : std::string();
    key += " min=" + (filters.minBytes ? std::to_string(*filters.minBytes) : std::string("-"));
    key += ",max=" + (filters.maxBytes ? std::to_string(*filters.maxBytes) : std::string("-"));
    key += ",from=" + (filters.fromMs ? QByteArray::number(*filters.fromMs, 'g', 17).toStdString() : std::string("-"));
    key += ' ';
    key += scope;
    key += ' ';
    key += query.toStdString();
    return key;
}

void SpotlightSearcher::listDirectChildren(const std::string& scope, std::optional<SearchFilterKind> kind, Answer answer) {
    listings_.startAlongside<std::vector<SearchResult>>(
        [scope, kind](const RunControl&) {
            std::vector<SearchResult> results;
            // The scope may be a link (a Downloads folder on another disk): it is the user's choice.
            DirectoryReader reader(FileSystem::openDirectoryFollowingLink(scope));
            if (!reader.isOpen()) return results;
            const int dirfd = reader.fd();
            // A network or FUSE mount point in it is taken by its name, as from the helper's
            // answers: its status may never come back (a server gone away).
            const MountTree mountTree{MountTable()};
            const MountTree::Node* mounts = mountTree.atFolder(dirfd);
            const bool complete = reader.forEach([&](const char* name, size_t length) {
                if (name[0] == '.') return true;
                const std::string_view leaf(name, length);
                const MountTree::Node* mount = mounts ? mounts->child(leaf) : nullptr;
                SearchResult r;
                if (mount && mount->passedOver()) {
                    r = SearchResult::unreadMountPoint(FileSystem::join(scope, leaf), leaf);
                } else {
                    struct stat st {};
                    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
                    r = resultOf(FileSystem::join(scope, leaf), leaf, st);
                }
                if (passesKind(r, kind)) results.push_back(std::move(r));
                return results.size() < size_t(maxResults);
            });
            if (!complete) results.clear();  // the folder could not be read
            return results;
        },
        [answer = std::move(answer)](std::vector<SearchResult> results) { answer(std::move(results)); });
}

std::vector<SearchResult> SpotlightSearcher::resultsOfOutput(const QByteArray& output, std::optional<SearchFilterKind> kind,
                                                             const SearchFilters& filters, const std::string& homeTrash,
                                                             const LockedFlag* cancel, const std::string& scope) {
    HelperOutputReader reader(kind, filters, homeTrash, size_t(maxResults), cancel);
    reader.setScope(scope);
    reader.feed(std::string_view(output.constData(), size_t(output.size())));
    return reader.finish();
}

}  // namespace kestrova
