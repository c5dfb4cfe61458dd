#pragma once

#include <QWidget>

namespace kestrova {

class TextLabel;

// What the results area shows after a search for a query found nothing: the query as typed and
// a suggestion to change it or the scope.
class SearchNoResultsView : public QWidget {
    Q_OBJECT
public:
    explicit SearchNoResultsView(QWidget* parent = nullptr);

    void setQuery(const QString& query);

private:
    TextLabel* text_;
};

}  // namespace kestrova
