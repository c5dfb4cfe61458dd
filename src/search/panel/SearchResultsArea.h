#pragma once

#include "search/panel/SearchOverlayState.h"

#include <QStackedWidget>

namespace kestrova {

class SearchFilterHelp;
class SearchNoResultsView;
class SearchResultList;
class SearchResultsModel;

// The search panel's results area: exactly one of the searching note, the start page (scrolling,
// with the filter help), the result list and the no-results note.
class SearchResultsArea : public QStackedWidget {
    Q_OBJECT
public:
    explicit SearchResultsArea(QWidget* parent = nullptr);

    void showPage(SearchOverlayState::Page page);
    SearchOverlayState::Page page() const;

    SearchResultsModel* model() const { return model_; }
    SearchResultList* list() const { return list_; }
    // The filter help of the start page.
    SearchFilterHelp* hintHelp() const { return hintHelp_; }
    SearchNoResultsView* noResults() const { return noResults_; }

private:
    QWidget* searching_;
    QWidget* hint_;
    SearchFilterHelp* hintHelp_;
    SearchResultsModel* model_;
    SearchResultList* list_;
    SearchNoResultsView* noResults_;
};

}  // namespace kestrova
