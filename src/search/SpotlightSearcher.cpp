#include "search/SpotlightSearcher.h"

#include "core/parallel/ParallelFor.h"
#include "core/search/FileKindClassifier.h"
#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "state/LockedFlag.h"
#include "state/RunSlot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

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

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Paths inside a Trash folder: the home Trash, "$topdir/.Trash-$uid", "$topdir/.Trash/$uid",
// and names ending in ".trash".
bool isInTrash(std::string_view path, const std::string& homeTrash) {
    if (endsWith(path, ".trash") || path.find("/.Trash/") != std::string_view::npos ||
        path.find("/.Trash-") != std::string_view::npos)
        return true;
    return !homeTrash.empty() && path.substr(0, homeTrash.size()) == homeTrash &&
           (path.size() == homeTrash.size() || path[homeTrash.size()] == '/');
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

}  // namespace

struct SpotlightSearcher::Run {
    QPointer<QProcess> process;
    std::shared_ptr<LockedFlag> cancel = std::make_shared<LockedFlag>();
    // Set once a newer search stopped this one: its shortened answer is never cached.
    bool superseded = false;
};

SpotlightSearcher::SpotlightSearcher(QString helperPath, Clock clock, QThreadPool* pool, QObject* parent)
    : QObject(parent), helperPath_(std::move(helperPath)), clock_(std::move(clock)),
      ownPool_(pool ? nullptr : std::make_unique<QThreadPool>()), pool_(pool ? pool : ownPool_.get()) {}

SpotlightSearcher::~SpotlightSearcher() {
    if (activeRun_) activeRun_->cancel->set(true);
    // Helpers still running end with the searcher, reaped here rather than left behind; their
    // ends no longer start any work.
    for (QProcess* p : findChildren<QProcess*>()) {
        p->disconnect(this);
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(1000);
    }
    // Work in flight posts its answer to this object: it must be over before the object goes.
    pool_->waitForDone();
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
    run->cancel->set(true);
    if (QProcess* p = run->process; p && p->state() != QProcess::NotRunning) {
        p->terminate();
        // A helper that ignores the request is killed; QProcess reaps it either way.
        QTimer::singleShot(100, p, [p] {
            if (p->state() != QProcess::NotRunning) p->kill();
        });
    }
    if (activeRun_ == run) activeRun_.reset();
    activeProcess_ = nullptr;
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
    auto* process = new QProcess(this);
    run->process = process;
    activeRun_ = run;
    activeProcess_ = process;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto finish = std::make_shared<std::function<void(std::optional<std::vector<SearchResult>>)>>(std::move(done));

    connect(process, &QProcess::errorOccurred, this, [this, process, run, finish](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        if (activeProcess_ == process) activeProcess_ = nullptr;
        if (activeRun_ == run) activeRun_.reset();
        process->deleteLater();
        (*finish)(std::nullopt);
    });
    const std::string homeTrash = SystemPaths::dataHome() + "/Trash";
    // Taken as it arrives: one read of everything at the end copies megabytes on the GUI thread.
    auto output = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyReadStandardOutput, this,
            [process, output] { output->append(process->readAllStandardOutput()); });
    connect(process, &QProcess::finished, this, [this, process, run, finish, kind, filters, homeTrash, output](int, QProcess::ExitStatus) {
        output->append(process->readAllStandardOutput());
        if (activeProcess_ == process) activeProcess_ = nullptr;
        if (activeRun_ == run) activeRun_.reset();
        process->deleteLater();
        // Thousands of attribute reads (or one on a hung mount) stay off the GUI thread.
        RunSlot(this, pool_).start<std::vector<SearchResult>>(
            [output = std::move(*output), kind, filters, homeTrash, cancel = run->cancel](const RunControl&) {
                return resultsOfOutput(output, kind, filters, homeTrash, cancel.get());
            },
            [finish](std::vector<SearchResult> results) { (*finish)(std::move(results)); });
    });
    process->start(helperPath_, mdfindArgs(query, scope, kind, filters, nowMs()));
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
            DirectoryReader reader(FileSystem::openDirectory(scope));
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
    struct Kept {
        int64_t key;
        SearchResult result;
    };
    const bool bySize = filters.minBytes || filters.maxBytes;
    // Lines are raw bytes: a name that is not UTF-8 is a path like any other.
    std::vector<std::string_view> paths;
    const std::string_view all(output.constData(), size_t(output.size()));
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.front() == '/' && !isInTrash(line, homeTrash)) paths.push_back(line);
    }

    // One status read per path, spread over a few threads in chunks that keep the tool's order.
    constexpr size_t kChunk = 1024;
    std::vector<std::vector<Kept>> chunks((paths.size() + kChunk - 1) / kChunk);
    parallelFor(chunks.size(), [&](size_t c) {
        if (cancel && cancel->get()) return;
        for (size_t i = c * kChunk; i < std::min(paths.size(), (c + 1) * kChunk); ++i) {
            const std::string_view line = paths[i];
            std::string path(line);
            struct stat st {};
            if (!FileSystem::statPath(path, st)) continue;
            std::string_view trimmed = line;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
            const std::string_view name = trimmed.substr(trimmed.rfind('/') + 1);
            SearchResult r = resultOf(std::move(path), name, st);
            if (!passesKind(r, kind)) continue;
            if (filters.minBytes && !(r.size > *filters.minBytes)) continue;
            if (filters.maxBytes && !(r.size < *filters.maxBytes)) continue;
            if (filters.fromMs && !(r.modifiedMS >= *filters.fromMs)) continue;
            int64_t key;
            if (bySize) {
                key = -r.size;  // largest first
            } else {
                key = 0;
                for (size_t j = 0; j < r.path.size(); ++j)
                    if (r.path[j] != '/' && (j == 0 || r.path[j - 1] == '/')) ++key;
                if (r.path.find("/node_modules/") != std::string::npos) key += 100;
            }
            chunks[c].push_back({key, std::move(r)});
        }
    }, 4);
    std::vector<Kept> kept;
    for (auto& chunk : chunks)
        for (auto& k : chunk) kept.push_back(std::move(k));
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
    std::vector<SearchResult> results;
    const size_t count = std::min(kept.size(), size_t(maxResults));
    results.reserve(count);
    for (size_t i = 0; i < count; ++i) results.push_back(std::move(kept[i].result));
    return results;
}

}  // namespace kestrova
