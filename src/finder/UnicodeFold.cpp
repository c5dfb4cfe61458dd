// The folding of names beyond ASCII, in a module of its own that the helper loads the first
// time it meets such a name: the library it needs takes longer to load than a whole query
// answered from the index, and most queries and most names never need it.

#include <QString>

#include <cstddef>
#include <string>

extern "C" void kestrovaFoldUnicode(const char* data, size_t size, std::string* out) {
    const QString decomposed = QString::fromUtf8(data, qsizetype(size)).normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed.at(i).unicode();
        qsizetype units = 1;
        if (decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        const auto category = QChar::category(c);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Mark_SpacingCombining)
            kept.append(decomposed.mid(i, units));
        i += units - 1;
    }
    *out = kept.toCaseFolded().toStdString();
}
