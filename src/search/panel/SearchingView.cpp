/*
 * Stacks a spinner above a secondary-tone "Searching…" caption, both centred horizontally, between
 * two equal stretches so the pair stays vertically centred however tall the results area is.
 */
#include "search/panel/SearchingView.h"

#include "widgets/Spinner.h"
#include "widgets/TextLabel.h"
#include "widgets/Typography.h"

#include <QVBoxLayout>

namespace kestrova {

SearchingView::SearchingView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(new Spinner(16, this), 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(tr("Searching…"), Typography::font(Typography::Style::caption), TextLabel::Tone::secondary, this), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
}

}  // namespace kestrova
