// Answers to queries written to a descriptor, from an index and by walking, in this process.

#include "core/search/SearchOrder.h"
#include "finder/FindQuery.h"
#include "finder/IndexFiles.h"
#include "finder/IndexRefresh.h"
#include "finder/QueryAnswer.h"
#include "finder/SearchIndex.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

using Lines = std::multiset<std::string>;

// Everything written to a file, and its lines.
std::string textOf(int fd) {
    std::string text(size_t(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    return text;
}
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lines of each write of an answer from `index`, each write one message of a packet socket
// read as it comes.
std::vector<size_t> linesPerWrite(const FindQuery& q, const SearchIndex& index) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<size_t> lines;
    std::thread reader([&] {
        std::vector<char> message(1 << 20);
        for (ssize_t n; (n = ::recv(pair[1], message.data(), message.size(), 0)) > 0;)
            lines.push_back(size_t(std::count(message.begin(), message.begin() + n, '\n')));
    });
    QueryAnswer(q, pair[0]).fromIndex(index, nullptr);
    ::close(pair[0]);
    reader.join();
    ::close(pair[1]);
    return lines;
}

class QueryAnswerTest : public ::testing::Test {
protected:
    TempDir d;
    std::string root = d.makeDir("root");
    IndexFiles files{d.path() + "/cache"};

    void SetUp() override {
        d.writeFile("root/notes/report-2024.txt", "x");
        d.writeFile("root/notes/old/REPORT.md", std::string(60000, 'x'));
        d.writeFile("root/photo.jpg");
        d.makeDir("root/reports");
        ASSERT_EQ(IndexRefresh(files, root, {}).run(), IndexRefresh::Outcome::kept);
    }
    static FindQuery query(std::vector<std::string> args) {
        auto q = FindQuery::fromArguments(args, ::time(nullptr));
        EXPECT_TRUE(q);
        return *q;
    }
    // What an answer wrote, line by line; `answered` whether it could answer that way.
    template <typename Answer>
    Lines written(const FindQuery& q, Answer answer, bool& answered) {
        const int out = ::open(d.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        EXPECT_GE(out, 0);
        QueryAnswer a(q, out);
        answered = answer(a);
        EXPECT_FALSE(a.readerGone());
        const std::vector<std::string> lines = linesOf(textOf(out));
        ::close(out);
        return Lines(lines.begin(), lines.end());
    }
};

}  // namespace

// The index and a walk write the same paths, each once, for every form of query (the index's in
// the searcher's order, after a line that says so).
TEST_F(QueryAnswerTest, FromTheIndexAndByWalkingWriteTheSameLines) {
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);
    struct Case {
        std::vector<std::string> args;
        Lines expected;
    };
    const Case cases[] = {
        {{"-onlyin", root, "-name", "report"},
         {root + "/notes/report-2024.txt", root + "/notes/old/REPORT.md", root + "/reports"}},
        {{"-onlyin", root + "/notes", "-name", "report"}, {root + "/notes/report-2024.txt", root + "/notes/old/REPORT.md"}},
        {{"-onlyin", root, "kMDItemFSSize > 50000"}, {root + "/notes/old/REPORT.md"}},
        {{"-onlyin", root, "-name", "nothing-like-it"}, {}},
    };
    for (const Case& c : cases) {
        const FindQuery q = query(c.args);
        bool answered = false;
        Lines fromIndex = c.expected;
        fromIndex.insert(std::string(c.args[2] == "-name" ? SearchOrder::kByDepthLine : SearchOrder::kBySizeLine));
        EXPECT_EQ(written(q, [&](QueryAnswer& a) { return a.fromIndex(*index, nullptr); }, answered), fromIndex) << c.args[1];
        EXPECT_TRUE(answered);
        EXPECT_EQ(written(q, [&](QueryAnswer& a) { return a.byWalking({}); }, answered), c.expected) << c.args[1];
        EXPECT_TRUE(answered);
    }
}

// A scope the index does not list is left to a walk, with nothing written.
TEST_F(QueryAnswerTest, AScopeOutsideTheIndexOrMadeAfterItIsNotAnsweredFromIt) {
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);
    const std::string later = d.makeDir("root/later");
    d.writeFile("root/later/report.txt");
    for (const std::string& scope : {d.path() + "/cache", later}) {
        bool answered = true;
        EXPECT_EQ(written(query({"-onlyin", scope, "-name", "report"}), [&](QueryAnswer& a) { return a.fromIndex(*index, nullptr); }, answered),
                  Lines{});
        EXPECT_FALSE(answered) << scope;
    }
    bool opened = true;
    EXPECT_EQ(written(query({"-onlyin", root + "/missing", "-name", "report"}), [](QueryAnswer& a) { return a.byWalking({}); }, opened),
              Lines{});
    EXPECT_FALSE(opened);
}

// An output that takes nothing more ends the answer, and says so.
TEST_F(QueryAnswerTest, AnOutputThatFailsEndsTheAnswer) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);
    const FindQuery q = query({"-onlyin", root, "-name", "report"});
    QueryAnswer fromIndex(q, full);
    EXPECT_TRUE(fromIndex.fromIndex(*index, nullptr));
    EXPECT_TRUE(fromIndex.readerGone());
    QueryAnswer walked(q, full);
    EXPECT_TRUE(walked.byWalking({}));
    EXPECT_TRUE(walked.readerGone());
    ::close(full);
}

// Under a size bound the lines come largest first, equal sizes in the index's order, over many
// rounds of reading, also for files that shrank or grew out of the bound since the refresh.
TEST(QueryAnswerBySize, LargestFirstOverManyRoundsAsOneSortWouldGive) {
    TempDir d;
    const std::string root = d.makeDir("root");
    constexpr int kFiles = 6000;
    for (int i = 0; i < kFiles; ++i) d.writeFile("root/f" + std::to_string(i), std::string(size_t(i * 7919 % 997), 'x'));
    IndexFiles files{d.path() + "/cache"};
    ASSERT_EQ(IndexRefresh(files, root, {}).run(), IndexRefresh::Outcome::kept);
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);
    // Since the refresh: two of the largest shrank out of the bound, one grew, one shrank below
    // sizes read in a later round.
    std::map<std::string, size_t> sizes;
    for (int i = 0; i < kFiles; ++i) sizes["f" + std::to_string(i)] = size_t(i * 7919 % 997);
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{{"f1", 5}, {"f2", 990}, {"f3", 0}, {"f4", 60}}) {
        d.writeFile("root/" + name, std::string(size, 'y'));
        sizes[name] = size;
    }
    auto lines = [&](std::vector<std::string> args) {
        auto q = FindQuery::fromArguments(args, ::time(nullptr));
        EXPECT_TRUE(q);
        const int out = ::open(d.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        QueryAnswer(*q, out).fromIndex(*index, nullptr);
        const std::vector<std::string> all = linesOf(textOf(out));
        ::close(out);
        return all;
    };
    // The index's order: one folder, so a name query's shallowest-first order is the index's.
    std::vector<std::string> expected = lines({"-onlyin", root, "-name", "f"});
    ASSERT_EQ(expected.size(), size_t(kFiles + 1));
    expected.erase(expected.begin());
    auto sizeOf = [&](const std::string& line) { return sizes.at(line.substr(root.size() + 1)); };
    std::erase_if(expected, [&](const std::string& line) { return sizeOf(line) <= 10; });
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) { return sizeOf(a) > sizeOf(b); });
    std::vector<std::string> got = lines({"-onlyin", root, "kMDItemFSSize > 10"});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), SearchOrder::kBySizeLine);
    got.erase(got.begin());
    EXPECT_EQ(got, expected);

    // The first round's lines are written as soon as they are known, before the rest is sorted.
    auto q = FindQuery::fromArguments({"-onlyin", root, "kMDItemFSSize > 10"}, ::time(nullptr));
    ASSERT_TRUE(q);
    const std::vector<size_t> writes = linesPerWrite(*q, *index);
    ASSERT_GE(writes.size(), 2u);
    // The order line and the first round of 1,024 hits.
    EXPECT_GE(writes.front(), 1u + 1000u);
    EXPECT_LE(writes.front(), 1u + 1024u);
}

namespace {

// A tree whose hits lie at many depths: wide folders at one depth, a chain deeper than the extra a
// node_modules folder counts, node_modules folders (one inside another) and old and new files of
// many sizes, equal sizes among them.
class QueryAnswerOrder : public ::testing::Test {
protected:
    TempDir d;
    std::string root = d.makeDir("root");
    IndexFiles files{d.path() + "/cache"};
    const time_t now = ::time(nullptr);

    void file(const std::string& path, off_t size, bool old = false) {
        const std::string full = d.path() + "/" + path;
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << full;
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        if (old) {
            const timespec times[2] = {{now - 40 * 86400, 0}, {now - 40 * 86400, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    void SetUp() override {
        static const char* const kinds[] = {"png", "txt", "c", "JPG", "o"};
        for (int i = 0; i < 30; ++i) file("root/top" + std::to_string(i) + "." + kinds[i % 5], i * 37 % 90, i % 3 == 0);
        // Two wide folders, read on several threads in batches.
        for (const char* wide : {"a", "b"}) {
            d.makeDir(std::string("root/wide/") + wide);
            for (int i = 0; i < 17000; ++i)
                file(std::string("root/wide/") + wide + "/f" + std::to_string(i) + "." + kinds[i % 5], i % 97, i % 7 == 0);
        }
        std::string chain = "root";
        for (int level = 0; level < 104; ++level) {
            chain += "/c";
            d.makeDir(chain.substr(0));
            file(chain + "/shot" + std::to_string(level) + ".png", level % 50, level % 4 == 0);
        }
        d.makeDir("root/node_modules/pkg/node_modules/inner");
        d.makeDir("root/x/node_modules");
        file("root/node_modules/logo.png", 44);
        file("root/node_modules/pkg/icon.png", 45);
        file("root/node_modules/pkg/node_modules/inner/deep.png", 46);
        file("root/x/node_modules/y.png", 47, true);
        ASSERT_EQ(IndexRefresh(files, root, {}).run(), IndexRefresh::Outcome::kept);
    }
};

}  // namespace

// Every form answered from the index prints what one sort of all its hits gives: each entry that
// meets the query now, shallowest first (node_modules a hundred levels more) or largest first,
// equal keys in the index's order, whatever the rounds and levels it is found in; and its first
// round goes out before the rest is read.
TEST_F(QueryAnswerOrder, EveryFormComesInTheOrderOfOneSortOfAllItsHitsItsFirstRoundFirst) {
    const auto index = SearchIndex::open(files.index());
    ASSERT_TRUE(index);
    // Every entry below the root in the index's order, with its status now.
    struct Entry {
        std::string path;
        std::string name;
        struct stat st;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 1; i < index->size(); ++i) {
        std::string relative;
        ASSERT_TRUE(index->appendRelativePath(0, i, relative));
        Entry e{root + "/" + relative, std::string(index->name(i)), {}};
        ASSERT_EQ(::lstat(e.path.c_str(), &e.st), 0) << e.path;
        entries.push_back(std::move(e));
    }
    const std::string today = "kMDItemFSContentChangeDate >= $time.today(-1)";
    const std::string image = "(kMDItemContentTypeTree == \"public.image\")";
    const std::vector<std::vector<std::string>> cases = {
        {image},
        {"(kMDItemContentTypeTree == \"public.folder\")"},
        {today},
        {today + " && " + image},
        {"-name", ""},
        {"-name", "png"},
        {"kMDItemFSSize > 50"},
        {"kMDItemFSSize < 30"},
        {"kMDItemFSSize > 10 && " + image},
        {"kMDItemFSSize > 40 && " + today},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-onlyin", root};
        args.insert(args.end(), c.begin(), c.end());
        auto q = FindQuery::fromArguments(args, now);
        ASSERT_TRUE(q) << c.back();
        std::vector<const Entry*> expected;
        for (const Entry& e : entries)
            if (q->matches(e.name, e.st)) expected.push_back(&e);
        if (q->boundsSize())
            std::stable_sort(expected.begin(), expected.end(), [](const Entry* a, const Entry* b) { return a->st.st_size > b->st.st_size; });
        else
            std::stable_sort(expected.begin(), expected.end(), [](const Entry* a, const Entry* b) {
                return SearchOrder::depthKey(a->path) < SearchOrder::depthKey(b->path);
            });
        std::vector<std::string> expectedLines{std::string(q->boundsSize() ? SearchOrder::kBySizeLine : SearchOrder::kByDepthLine)};
        for (const Entry* e : expected) expectedLines.push_back(e->path);
        ASSERT_GT(expectedLines.size(), 1u) << c.back();

        const int out = ::open(d.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        EXPECT_TRUE(QueryAnswer(*q, out).fromIndex(*index, nullptr));
        const std::vector<std::string> lines = linesOf(textOf(out));
        ::close(out);
        EXPECT_EQ(lines.size(), expectedLines.size()) << c.back();
        EXPECT_TRUE(lines == expectedLines) << c.back();
    }

    // The first lines of a broad query go out before the rest is looked at: the first write holds
    // the first round, not the hits of every level.
    for (const std::string form : {"(kMDItemContentTypeTree == \"public.image\")", "kMDItemFSSize < 30"}) {
        auto q = FindQuery::fromArguments({"-onlyin", root, form}, now);
        ASSERT_TRUE(q);
        const std::vector<size_t> writes = linesPerWrite(*q, *index);
        ASSERT_GE(writes.size(), 2u) << form;
        // The order line and at most the first round of 1,024 hits.
        EXPECT_LE(writes.front(), 1u + 1024u) << form;
        EXPECT_GE(writes.front(), 1u + 100u) << form;
    }
}
