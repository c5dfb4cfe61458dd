#include "search/QStringPrinter.h"
#include "core/search/SearchOrder.h"
#include "search/HelperOutputReader.h"
#include "search/SpotlightSearcher.h"
#include "state/LockedFlag.h"
#include "support/GapWatch.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentFuseMount.h"
#include "support/TempDir.h"
#include "support/guard/WindowThreadGuard.h"
#include "platform/SystemPaths.h"
#include "search/QueryClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace kestrova;
using kestrova::test::kQueryDay;
using kestrova::test::kQueryNow;
using kestrova::test::ScopedEnvironment;
using kestrova::test::ScopedHome;
using kestrova::test::TempDir;

namespace {

std::vector<std::string> pathsOf(const std::vector<SearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.path);
    return out;
}

QByteArray lines(const std::vector<std::string>& paths) {
    QByteArray out;
    for (const auto& p : paths) out += QByteArray::fromStdString(p) + '\n';
    return out;
}

void setTimes(const std::string& path, double ms) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = time_t(ms / 1000);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(SpotlightSearcher, HelperArguments) {
    using K = SearchFilterKind;
    struct Case {
        QString query;
        std::string scope;
        std::optional<K> kind;
        SearchFilters filters;
        QStringList args;
    };
    const QString pdf = "(kMDItemContentTypeTree == \"com.adobe.pdf\")";
    const Case cases[] = {
        {"report", "/", std::nullopt, {}, {"-onlyin", "/", "-name", "report"}},
        {" -x ", "/", std::nullopt, {}, {"-onlyin", "/", "-name", " -x "}},
        {"tax 2023", "/Users/u", K::pdf, {10485760, std::nullopt, std::nullopt},
         {"-onlyin", "/Users/u",
          pdf + " && kMDItemFSSize > 10485760 && kMDItemFSName == \"*tax*\"cd && kMDItemFSName == \"*2023*\"cd"}},
        {"", "/", K::image, {}, {"-onlyin", "/", "(kMDItemContentTypeTree == \"public.image\")"}},
        {"a  b", "/", K::document, {},
         {"-onlyin", "/",
          "(kMDItemContentTypeTree == \"public.composite-content\" || kMDItemContentTypeTree == \"public.plain-text\") && "
          "kMDItemFSName == \"*a*\"cd && kMDItemFSName == \"*b*\"cd"}},
        {"It's", "/", std::nullopt, {std::nullopt, 5, std::nullopt},
         {"-onlyin", "/", "kMDItemFSSize < 5 && kMDItemFSName == \"*Its*\"cd"}},
        {"\"'`$\\", "/", K::pdf, {}, {"-onlyin", "/", pdf + " && kMDItemFSName == \"**\"cd"}},
        // A date bound built a day back moments before: a little over one day, so two.
        {"", "/h", std::nullopt, {std::nullopt, std::nullopt, kQueryNow - kQueryDay - 50},
         {"-onlyin", "/h", "kMDItemFSContentChangeDate >= $time.today(-2)"}},
        {"", "/h", std::nullopt, {std::nullopt, std::nullopt, kQueryNow - kQueryDay / 2},
         {"-onlyin", "/h", "kMDItemFSContentChangeDate >= $time.today(-1)"}},
        {"", "/h", std::nullopt, {std::nullopt, std::nullopt, kQueryNow + kQueryDay},
         {"-onlyin", "/h", "kMDItemFSContentChangeDate >= $time.today(-1)"}},
        {"", "/h", std::nullopt, {std::nullopt, std::nullopt, -1e300},
         {"-onlyin", "/h", "kMDItemFSContentChangeDate >= $time.today(-1000000)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotlightSearcher::mdfindArgs(c.query, c.scope, c.kind, c.filters, kQueryNow), c.args) << c.query.toStdString();
}

TEST(SpotlightSearcher, CacheKeysDifferForDifferentSearches) {
    const SearchFilters variants[] = {{}, {0, std::nullopt, std::nullopt}, {std::nullopt, 0, std::nullopt},
                                      {std::nullopt, std::nullopt, 0.0}, {std::nullopt, std::nullopt, 0.5}, {1, 2, 3.0}};
    std::set<std::string> keys;
    for (const auto& f : variants) keys.insert(SpotlightSearcher::cacheKey("q", "/", std::nullopt, f));
    keys.insert(SpotlightSearcher::cacheKey("q", "/", SearchFilterKind::pdf, {}));
    keys.insert(SpotlightSearcher::cacheKey("q ", "/", std::nullopt, {}));
    keys.insert(SpotlightSearcher::cacheKey("q", "/a", std::nullopt, {}));
    EXPECT_EQ(keys.size(), std::size(variants) + 3);
}

class SearcherOutput : public ::testing::Test {
protected:
    ScopedHome home;
    TempDir dir;
    std::string trash = home.home() + "/.local/share/Trash";

    std::vector<std::string> results(const std::vector<std::string>& printed, std::optional<SearchFilterKind> kind = {},
                                     const SearchFilters& filters = {}) {
        return pathsOf(SpotlightSearcher::resultsOfOutput(lines(printed), kind, filters, trash));
    }
};

TEST_F(SearcherOutput, LinesAreRawBytesAndOnlyReadableAbsolutePathsOutsideTheTrash) {
    const std::string latin = dir.writeFile("caf\xE9.txt");  // not UTF-8
    const std::string plain = dir.writeFile("plain.txt");
    std::vector<std::string> trashed = {dir.writeFile(".Trash/0/a.txt"), dir.writeFile(".Trash-1000/files/b.txt"),
                                        dir.writeFile("old.trash"), home.root().writeFile("home/.local/share/Trash/files/c.txt")};
    std::vector<std::string> printed = {latin, "", "relative/plain.txt", dir / "deleted-meanwhile.txt", plain};
    printed.insert(printed.end(), trashed.begin(), trashed.end());
    EXPECT_EQ(results(printed), (std::vector<std::string>{latin, plain}));
    const auto full = SpotlightSearcher::resultsOfOutput(lines({latin}), {}, {}, trash);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].name, "caf\xE9.txt");
    EXPECT_EQ(full[0].kind, ResultKind::document);
}

TEST_F(SearcherOutput, FiltersByKindAndExactBounds) {
    const std::string report = dir.writeFile("report.pdf", std::string(100, 'x'));
    const std::string notes = dir.writeFile("notes.txt", std::string(10, 'x'));
    const std::string app = dir.makeDir("Tool.app");
    const std::string folder = dir.makeDir("folder");
    const std::string disk = dir.writeFile("disk.img");
    setTimes(report, kQueryNow - 2 * kQueryDay);
    setTimes(notes, kQueryNow - kQueryDay / 2);
    const std::vector<std::string> all = {report, notes, app, folder, disk};
    using K = SearchFilterKind;
    EXPECT_EQ(results(all, K::document), std::vector<std::string>{notes});  // report.pdf is a pdf
    EXPECT_EQ(results(all, K::pdf), std::vector<std::string>{report});
    EXPECT_EQ(results(all, K::folder), std::vector<std::string>{folder});
    EXPECT_EQ(results(all, K::application), std::vector<std::string>{app});
    EXPECT_EQ(results({report, notes}, {}, {10, std::nullopt, std::nullopt}), std::vector<std::string>{report});
    EXPECT_EQ(results({report, notes}, {}, {std::nullopt, 100, std::nullopt}), std::vector<std::string>{notes});
    EXPECT_EQ(results({report, notes}, {}, {std::nullopt, std::nullopt, kQueryNow - kQueryDay}), std::vector<std::string>{notes});
}

TEST_F(SearcherOutput, OrdersByDepthOrSizeThenCapsAfterEveryLine) {
    const std::string deepModule = dir.writeFile("node_modules/x/report.js", "1");
    const std::string modules = dir.writeFile("a/node_modules/report.js", "12");
    const std::string deep = dir.writeFile("a/b/c/report.js", "123");
    const std::string shallow = dir.writeFile("report.js", "1234");
    const std::string sameDepth = dir.writeFile("z/report.js", "1");
    const std::string sameDepth2 = dir.writeFile("y/report.js", "1");
    const std::vector<std::string> printed = {modules, deep, sameDepth, deepModule, shallow, sameDepth2};
    EXPECT_EQ(results(printed), (std::vector<std::string>{shallow, sameDepth, sameDepth2, deep, modules, deepModule}));
    EXPECT_EQ(results(printed, {}, {0, std::nullopt, std::nullopt}),
              (std::vector<std::string>{shallow, deep, modules, sameDepth, deepModule, sameDepth2}));

    // 150 deep lines first, then one shallow one: the cap is applied only after all lines.
    std::vector<std::string> many;
    for (int i = 0; i < 150; ++i) many.push_back(dir.writeFile("d/e/f/" + std::to_string(i)));
    many.push_back(shallow);
    const auto capped = results(many);
    ASSERT_EQ(capped.size(), 100u);
    EXPECT_EQ(capped.front(), shallow);
    EXPECT_EQ(capped.back(), many[98]);
}

TEST_F(SearcherOutput, OutputCutAnywhereReadsAlikeAndLinesThatCannotBeKeptAreNotLookedUp) {
    std::vector<std::string> printed;
    for (int i = 0; i < 300; ++i) printed.push_back(dir.writeFile("a/b/" + std::to_string(i)));
    printed.push_back(dir.writeFile("top"));
    const QByteArray all = lines(printed);
    const auto whole = results(printed);
    for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
        HelperOutputReader reader({}, {}, trash, 100);
        for (qsizetype at = 0; at < all.size(); at += qsizetype(step))
            reader.feed(std::string_view(all.constData() + at, std::min<size_t>(step, size_t(all.size() - at))));
        EXPECT_EQ(pathsOf(reader.finish()), whole) << step;
    }
    // By depth, a deeper line than the hundred kept ones needs no status: fed line by line, the
    // reader stops looking lines up once a full batch has filled its hundred.
    HelperOutputReader reader({}, {}, trash, 100);
    for (int i = 0; i < 20; ++i) reader.feed(all.toStdString());
    reader.finish();
    EXPECT_LT(reader.statusReads(), uint64_t(HelperOutputReader::kBatch) * 2);
}

// A network or FUSE mount below the scope whose server went away: a printed path on it (the
// mount point included) is not looked up, and the rest still comes; the mount point is a result
// by its name, a folder of unknown size and date (so no size or date bound takes it); inside
// the mount, paths are looked up.
TEST_F(SearcherOutput, APathOnAMountThatDoesNotAnswerIsNotLookedUp) {
    const std::string a = dir.writeFile("scope/a");
    kestrova::test::SilentFuseMount share(dir.makeDir("scope/share"));
    if (!share.available()) GTEST_SKIP() << share.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(30), {&share});
    const std::string printed = share.path() + "\n" + share.path() + "/x\n" + a + "\n";
    for (const std::string& scope : {dir / "scope", std::string("/")}) {
        HelperOutputReader reader({}, {}, trash, 100);
        if (scope != "/") reader.setScope(scope);
        reader.feed(printed);
        const auto found = reader.finish();
        EXPECT_EQ(pathsOf(found), (std::vector<std::string>{share.path(), a})) << scope;
        EXPECT_EQ(reader.statusReads(), 1u) << scope;
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].name, "share");
        EXPECT_EQ(found[0].kind, ResultKind::folder);
        EXPECT_TRUE(found[0].unread);
        EXPECT_EQ(found[0].sizeLabel(), QString());
        EXPECT_EQ(found[0].dateLabel(), QString());
    }
    struct Case {
        std::optional<SearchFilterKind> kind;
        SearchFilters filters;
        bool taken;
    };
    const Case cases[] = {{SearchFilterKind::folder, {}, true},
                          {SearchFilterKind::image, {}, false},
                          {{}, {std::nullopt, 1 << 20, std::nullopt}, false},
                          {{}, {std::nullopt, std::nullopt, kQueryNow - kQueryDay}, false}};
    for (const Case& c : cases) {
        const auto found = pathsOf(SpotlightSearcher::resultsOfOutput(QByteArray::fromStdString(share.path() + "\n"), c.kind, c.filters, trash));
        EXPECT_EQ(found, c.taken ? std::vector<std::string>{share.path()} : std::vector<std::string>{});
    }
    EXPECT_FALSE(deadline.passed()) << "a status call waited on the mount";
    share.abort();  // inside the mount, its lines are looked up (and fail at once now)
    HelperOutputReader inside({}, {}, trash, 100);
    inside.setScope(share.path());
    inside.feed(share.path() + "/x\n");
    inside.finish();
    EXPECT_EQ(inside.statusReads(), 1u);
}

TEST_F(SearcherOutput, AnOverlongLineIsSkippedToItsEndAndALastLineNeedsNoLineFeed) {
    const std::string a = dir.writeFile("a"), b = dir.writeFile("b");
    HelperOutputReader reader({}, {}, trash, 100);
    reader.feed(a + "\n/");
    reader.feed(std::string(HelperOutputReader::kMaxLine, 'x'));
    reader.feed("x\n" + b);
    EXPECT_EQ(pathsOf(reader.finish()), (std::vector<std::string>{a, b}));
}

// A line holding a NUL byte names one file and would have another looked up (the part before
// the NUL): it is not a result, whether the part before it exists or not.
TEST_F(SearcherOutput, ALineHoldingANulByteIsRefused) {
    const std::string a = dir.writeFile("a"), b = dir.writeFile("b");
    HelperOutputReader reader({}, {}, trash, 100);
    reader.feed(a + std::string("\0/secret\n", 9) + b + "\n" + dir / "missing" + std::string("\0", 1) + "\n");
    EXPECT_EQ(pathsOf(reader.finish()), (std::vector<std::string>{b}));
}

// The helper's index is outside input: a path it prints counts only when it lies below the
// scope by names that each lead one folder down, whatever is on the disk at the path it spells.
TEST_F(SearcherOutput, OnlyPathsPlainlyBelowTheScopeAreTaken) {
    const std::string scope = dir.makeDir("scope");
    const std::string inside = dir.writeFile("scope/a.txt"), deeper = dir.writeFile("scope/sub/b.txt");
    const std::string outside = dir.writeFile("outside.txt"), sibling = dir.writeFile("scopex/c.txt");
    struct Case {
        std::string scope;
        std::vector<std::string> printed;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {scope, {inside, deeper}, {inside, deeper}},
        {scope + "/", {inside}, {inside}},
        {scope, {outside, sibling, "/etc/passwd", scope, scope + "/"}, {}},
        {scope, {scope + "/../outside.txt", scope + "/./a.txt", scope + "//a.txt", scope + "/sub/../a.txt", scope + "/sub/."}, {}},
        {"/", {inside, "/etc/../" + inside.substr(1), dir / "scope/sub/..", "//etc/passwd"}, {inside}},
    };
    for (const Case& c : cases) {
        const auto found = SpotlightSearcher::resultsOfOutput(lines(c.printed), {}, {}, trash, nullptr, c.scope);
        EXPECT_EQ(pathsOf(found), c.taken) << c.scope << " " << c.printed.front();
    }
}

// A helper that says its paths come shallowest first (or largest first) is read only until no
// later path can be kept, and the results are those of reading it all; one that says so but
// does not keep to it is read to the end.
TEST_F(SearcherOutput, OrderedOutputIsReadUntilNothingLaterCanBeKept) {
    std::vector<std::string> shallow, deeper, deepest;
    for (int i = 0; i < 80; ++i) shallow.push_back(dir.writeFile("a/" + std::to_string(i), std::string(size_t(300 - i), 'x')));
    for (int i = 0; i < 80; ++i) deeper.push_back(dir.writeFile("a/b/" + std::to_string(i), std::string(size_t(200 - i), 'x')));
    for (int i = 0; i < 12000; ++i) deepest.push_back(dir / ("a/b/c/" + std::to_string(i)));  // never made: looked up, not found
    std::vector<std::string> printed = shallow;
    printed.insert(printed.end(), deeper.begin(), deeper.end());
    const std::vector<std::string> kept(printed.begin(), printed.begin() + 100);
    printed.insert(printed.end(), deepest.begin(), deepest.end());
    const std::string byDepth = std::string(SearchOrder::kByDepthLine) + "\n", bySize = std::string(SearchOrder::kBySizeLine) + "\n";
    const QByteArray all = lines(printed);
    struct Case {
        std::string first;  // the first line
        SearchFilters filters;
        bool stops;
    };
    const Case cases[] = {
        {"", {}, false},
        {byDepth, {}, true},
        {bySize, {}, false},  // not the order asked for
        {bySize, {0, std::nullopt, std::nullopt}, true},
        {byDepth, {0, std::nullopt, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        HelperOutputReader reader({}, c.filters, trash, 100);
        reader.feed(c.first);
        // Fed a line at a time, as a pipe may give it.
        qsizetype fed = 0;
        while (fed < all.size() && !reader.done()) {
            const qsizetype end = all.indexOf('\n', fed) + 1;
            reader.feed(std::string_view(all.constData() + fed, size_t(end - fed)));
            fed = end;
        }
        EXPECT_EQ(reader.done(), c.stops) << c.first;
        if (c.stops) {
            EXPECT_LT(fed, all.size() / 2) << c.first;
        }
        EXPECT_EQ(pathsOf(reader.finish()), kept) << c.first;
    }
    // More paths of the kept size, or depth, than fit (millions of files made today in a few
    // folders): a later one of that size or depth cannot beat an earlier one, so reading ends
    // there too, not at the first smaller or deeper path (which may come millions later, or never).
    std::vector<std::string> alike;
    for (int i = 0; i < 400; ++i) alike.push_back(dir.writeFile("same/" + std::to_string(i), std::string(64, 'x')));
    for (const auto& [first, filters] : {std::pair{bySize, SearchFilters{0, std::nullopt, std::nullopt}}, std::pair{byDepth, SearchFilters{}}}) {
        HelperOutputReader reader({}, filters, trash, 100);
        reader.feed(first);
        size_t fedLines = 0;
        for (; fedLines < alike.size() && !reader.done(); ++fedLines) reader.feed(alike[fedLines] + "\n");
        EXPECT_TRUE(reader.done()) << first;
        EXPECT_LT(fedLines, alike.size()) << first;
        EXPECT_EQ(pathsOf(reader.finish()), std::vector<std::string>(alike.begin(), alike.begin() + 100)) << first;
    }
    // Said shallowest first, but a shallower path comes late: it still counts.
    const std::string top = dir.writeFile("top");
    HelperOutputReader reader({}, {}, trash, 100);
    reader.feed(byDepth);
    reader.feed(lines(deeper).toStdString() + lines(shallow).toStdString() + top + "\n" + lines(deepest).toStdString());
    EXPECT_FALSE(reader.done());
    const auto found = pathsOf(reader.finish());
    ASSERT_EQ(found.size(), 100u);
    EXPECT_EQ(found.front(), top);
}

TEST_F(SearcherOutput, StopsWhenCancelled) {
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back(dir.writeFile("f" + std::to_string(i)));
    LockedFlag cancel;
    cancel.set(true);
    EXPECT_TRUE(SpotlightSearcher::resultsOfOutput(lines(many), {}, {}, trash, &cancel).empty());
}

// The searcher against a stand-in helper: a small script that records each command line and
// prints what the test gave it.
class SearcherRuns : public ::testing::Test {
protected:
    ScopedHome home;
    TempDir dir;
    double now = kQueryNow;
    std::string argsFile = dir / "args";

    // A helper printing `output`; a command line holding `slowWord` then waits for a signal
    // (ignoring SIGTERM when `ignoreTerm`).
    QString helper(const std::string& output, const std::string& slowWord = "\x01", bool ignoreTerm = false) {
        const std::string out = dir.writeFile("output", output);
        const std::string script = dir.writeFile(
            "helper.sh", "#!/bin/sh\n" + std::string(ignoreTerm ? "trap '' TERM\n" : "") + "printf '%s\\n' \"$@\" >> '" +
                             argsFile + "'\necho --- >> '" + argsFile + "'\ncat '" + out + "'\ncase \"$*\" in *" +
                             slowWord + "*) exec sleep 1000;; esac\n");
        ::chmod(script.c_str(), 0755);
        return QString::fromStdString(script);
    }

    std::unique_ptr<SpotlightSearcher> searcher(const QString& helperPath, QThreadPool* pool = nullptr) {
        return std::make_unique<SpotlightSearcher>(helperPath, [this] { return now; }, pool);
    }

    // Starts a search; the returned flag and results fill in when its answer arrives.
    struct Pending {
        bool answered = false;
        std::vector<SearchResult> results;
    };
    std::shared_ptr<Pending> start(SpotlightSearcher& s, const QString& query, const std::string& scope = "/",
                                   std::optional<SearchFilterKind> kind = {}, const SearchFilters& filters = {}) {
        auto p = std::make_shared<Pending>();
        s.search(query, scope, kind, filters, [p](std::vector<SearchResult> r) {
            p->answered = true;
            p->results = std::move(r);
        });
        return p;
    }
    std::vector<SearchResult> await(const std::shared_ptr<Pending>& p) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->answered; }, 20000));
        return p->results;
    }
    std::vector<SearchResult> searchNow(SpotlightSearcher& s, const QString& query, const std::string& scope = "/",
                                        std::optional<SearchFilterKind> kind = {}, const SearchFilters& filters = {}) {
        return await(start(s, query, scope, kind, filters));
    }

    // How many times the helper ran.
    int runs() const {
        std::ifstream in(argsFile);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == "---";
        return n;
    }
};

TEST_F(SearcherRuns, EmptyQueryRules) {
    dir.makeDir("scope/Sub");
    dir.makeDir("scope/.hidden");
    dir.makeDir("scope/Tool.app");
    dir.writeFile("scope/file.txt");
    const std::string found = dir.writeFile("scope/Sub/found.png");
    auto s = searcher(helper(found + "\n"));

    EXPECT_TRUE(searchNow(*s, "  ", "/").empty());  // nothing to look for: no helper
    EXPECT_EQ(runs(), 0);

    auto names = [](const std::vector<SearchResult>& r) {
        std::set<std::string> out;
        for (const auto& x : r) out.insert(x.name);
        return out;
    };
    EXPECT_EQ(names(searchNow(*s, "", dir / "scope", SearchFilterKind::folder)), std::set<std::string>{"Sub"});
    EXPECT_EQ(names(searchNow(*s, " ", dir / "scope")), (std::set<std::string>{"Sub", "Tool.app", "file.txt"}));
    EXPECT_TRUE(searchNow(*s, "", dir / "missing").empty());
    // A scope that is a link (a Downloads folder on another disk) is the user's choice: followed.
    ASSERT_EQ(::symlink((dir / "scope").c_str(), (dir / "linked").c_str()), 0);
    EXPECT_EQ(names(searchNow(*s, "", dir / "linked", SearchFilterKind::folder)), std::set<std::string>{"Sub"});
    EXPECT_EQ(runs(), 0);

    // A kind on the whole computer, or a bound in a folder, runs the helper.
    EXPECT_EQ(pathsOf(searchNow(*s, "", "/", SearchFilterKind::image)), std::vector<std::string>{found});
    EXPECT_EQ(pathsOf(searchNow(*s, "", dir / "scope", {}, {std::nullopt, 10, std::nullopt})), std::vector<std::string>{found});
    EXPECT_EQ(runs(), 2);
}

// A listing of a folder holding a network or FUSE mount whose server went away shows the mount
// point by its name, as the helper's answers do, and is not held up by it.
TEST_F(SearcherRuns, AListingShowsAMountThatDoesNotAnswerByName) {
    dir.writeFile("scope/file.txt");
    kestrova::test::SilentFuseMount share(dir.makeDir("scope/share"));
    if (!share.available()) GTEST_SKIP() << share.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(30), {&share});
    auto s = searcher(helper(""));
    for (const auto kind : {std::optional<SearchFilterKind>(), std::optional(SearchFilterKind::folder)}) {
        std::set<std::string> names;
        for (const auto& r : searchNow(*s, "", dir / "scope", kind)) {
            names.insert(r.name);
            EXPECT_EQ(r.unread, r.name == "share");
        }
        const std::set<std::string> expected = kind ? std::set<std::string>{"share"} : std::set<std::string>{"file.txt", "share"};
        EXPECT_EQ(names, expected);
    }
    EXPECT_FALSE(deadline.passed()) << "the listing waited on the mount";
    EXPECT_EQ(runs(), 0);
}

TEST_F(SearcherRuns, CachesForThirtySecondsAndDropsExpiredAnswers) {
    const std::string found = dir.writeFile("report.txt");
    auto s = searcher(helper(found + "\n"));
    EXPECT_EQ(searchNow(*s, "report").size(), 1u);
    now += 10000;
    EXPECT_EQ(searchNow(*s, "report").size(), 1u);
    EXPECT_EQ(runs(), 1);
    now += 21000;  // 31 s after the first run
    EXPECT_EQ(searchNow(*s, "report").size(), 1u);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(searchNow(*s, "other").size(), 1u);
    EXPECT_EQ(s->cacheSize(), 2u);
    now += 31000;
    EXPECT_EQ(searchNow(*s, "third").size(), 1u);
    EXPECT_EQ(s->cacheSize(), 1u);  // both expired answers went at the store
}

TEST_F(SearcherRuns, ActiveProcessIsClearedWhenTheHelperEnds) {
    auto s = searcher(helper(""));
    auto p = start(*s, "x");
    EXPECT_NE(s->activeProcess(), 0);
    await(p);
    EXPECT_EQ(s->activeProcess(), 0);
}

TEST_F(SearcherRuns, ANewSearchStopsTheRunningHelperWhoseShortAnswerIsNotCached) {
    for (bool ignoreTerm : {false, true}) {
        SCOPED_TRACE(ignoreTerm ? "helper ignores SIGTERM" : "helper ends on SIGTERM");
        ::unlink(argsFile.c_str());
        const std::string found = dir.writeFile("slow-report.txt");
        auto s = searcher(helper(found + "\n", "slow", ignoreTerm));
        auto first = start(*s, "slow");
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 1 && s->activeProcess() > 0; }, 20000));
        const qint64 pid = s->activeProcess();
        auto second = start(*s, "fast");
        EXPECT_NE(s->activeProcess(), pid);
        await(first);
        // Reaped, not left a zombie: the process id no longer exists.
        EXPECT_EQ(::kill(pid_t(pid), 0), -1);
        EXPECT_EQ(errno, ESRCH);
        await(second);
        EXPECT_EQ(searchNow(*s, "fast").size(), 1u);  // cached
        EXPECT_EQ(runs(), 2);
        auto again = start(*s, "slow");  // not cached: runs again
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 3; }, 20000)) << runs() << " cache " << s->cacheSize() << " answered " << again->answered;
        s.reset();
    }
}

TEST_F(SearcherRuns, AHelperThatCannotStartAnswersEmptyAndCachesNothing) {
    auto s = searcher(QString::fromStdString(dir / "no-such-helper"));
    EXPECT_TRUE(searchNow(*s, "report").empty());
    EXPECT_EQ(s->cacheSize(), 0u);
    EXPECT_EQ(s->activeProcess(), 0);
}

TEST_F(SearcherRuns, ListingsWaitForTheirWorkerWhileRunsReadOnThreadsOfTheirOwn) {
    const std::string found = dir.writeFile("report.txt");
    dir.makeDir("scope/a");
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore gate;
    pool.start([&] { gate.acquire(); });  // the only worker is busy until released
    auto s = searcher(helper(found + "\n"), &pool);
    auto listing = start(*s, "", dir / "scope");
    EXPECT_EQ(pathsOf(await(start(*s, "report"))), std::vector<std::string>{found});
    QCoreApplication::processEvents();
    EXPECT_FALSE(listing->answered);
    gate.release();
    EXPECT_EQ(await(listing).size(), 1u);
}

TEST_F(SearcherRuns, AnswersOnlyWhenTheHelperEndsAndAStopEndsItsChecksToo) {
    // Thousands of lines, then the helper waits: nothing is answered while it runs.
    std::string printed;
    for (int i = 0; i < 20000; ++i) printed += dir / ("missing/" + std::to_string(i)) + "\n";
    auto s = searcher(helper(printed, "slow"));
    auto first = start(*s, "slow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 1; }, 20000));
    QTest::qWait(50);
    EXPECT_FALSE(first->answered);
    auto second = start(*s, "slow too");
    EXPECT_TRUE(await(first).empty());
    s.reset();  // the second helper, still waiting, goes with the searcher
    EXPECT_FALSE(second->answered);
}

TEST_F(SearcherRuns, AHelperStoppedRightAfterItsStartIsReaped) {
    const std::string script = dir.writeFile("sleeper.sh", "#!/bin/sh\nexec sleep 1000\n");
    ::chmod(script.c_str(), 0755);
    auto s = searcher(QString::fromStdString(script));
    auto first = start(*s, "slow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->activeProcess() > 0; }, 20000));
    const pid_t pid = pid_t(s->activeProcess());
    auto second = start(*s, "other");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }, 20000));
    await(first);
}

// The refresh is spawned as this process's own child (nothing forked in between) with the
// option that makes it leave this session by itself, on a worker: whether it was asked for is
// known at once. A helper that could not be started does not count.
TEST_F(SearcherRuns, AnIndexRefreshRunsTheHelperDetachedAtMostOncePerThirtySeconds) {
    const std::string parents = dir / "parents";
    const std::string script = dir.writeFile("refresh.sh", "#!/bin/sh\necho \"$PPID $*\" >> '" + parents + "'\n");
    ::chmod(script.c_str(), 0755);
    const auto started = [&] {
        std::ifstream in(parents);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const std::string line = std::to_string(::getpid()) + " -refresh -detach";
    auto s = searcher(QString::fromStdString(script));
    EXPECT_TRUE(s->refreshIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started().empty(); }, 20000));
    EXPECT_EQ(started(), std::vector<std::string>{line});
    now += 10000;
    EXPECT_FALSE(s->refreshIndex());
    now += 21000;
    EXPECT_TRUE(s->refreshIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started().size() >= 2; }, 20000));
    EXPECT_EQ(started(), (std::vector<std::string>{line, line}));

    for (const std::string& failing : {dir / "missing/kestrova-find", dir.writeFile("undetached.sh", "#!/bin/sh\nexit 1\n")}) {
        ::chmod(failing.c_str(), 0755);
        auto f = searcher(QString::fromStdString(failing));
        EXPECT_TRUE(f->refreshIndex()) << failing;
        EXPECT_TRUE(QTest::qWaitFor([&] { return f->refreshIndex(); }, 20000)) << failing;
    }
}

// Opening the panel drops the cached answers; the end of a refresh (a new index, or a note of
// why none is kept) drops them too and is told, while the refresh's lock and unfinished file
// are not.
TEST_F(SearcherRuns, TheEndOfAnIndexRefreshDropsTheCacheAndIsTold) {
    const std::string found = dir.writeFile("found.txt");
    auto s = searcher(helper(found + "\n"));
    searchNow(*s, "found");
    ASSERT_EQ(s->cacheSize(), 1u);
    s->refreshIndex();
    EXPECT_EQ(s->cacheSize(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 2; }, 20000));
    searchNow(*s, "found");
    ASSERT_EQ(s->cacheSize(), 1u);

    QSignalSpy changed(s.get(), &SpotlightSearcher::indexChanged);
    const std::string folder = SystemPaths::searchIndexFolder();
    const auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(folder + "/search-index.lock", "");
    write(folder + "/search-index.new-1", "index");
    ASSERT_EQ(::rename((folder + "/search-index.new-1").c_str(), (folder + "/search-index").c_str()), 0);
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(s->cacheSize(), 0u);
    EXPECT_EQ(s->notice(), QString());

    write(folder + "/search-index.failed", "1700000000\nthe disk is full\n");
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(s->notice(), "Search index not kept: the disk is full");
    ASSERT_EQ(::unlink((folder + "/search-index.failed").c_str()), 0);
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(s->notice(), QString());

    // A refresh that found only statuses moved, or a few names added or removed, writes them
    // beside the index, and nothing else.
    for (const std::string beside : {"/search-index.updates", "/search-index.changes"}) {
        searchNow(*s, "found");
        ASSERT_EQ(s->cacheSize(), 1u);
        write(folder + beside + ".new-1", "moved");
        ASSERT_EQ(::rename((folder + beside + ".new-1").c_str(), (folder + beside).c_str()), 0);
        ASSERT_TRUE(changed.wait(30000)) << beside;
        EXPECT_EQ(s->cacheSize(), 0u) << beside;
    }
}

// An answer read from the index as it was before a refresh ended is not kept in the cache, where
// it would stand for the new index's answer for thirty seconds.
TEST_F(SearcherRuns, AnAnswerStartedBeforeTheCacheWasDroppedIsNotCached) {
    const std::string found = dir.writeFile("found.txt");
    const std::string go = dir / "go";
    const std::string script = dir.writeFile("waiting.sh", "#!/bin/sh\necho --- >> '" + argsFile + "'\ncase \"$*\" in *-refresh*) exit 0;; esac\nwhile [ ! -e '" + go +
                                                               "' ]; do sleep 0.01; done\necho '" + found + "'\n");
    ::chmod(script.c_str(), 0755);
    auto s = searcher(QString::fromStdString(script));
    auto pending = start(*s, "found");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 1; }, 20000));
    ASSERT_TRUE(s->refreshIndex());
    dir.writeFile("go");
    EXPECT_EQ(pathsOf(await(pending)), std::vector<std::string>{found});
    EXPECT_EQ(s->cacheSize(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 2; }, 20000));  // the refresh
    EXPECT_EQ(searchNow(*s, "found").size(), 1u);
    EXPECT_EQ(runs(), 3);
    EXPECT_EQ(s->cacheSize(), 1u);
}

// A helper whose paths come shallowest first is not read beyond what can be kept, nor waited
// for: the answer comes while it would go on printing (here: for ever), also when no deeper
// path has come yet.
TEST_F(SearcherRuns, AnOrderedAnswerEndsOnceNothingLaterCanBeKept) {
    std::vector<std::string> shallow;
    for (int i = 0; i < 120; ++i) shallow.push_back(dir.writeFile("a/" + std::to_string(i)));
    for (const std::string& deeper : {dir / "a/b/deeper" + "\n", std::string()}) {
        ::unlink(argsFile.c_str());
        auto s = searcher(helper(std::string(SearchOrder::kByDepthLine) + "\n" + lines(shallow).toStdString() + deeper, "endless"));
        const auto found = pathsOf(searchNow(*s, "endless"));
        EXPECT_EQ(found, std::vector<std::string>(shallow.begin(), shallow.begin() + 100)) << deeper;
        EXPECT_EQ(s->activeProcess(), 0);
    }
}

// What keeps the index from being kept is said also where no note tells it: a note left empty
// (the disk had no room for its reason), or a file beside the index that is not one. It is asked
// again at every opening of the panel.
TEST_F(SearcherRuns, AnIndexThatCannotBeKeptIsSaidAlsoWithoutANote) {
    auto s = searcher(helper(""));
    // What the panel shows each time it is told the notice changed.
    QStringList told;
    QObject::connect(s.get(), &SpotlightSearcher::noticeChanged, [&] { told << s->notice(); });
    const auto toldAtLast = [&](const QString& notice) {
        return QTest::qWaitFor([&] { return !told.isEmpty() && told.back() == notice; }, 20000);
    };
    s->refreshIndex();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 1; }, 20000));  // the folder is made
    const std::string folder = SystemPaths::searchIndexFolder();
    struct Case {
        std::string name;
        std::function<void(const std::string&)> plant;
        QString notice;
    };
    const auto empty = [](const std::string& path) { std::ofstream{path}; };
    const auto pipe = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    const QString notFile = QStringLiteral(" is not a file");
    for (const Case& c : {Case{"search-index.failed", empty, "Search index not kept: unknown reason"},
                          Case{"search-index.updates", pipe, "Search index not kept: " + QString::fromStdString(folder) + "/search-index.updates" + notFile},
                          Case{"search-index.failed", pipe, "Search index not kept: " + QString::fromStdString(folder) + "/search-index.failed" + notFile}}) {
        const std::string path = folder + "/" + c.name;
        ::unlink(path.c_str());
        c.plant(path);
        now += 31000;
        s->refreshIndex();
        EXPECT_TRUE(toldAtLast(c.notice)) << told.join('|').toStdString();
        EXPECT_EQ(s->notice(), c.notice);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        s->refreshIndex();
        EXPECT_TRUE(toldAtLast(QString())) << told.join('|').toStdString();
        EXPECT_EQ(s->notice(), QString());
    }
}

// Opening the panel asks for a refresh, and so does its timer, from an event: the window's thread
// makes no file-system call for it, neither when it asks nor when the reading of the index's
// folder comes back (every event of the test is watched), and the watch on the folder is in place
// before the helper starts, so that the index it writes is seen.
TEST_F(SearcherRuns, ARefreshMakesNoFileSystemCallOnTheWindowsThread) {
    auto s = searcher(helper(""));
    QSignalSpy changed(s.get(), &SpotlightSearcher::indexChanged);
    {
        kestrova::test::WindowThreadGuard guard;
        EXPECT_TRUE(s->refreshIndex());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 1; }, 20000));
    now += 31000;
    bool asked = false;
    QTimer::singleShot(0, s.get(), [&] { asked = s->refreshIndex(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() == 2; }, 20000));
    EXPECT_TRUE(asked);
    std::ofstream(SystemPaths::searchIndexFolder() + "/search-index") << "index";
    EXPECT_TRUE(changed.wait(30000));
}

// A cache folder on a file system that stopped answering holds up neither the window's thread,
// which asks for the refresh and goes on at once, nor the end of the searcher.
TEST_F(SearcherRuns, ACacheFolderThatDoesNotAnswerKeepsTheWindowLive) {
    kestrova::test::SilentFuseMount cache(dir.makeDir("cache"));
    if (!cache.available()) GTEST_SKIP() << cache.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(30), {&cache});
    ScopedEnvironment cacheHome("XDG_CACHE_HOME", cache.path() + "/user");
    auto s = searcher(helper(""));
    const qint64 longest = kestrova::test::GapWatch().measure([&] { EXPECT_TRUE(s->refreshIndex()); });
    // A call stuck on the mount holds the thread until the deadline aborts it (30 s).
    EXPECT_LE(longest, 1000);
    s.reset();
    EXPECT_FALSE(deadline.passed()) << "the window's thread or the searcher's end waited on the mount";
}

// A helper that is missing or cannot be run makes search unavailable, says why, and is logged
// once; a helper that runs again clears it.
TEST_F(SearcherRuns, AHelperThatCannotRunMakesSearchUnavailableAndIsLoggedOnce) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings << text;
    });
    struct Restore {
        QtMessageHandler previous;
        ~Restore() { qInstallMessageHandler(previous); }
    } restore{previous};
    const std::string plain = dir.writeFile("kestrova-find", "#!/bin/sh\n");
    ::chmod(plain.c_str(), 0644);
    struct Case {
        std::string path;
        QString notice;
    };
    for (const Case& c : {Case{dir / "missing/kestrova-find", "Search is unavailable: kestrova-find is missing"},
                          Case{plain, "Search is unavailable: kestrova-find cannot be run"}}) {
        auto s = searcher(QString::fromStdString(c.path));
        EXPECT_TRUE(searchNow(*s, "report").empty());
        EXPECT_TRUE(s->isUnavailable());
        EXPECT_EQ(s->notice(), c.notice);
        searchNow(*s, "other");
        EXPECT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        warnings.clear();
        if (c.path != plain) continue;
        ::chmod(plain.c_str(), 0755);
        searchNow(*s, "again");
        EXPECT_FALSE(s->isUnavailable());
        EXPECT_EQ(s->notice(), QString());
    }
}

// Over the real helper: a file made just before the panel opens is not in the index the first
// answer comes from, but once the refresh the opening started has ended, the same search finds
// it (the cached answer is gone).
TEST_F(SearcherRuns, AFileMadeJustBeforeThePanelOpensIsFoundOnceTheRefreshEnds) {
    const std::string tree = dir.makeDir("tree");
    dir.writeFile("tree/old-report.txt");
    ScopedEnvironment indexRoot("KESTROVA_INDEX_ROOT", tree);
    ASSERT_EQ(QProcess::execute(QStringLiteral(KESTROVA_FIND_PATH), {QStringLiteral("-refresh")}), 0);
    auto s = searcher(QStringLiteral(KESTROVA_FIND_PATH));
    EXPECT_TRUE(searchNow(*s, "fresh", tree).empty());
    dir.writeFile("tree/fresh-report.txt");
    QSignalSpy changed(s.get(), &SpotlightSearcher::indexChanged);
    ASSERT_TRUE(s->refreshIndex());
    ASSERT_TRUE(changed.wait(20000));
    const auto found = searchNow(*s, "fresh", tree);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, tree + "/fresh-report.txt");
}

// Over the real helper, whose answers from its index come shallowest first: the searcher's
// results are those of reading the whole output (here: without the line that says the order),
// while it reads only the start of it.
TEST_F(SearcherRuns, OverTheRealHelperTheOrderedAnswerIsThatOfTheWholeOutput) {
    const std::string tree = dir.makeDir("tree");
    for (const std::string folder : {"", "a/", "a/b/", "a/node_modules/", "a/b/c/"})
        for (int i = 0; i < 60; ++i) dir.writeFile("tree/" + folder + "found " + std::to_string(i) + ".txt");
    ScopedEnvironment indexRoot("KESTROVA_INDEX_ROOT", tree);
    ASSERT_EQ(QProcess::execute(QStringLiteral(KESTROVA_FIND_PATH), {QStringLiteral("-refresh")}), 0);
    for (const auto& [query, kind] : {std::pair{QStringLiteral("found"), std::optional<SearchFilterKind>()},
                                      std::pair{QStringLiteral("found"), std::optional(SearchFilterKind::document)}}) {
        QProcess helper;
        helper.start(QStringLiteral(KESTROVA_FIND_PATH), SpotlightSearcher::mdfindArgs(query, tree, kind, {}, now));
        ASSERT_TRUE(helper.waitForFinished(20000));
        QByteArray output = helper.readAllStandardOutput();
        ASSERT_TRUE(output.startsWith(QByteArray(SearchOrder::kByDepthLine.data(), qsizetype(SearchOrder::kByDepthLine.size())) + '\n'));
        output.remove(0, output.indexOf('\n') + 1);
        const auto whole = pathsOf(SpotlightSearcher::resultsOfOutput(output, kind, {}, home.home() + "/.local/share/Trash", nullptr, tree));
        ASSERT_EQ(whole.size(), 100u);
        auto s = searcher(QStringLiteral(KESTROVA_FIND_PATH));
        EXPECT_EQ(pathsOf(searchNow(*s, query, tree, kind)), whole) << query.toStdString();
    }
}

// Over the real helper, from its index and by walking: a network or FUSE mount point whose server
// went away is a hit by its name, and nothing waits on it.
TEST_F(SearcherRuns, OverTheRealHelperAMountThatDoesNotAnswerIsAHitByName) {
    const std::string tree = dir.makeDir("tree");
    dir.writeFile("tree/notes/shared notes.txt");
    kestrova::test::SilentFuseMount share(dir.makeDir("tree/shared"));
    if (!share.available()) GTEST_SKIP() << share.reason();
    kestrova::test::MountDeadline deadline(std::chrono::seconds(60), {&share});
    for (const bool indexed : {true, false}) {
        ScopedEnvironment indexRoot("KESTROVA_INDEX_ROOT", indexed ? tree : dir.makeDir("elsewhere"));
        ASSERT_EQ(QProcess::execute(QStringLiteral(KESTROVA_FIND_PATH), {QStringLiteral("-refresh")}), 0);
        auto s = searcher(QStringLiteral(KESTROVA_FIND_PATH));
        const auto found = searchNow(*s, "shared", tree);
        EXPECT_EQ(pathsOf(found), (std::vector<std::string>{share.path(), tree + "/notes/shared notes.txt"})) << indexed;
        ASSERT_FALSE(found.empty());
        EXPECT_TRUE(found[0].unread);
    }
    EXPECT_FALSE(deadline.passed()) << "something waited on the mount";
}
