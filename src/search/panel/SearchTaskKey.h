#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <string>

namespace kestrova {

// What a search of the panel depends on: the query line and the folder it searches. A change of
// either starts the search over.
struct SearchTaskKey {
    QString query;
    std::string scope;

    bool operator==(const SearchTaskKey&) const = default;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::SearchTaskKey> {
    std::size_t operator()(const kestrova::SearchTaskKey& key) const noexcept {
        return qHash(key.query) ^ (std::hash<std::string>{}(key.scope) * 31);
    }
};
