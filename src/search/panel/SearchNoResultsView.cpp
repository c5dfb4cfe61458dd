/*
 * Shows the results area's empty state as a centred column: a folder-and-question symbol, the main
 * line, and a smaller suggestion, with equal stretches above and below. setQuery chooses between a
 * "No matches" line quoting the query and the reason no search can run. text() reads back whatever
 * setQuery last wrote.
 */
#include "search/panel/SearchNoResultsView.h"

#include "widgets/PlatformTexts.h"
#include "widgets/SymbolView.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QVBoxLayout>

namespace kestrova {

SearchNoResultsView::SearchNoResultsView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new SymbolView(QStringLiteral("questionmark.folder"), 34, TextLabel::Tone::tertiary, this), 0, Qt::AlignHCenter);
    text_ = new TextLabel(QString(), Typography::font(Typography::Style::body), TextLabel::Tone::secondary, this);
    text_->setObjectName(QStringLiteral("noResultsText"));
    column->addWidget(text_, 0, Qt::AlignHCenter);
    suggestion_ = new TextLabel(PlatformTexts::adapt(tr("Try a different keyword or search scope (⇥)")),
                                Typography::font(Typography::Style::caption), TextLabel::Tone::tertiary, this);
    column->addWidget(suggestion_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void SearchNoResultsView::setQuery(const QString& query, const QString& unavailable) {
    // No keyword or scope helps while no search can run.
    suggestion_->setVisible(unavailable.isEmpty());
    // With `unavailable` empty the query goes between two separately translated quote marks, so
    // "log" gives No matches for “log”; otherwise the reason replaces the whole line.
    text_->setText(unavailable.isEmpty() ? tr("No matches for “") + query + tr("”") : unavailable);
}

QString SearchNoResultsView::text() const {
    return text_->text();
}

}  // namespace kestrova
