#include "widgets/VisualizerAccessibility.h"

#include <QWidget>

namespace kestrova {

void visualizerAccessibility(QWidget* widget, const QString& label, const std::optional<QString>& value) {
    if (!widget) return;
    // Setting an unchanged text would announce a change to screen readers on every redraw.
    if (widget->accessibleName() != label) widget->setAccessibleName(label);
    const QString description = value.value_or(QString());
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

}  // namespace kestrova
