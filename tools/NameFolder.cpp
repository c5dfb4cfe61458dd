/*
 * Folds a UTF-8 name so that names match regardless of case and accents. ASCII only has A to Z
 * lowered. Anything else is decomposed with NFKD, its combining marks are dropped, and the rest is
 * case-folded back to UTF-8.
 */
#include "NameFolder.h"

#include <QString>

namespace kestrova {

std::string NameFolder::fold(std::string_view name) {
    // Plain ASCII, by far the most common name, folds without leaving the bytes.
    bool ascii = true;
    for (unsigned char c : name)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    const QString decomposed =
        QString::fromUtf8(name.data(), qsizetype(name.size())).normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed.at(i).unicode();
        qsizetype units = 1;
        // Outside the Basic Multilingual Plane a character is a surrogate pair, which is judged as
        // one code point and kept or dropped whole.
        if (decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        const auto category = QChar::category(c);
        // For example, "é" decomposes to "e" and U+0301, a nonspacing mark, so only "e" is kept.
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Mark_SpacingCombining)
            kept.append(decomposed.mid(i, units));
        i += units - 1;
    }
    return kept.toCaseFolded().toStdString();
}

}  // namespace kestrova
