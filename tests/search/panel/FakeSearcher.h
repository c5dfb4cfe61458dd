// A searcher for the search panel's tests that records every search and answers only when told
// to, small result sets to answer with, and a search answered at once.
#pragma once

#include "search/SearchFilterKind.h"
#include "search/SearchFilters.h"
#include "search/SearchResult.h"

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrova::test {

class FakeSearcher : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString query;
        std::string scope;
        std::optional<SearchFilterKind> kind;
        SearchFilters filters;
        std::function<void(std::vector<SearchResult>)> answer;
    };
    std::vector<Call> calls;

    auto function() {
        return [this](const QString& q, const std::string& scope, std::optional<SearchFilterKind> kind, const SearchFilters& filters,
                      std::function<void(std::vector<SearchResult>)> answer) {
            calls.push_back({q, scope, kind, filters, std::move(answer)});
            emit called();
        };
    }

signals:
    void called();
};

inline SearchResult result(const std::string& path, ResultKind kind = ResultKind::other) {
    SearchResult r;
    r.path = path;
    r.name = path.substr(path.find_last_of('/') + 1);
    r.kind = kind;
    r.size = 1024;
    return r;
}

inline std::vector<SearchResult> results(int n, const std::string& folder = "/elsewhere") {
    std::vector<SearchResult> out;
    for (int i = 0; i < n; ++i) out.push_back(result(folder + "/file" + std::to_string(i) + ".txt"));
    return out;
}

// Sets the query of the panel (or of its state) and answers its one search with the results.
template <class Panel>
void searchAndAnswer(FakeSearcher& searcher, Panel& panel, const QString& query, std::vector<SearchResult> found) {
    const size_t before = searcher.calls.size();
    QSignalSpy called(&searcher, &FakeSearcher::called);
    panel.setQuery(query);
    ASSERT_TRUE(called.wait(30000));
    ASSERT_EQ(searcher.calls.size(), before + 1);
    searcher.calls.back().answer(std::move(found));
    ASSERT_FALSE(panel.isSearching());
}

}  // namespace kestrova::test
