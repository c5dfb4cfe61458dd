/*
 * Stacks the panel's start page in one centred column: the brand mark, a title, a two-line
 * explanation and the smart-filter help. A stretch at the bottom holds them all at the top. Both
 * texts pass through PlatformTexts::adapt before they are shown.
 */
#include "search/panel/SearchHintView.h"

#include "search/panel/SearchFilterHelp.h"
#include "widgets/BrandMark.h"
#include "widgets/PlatformTexts.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QVBoxLayout>

namespace kestrova {

SearchHintView::SearchHintView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hint"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(12);
    auto* mark = new BrandMark(this);
    mark->setFixedSize(44, 44);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(PlatformTexts::adapt(tr("Spotlight Search")), Typography::font(Typography::Style::headline),
                                    TextLabel::Tone::primary, this),
                      0, Qt::AlignHCenter);
    // The two sentences are joined with a newline so each starts its own line, and longer lines
    // wrap at 380 px.
    auto* text = new TextLabel(PlatformTexts::adapt(tr("Search your whole Mac — start typing, then narrow it down with smart filters.") +
                                                    QLatin1Char('\n') +
                                                    tr("Press ⇥ to scope the search to Home, Downloads, Documents, or any sub-folder.")),
                               Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    text->setWrapWidth(380);
    column->addWidget(text, 0, Qt::AlignHCenter);
    help_ = new SearchFilterHelp(this);
    column->addWidget(help_);
    // The trailing stretch takes the spare height, so the content stays at the top.
    column->addStretch(1);
}

}  // namespace kestrova
