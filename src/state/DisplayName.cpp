#include "state/DisplayName.h"

#include <QByteArray>
#include <QFile>

namespace kestrova {

QString DisplayName::of(std::string_view bytes) {
    return visible(QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size()))));
}

QString DisplayName::visible(QString text) {
    // The marks of the breaks and the tab are arrows that the stock fonts of a desktop draw
    // (DejaVu has none of the control pictures, which would show as empty boxes).
    for (QChar& ch : text) {
        const char16_t c = ch.unicode();
        if (c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) ch = QChar(char16_t(0x21B5));  // ↵
        else if (c == 0x09) ch = QChar(char16_t(0x21E5));                         // ⇥
        else if (c < 0x20) ch = QChar(char16_t(0x2400 + c));                      // ␀ … ␟
        else if (c == 0x7F) ch = QChar(char16_t(0x2421));                         // ␡
        else if (c >= 0x80 && c < 0xA0) ch = QChar(char16_t(0xFFFD));
    }
    return text;
}

}  // namespace kestrova
