#include "widgets/VerbatimText.h"

namespace kestrova {

QString VerbatimText::forButton(const QString& name) {
    QString out = name;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString VerbatimText::forToolTip(const QString& text) {
    // A zero-width space after each separator gives the line breaker a place to wrap; a path has
    // no other break opportunity. Rich text is chosen explicitly, so nothing in the name decides.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

}  // namespace kestrova
