/*
 * Shows one centred line of `text` in the callout font. The text is drawn in the secondary tone,
 * which comes from the label's own palette.
 */
#include "widgets/UnavailableView.h"

#include "widgets/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrova {

UnavailableView::UnavailableView(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Typography::font(Typography::Style::callout));
    QPalette pal = label->palette();
    // The quieter tone is the palette's window-text colour at 0.68 opacity, so it follows light
    // and dark palettes.
    pal.setColor(QPalette::WindowText, Typography::secondary(pal));
    label->setPalette(pal);
    label->setObjectName("unavailableLine");
    layout->addWidget(label);
}

}  // namespace kestrova
