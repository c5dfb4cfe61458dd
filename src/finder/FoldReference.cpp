/*
 * Folds a UTF-8 name by compatibility decomposition, drops every combining mark, then case folds,
 * so "É" becomes "E" plus an accent, then "E", then "e".
 */
#include "finder/FoldReference.h"

#include <QString>

namespace kestrova {

std::string foldWithQt(std::string_view name) {
    const QString decomposed = QString::fromUtf8(name.data(), qsizetype(name.size())).normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed.at(i).unicode();
        qsizetype units = 1;
        // A surrogate pair is classified as one code point and kept or dropped whole; i += units -
        // 1 together with the loop's ++i steps past both halves.
        if (decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        const auto category = QChar::category(c);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Mark_SpacingCombining)
            kept.append(decomposed.mid(i, units));
        i += units - 1;
    }
    return kept.toCaseFolded().toStdString();
}

}  // namespace kestrova
