#include "widgets/VerbatimText.h"

#include <QTextDocument>

namespace kestrova {

QString VerbatimText::forButton(const QString& name) {
    QString out = name;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString VerbatimText::forToolTip(const QString& text) {
    // Qt draws a short text that does not look like markup as it is; leave those alone.
    constexpr qsizetype kLongLine = 100;
    if (text.size() <= kLongLine && !Qt::mightBeRichText(text)) return text;
    // A zero-width space after each separator gives the line breaker a place to wrap; a path has
    // no other break opportunity. Rich text is chosen explicitly, so nothing in the name decides.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

}  // namespace kestrova
