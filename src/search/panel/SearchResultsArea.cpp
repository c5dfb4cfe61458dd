/*
 * Holds the four result pages in one stack, added in a fixed order, and maps the overlay state's
 * Page values to them in both directions. The model and the list are created here and handed out
 * through accessors. The start page is wrapped in a frameless scroll area whose widget resizes
 * with it.
 */
#include "search/panel/SearchResultsArea.h"

#include "search/panel/SearchHintView.h"
#include "search/panel/SearchNoResultsView.h"
#include "search/panel/SearchResultList.h"
#include "search/panel/SearchResultsModel.h"
#include "search/panel/SearchingView.h"

#include <QScrollArea>

namespace kestrova {

SearchResultsArea::SearchResultsArea(QWidget* parent) : QStackedWidget(parent) {
    searching_ = new SearchingView(this);
    auto* hintScroll = new QScrollArea(this);
    hintScroll->setFrameShape(QFrame::NoFrame);
    hintScroll->setWidgetResizable(true);
    hintScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hintScroll->viewport()->setAutoFillBackground(false);
    // Made in the area first so that it is built in the panel's palette.
    auto* hint = new SearchHintView(this);
    hintHelp_ = hint->filterHelp();
    hintScroll->setWidget(hint);
    hint->setAutoFillBackground(false);
    hint_ = hintScroll;
    model_ = new SearchResultsModel(this);
    list_ = new SearchResultList(model_, this);
    list_->setObjectName(QStringLiteral("resultList"));
    noResults_ = new SearchNoResultsView(this);
    // The casts give the initializer list a single element type.
    for (QWidget* page : {searching_, hint_, static_cast<QWidget*>(list_), static_cast<QWidget*>(noResults_)}) addWidget(page);
}

void SearchResultsArea::showPage(SearchOverlayState::Page page) {
    using Page = SearchOverlayState::Page;
    switch (page) {
    case Page::searching: setCurrentWidget(searching_); break;
    case Page::hint: setCurrentWidget(hint_); break;
    case Page::results: setCurrentWidget(list_); break;
    case Page::noResults: setCurrentWidget(noResults_); break;
    }
}

SearchOverlayState::Page SearchResultsArea::page() const {
    using Page = SearchOverlayState::Page;
    const QWidget* shown = currentWidget();
    if (shown == searching_) return Page::searching;
    if (shown == hint_) return Page::hint;
    if (shown == list_) return Page::results;
    // Reached for the no-results page and for any widget not matched above.
    return Page::noResults;
}

}  // namespace kestrova
