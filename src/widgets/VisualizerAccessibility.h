#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace kestrova {

// Makes a whole visualisation one element for assistive technology: its label becomes the
// accessible name and its summary the accessible description (empty when there is none).
void visualizerAccessibility(QWidget* widget, const QString& label, const std::optional<QString>& value);

}  // namespace kestrova
