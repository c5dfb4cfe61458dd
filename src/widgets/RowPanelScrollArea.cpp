/*
 * Sets up a vertical-only scroll area whose content is a column holding one RoundedPanel; rows_ is
 * the panel's zero-spacing layout, padded by rowMargins.
 */
#include "widgets/RowPanelScrollArea.h"

#include "widgets/RoundedPanel.h"

#include <QVBoxLayout>

namespace kestrova {

RowPanelScrollArea::RowPanelScrollArea(const QMargins& rowMargins, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrolled = new QWidget(this);
    auto* column = new QVBoxLayout(scrolled);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* panel = new RoundedPanel(10, 0.035, 0.07, scrolled);
    rows_ = new QVBoxLayout(panel);
    rows_->setContentsMargins(rowMargins);
    rows_->setSpacing(0);
    column->addWidget(panel);
    // The stretch keeps the panel at its natural height, at the top, when its rows are shorter
    // than the view.
    column->addStretch(1);
    setWidget(scrolled);
    // The screen's own background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    scrolled->setAutoFillBackground(false);
}

}  // namespace kestrova
