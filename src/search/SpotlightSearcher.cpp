#include "search/SpotlightSearcher.h"

#include "core/search/FileKindClassifier.h"
#include "search/HelperOutputReader.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "state/LockedFlag.h"
#include "state/RunSlot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Starts the helper with its standard output on a pipe (input and errors on /dev/null) and
// returns its process id, or 0 when it cannot be started; `readFd` gets the pipe's reading end.
pid_t spawnHelper(const QString& program, const QStringList& args, int& readFd) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 0;
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : args) bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The helper starts with every signal at its default, whatever this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return 0;
    }
    readFd = pipeFds[0];
    return pid;
}

}  // namespace

// One run of the helper. Its reading thread owns the helper from start to reaping: it alone
// signals and waits for the process, so no signal can reach a process id already reused.
struct SpotlightSearcher::Run {
    pid_t pid = 0;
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
void readAndReap(pid_t pid, int fd, HelperOutputReader& output, const LockedFlag& cancel, int killAfterMs) {
    constexpr size_t kBuffer = 64 * 1024;
    auto buffer = std::make_unique<char[]>(kBuffer);
    pollfd readable{fd, POLLIN, 0};
    while (!cancel.get()) {
        // A short wait: a stop is noticed even while the helper prints nothing.
        const int ready = ::poll(&readable, 1, 10);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buffer.get(), kBuffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        output.feed(std::string_view(buffer.get(), size_t(n)));
    }
    // A helper still printing learns from a failed write that nobody reads any more.
    ::close(fd);
    using Clock = std::chrono::steady_clock;
    Clock::time_point termSent{};
    bool termed = false, killed = false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (cancel.get() && !termed) {
            ::kill(pid, SIGTERM);
            termed = true;
            termSent = Clock::now();
        } else if (termed && !killed && Clock::now() - termSent >= std::chrono::milliseconds(killAfterMs)) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

SpotlightSearcher::SpotlightSearcher(QString helperPath, Clock clock, QThreadPool* pool, QObject* parent)
    : QObject(parent), helperPath_(std::move(helperPath)), clock_(std::move(clock)),
      ownPool_(pool ? nullptr : std::make_unique<QThreadPool>()), pool_(pool ? pool : ownPool_.get()) {}

SpotlightSearcher::~SpotlightSearcher() {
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
              [this, key, mine, answer = std::move(answer)](std::optional<std::vector<SearchResult>> results) {
                  if (!results) {
                      answer({});
                      return;
                  }
                  if (*mine && !(*mine)->superseded) store(key, *results);
                  answer(std::move(*results));
              });
    *mine = activeRun_;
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
    int readFd = -1;
    run->pid = spawnHelper(helperPath_, mdfindArgs(query, scope, kind, filters, nowMs()), readFd);
    if (run->pid == 0) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    activeRun_ = run;
    runs_.push_back(run);
    const std::string homeTrash = SystemPaths::dataHome() + "/Trash";
    run->reader = std::thread([this, run, readFd, kind, filters, homeTrash, done = std::move(done)]() mutable {
        // Below the GUI thread, so that typing stays smooth while a large answer is checked;
        // the status checkers it starts inherit this.
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 5);
        // Output is taken and checked as it comes, never gathered whole.
        HelperOutputReader output(kind, filters, homeTrash, size_t(maxResults), run->cancel.get());
        readAndReap(run->pid, readFd, output, *run->cancel, killAfterMs);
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

bool SpotlightSearcher::refreshIndex() {
    const double now = nowMs();
    if (lastRefreshMs_ && now - *lastRefreshMs_ < cacheTTL * 1000.0 && now >= *lastRefreshMs_) return false;
    QProcess helper;
    helper.setProgram(helperPath_);
    helper.setArguments({QStringLiteral("-refresh")});
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    // Detached: it finishes the index even when the application quits meanwhile.
    if (!helper.startDetached()) return false;
    lastRefreshMs_ = now;
    return true;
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
    RunSlot(this, pool_).start<std::vector<SearchResult>>(
        [scope, kind](const RunControl&) {
            std::vector<SearchResult> results;
            // The scope may be a link (a Downloads folder on another disk): it is the user's choice.
            DirectoryReader reader(FileSystem::openDirectoryFollowingLink(scope));
            if (!reader.isOpen()) return results;
            const int dirfd = reader.fd();
            const bool complete = reader.forEach([&](const char* name, size_t length) {
                if (name[0] == '.') return true;
                struct stat st {};
                if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
                const std::string_view leaf(name, length);
                SearchResult r = resultOf(FileSystem::join(scope, leaf), leaf, st);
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
                                                             const LockedFlag* cancel) {
    HelperOutputReader reader(kind, filters, homeTrash, size_t(maxResults), cancel);
    reader.feed(std::string_view(output.constData(), size_t(output.size())));
    return reader.finish();
}

}  // namespace kestrova
