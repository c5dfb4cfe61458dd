#pragma once

#include "search/SearchFilterKind.h"
#include "search/SearchFilters.h"
#include "search/SearchResult.h"
#include "state/ReadingRun.h"
#include "state/RunSlot.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class QSocketNotifier;
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>



namespace kestrova {

class LockedFlag;
class UniqueFd;

// Answers the whole-computer searches of the search panel: runs the search helper that stands
// beside the application and reads what it prints as it comes, on a thread of the run's own,
// checking the paths in bounded batches and keeping only the best maxResults (so memory stays
// flat however much the helper prints). Identical searches within cacheTTL seconds are answered
// from memory; a search that runs the helper stops every part of the previous one: its helper
// (terminated, killed when it ignores that, and reaped), its reading and its checks.
// Lives on the GUI thread, and answers there.
class SpotlightSearcher : public QObject {
    Q_OBJECT
public:
    // The current time in milliseconds since 1970.
    using Clock = std::function<double()>;
    // Receives the results of one search on the GUI thread.
    using Answer = std::function<void(std::vector<SearchResult>)>;

    // Seconds a cached answer stays valid.
    static constexpr double cacheTTL = 30.0;
    // The most results a search returns.
    static constexpr int maxResults = 100;

    // How long a stopped helper may take to end on SIGTERM before it is killed.
    static constexpr int killAfterMs = 40;

    // `helperPath`: the helper executable; `clock` defaults to the system's; `pool` runs the
    // folder listings (a pool of its own by default; the searcher waits for it when it goes, so
    // a given pool should serve nothing else).
    explicit SpotlightSearcher(QString helperPath, Clock clock = {}, QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~SpotlightSearcher() override;

    // The process's searcher, running the helper beside the application; created on first use.
    static SpotlightSearcher& shared();
    // The helper beside the application executable.
    static QString defaultHelperPath();

    // Searches `scope` ("/" for the whole computer) for names holding every word of `query`,
    // with an optional kind and bounds; `answer` gets the results (empty also for every failure).
    void search(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                const SearchFilters& filters, Answer answer);

    // Ends the newest run of the helper, whose answer is no longer wanted: the helper is ended
    // and reaped by its run's thread, and the answer, cut short, is given but never cached.
    void stopSearch();

    // One run of the helper; `done` gets nothing when the helper cannot be started.
    void runMDFind(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                   const SearchFilters& filters, std::function<void(std::optional<std::vector<SearchResult>>)> done);

    // The helper's argument list; `nowMs` turns a date bound into whole days back.
    static QStringList mdfindArgs(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                                  const SearchFilters& filters, double nowMs);

    // Brings the helper's index of the computer up to date in the background (the panel asks
    // when it opens): the helper runs detached, at low priority, and lists again only what
    // changed. At most once per cacheTTL seconds; false when no refresh was asked for. Drops the
    // cached answers every time, and from then on watches the index for the end of a refresh.
    // Returns at once: the index's folder is made, read and watched, and the helper started, on
    // a worker, one such reading at a time (a folder that never answers holds up only that
    // worker). A helper that cannot be started then does not count: the next call asks again.
    // notice() follows when the reading comes back (noticeChanged()).
    bool refreshIndex();

    // Takes the result at `path` out of every cached answer (it was found gone).
    void forget(const std::string& path);

    // What the panel should say about the search itself: why it is unavailable (the helper
    // cannot be run) or why the helper keeps no index; empty when all is well.
    QString notice() const;
    // Whether the last search could not run the helper at all.
    bool isUnavailable() const { return !unavailableReason_.isEmpty(); }

    // The non-hidden entries of `scope` that pass the kind filter, in listing order, at most
    // maxResults (a network or FUSE mount point among them unread); read on a worker thread.
    void listDirectChildren(const std::string& scope, std::optional<SearchFilterKind> kind, Answer answer);

    // The cache key of a search: different bounds always give different keys.
    static std::string cacheKey(const QString& query, const std::string& scope, std::optional<SearchFilterKind> kind,
                                const SearchFilters& filters);

    // The process id of the newest run's helper while the run lasts; 0 once it has ended.
    qint64 activeProcess() const;
    // How many answers the cache holds (expired ones are dropped at every store).
    size_t cacheSize() const { return cache_.size(); }

    // What the helper printed, turned into results (see HelperOutputReader): each line an
    // absolute path below `scope`, looked up without following links; Trash paths, paths that
    // do not plainly lie below the scope, unreadable ones and those inside a network or FUSE
    // mount left out (its mount point taken unread, by name); filtered; ordered by size
    // when a size bound is set, else by depth; the first maxResults. Stops early, with what it
    // has, once `cancel` is set. Thread-safe.
    static std::vector<SearchResult> resultsOfOutput(const QByteArray& output, std::optional<SearchFilterKind> kind,
                                                     const SearchFilters& filters, const std::string& homeTrash,
                                                     const LockedFlag* cancel = nullptr, const std::string& scope = "/");

signals:
    // A refresh of the index ended (it wrote the index or the statuses that moved, or noted why
    // it could not): the cached answers are gone, and a search shown now may have other results.
    void indexChanged();
    // What notice() says changed, learnt by the searcher itself (a reading of the index's folder).
    void noticeChanged();

private:
    struct Run;
    struct CacheEntry {
        double at;  // seconds since 1970
        std::vector<SearchResult> results;
    };

    double nowMs() const;
    // Drops every cached answer, and keeps out the answers of runs started before.
    void dropCache();
    void stop(const std::shared_ptr<Run>& run);
    void ended(const std::shared_ptr<Run>& run);
    void store(const std::string& key, std::vector<SearchResult> results);
    void answerLater(Answer answer, std::vector<SearchResult> results);

    QString helperPath_;
    Clock clock_;
    std::unique_ptr<QThreadPool> ownPool_;
    QThreadPool* pool_;
    std::shared_ptr<Run> activeRun_;
    // Every run whose reading thread has not been joined yet.
    std::vector<std::shared_ptr<Run>> runs_;
    std::unordered_map<std::string, CacheEntry> cache_;
    // Counts the drops of the cache: a run stores its answer only when none came since it started.
    uint64_t cacheEpoch_ = 0;
    // When the last index refresh was asked for (ms since 1970), if one was.
    std::optional<double> lastRefreshMs_;
    // A refresh asked for: when, and the time of the one before, which counts again when the
    // helper cannot be started.
    struct RefreshAsked {
        double atMs;
        std::optional<double> beforeMs;
    };
    // The watch on the index's folder (an inotify descriptor, shared with the workers that add
    // the folder to it) and what tells the GUI thread of its events; made at the first refresh.
    std::shared_ptr<UniqueFd> indexWatch_;
    std::unique_ptr<QSocketNotifier> indexNotifier_;
    // The index's and the failure note's status as last seen (unknown until the first reading
    // is in), and the note's reason.
    std::optional<std::string> indexSeen_;
    QString indexProblem_;
    // Whether a reading of the folder for a refresh is under way; whether another was asked for
    // meanwhile, and the refresh it carries; whether the folder changed before its status was known.
    bool watchGoing_ = false;
    bool watchAgain_ = false;
    std::optional<RefreshAsked> nextRefresh_;
    bool changedUnseen_ = false;
    // Why the helper could not be run, from the last search that tried; logged once.
    QString unavailableReason_;
    bool unavailableLogged_ = false;

    void watchIndex(std::optional<RefreshAsked> refresh);
    void indexFolderChanged();
    void setIndexProblem(QString problem);
    // The listings of a folder's own entries, each answered, none once the searcher is gone.
    RunSlot listings_;
    // The readings of the index's folder after it changed.
    ReadingRun indexReads_;
    // The readings of the index's folder when a refresh is asked for; stopped when the searcher
    // goes, so that one still under way starts no helper after that.
    ReadingRun indexWatches_;
};

}  // namespace kestrova
