#pragma once

#include <QWidget>

namespace kestrova {

class TextLabel;

// What the results area shows after a search for a query found nothing: the query as typed and
// a suggestion to change it or the scope; or, when no search can run, why.
class SearchNoResultsView : public QWidget {
    Q_OBJECT
public:
    explicit SearchNoResultsView(QWidget* parent = nullptr);

    // Shows "No matches" for `query`, or `unavailable` (why no search can run) when it is set.
    void setQuery(const QString& query, const QString& unavailable = QString());
    // The main line as shown.
    QString text() const;

private:
    TextLabel* text_;
    TextLabel* suggestion_;
};

}  // namespace kestrova
