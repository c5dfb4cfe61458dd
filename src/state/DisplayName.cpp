#include "state/DisplayName.h"

#include <QByteArray>
#include <QFile>

namespace kestrova {

QString DisplayName::of(std::string_view bytes) {
    return visible(QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size()))));
}

QString DisplayName::visible(QString text) {
    for (QChar& ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20) ch = QChar(char16_t(0x2400 + c));                         // ␀ … ␟
        else if (c == 0x7F) ch = QChar(char16_t(0x2421));                        // ␡
        else if (c == 0x85 || c == 0x2028 || c == 0x2029) ch = QChar(char16_t(0x2424));  // ␤
        else if (c >= 0x80 && c < 0xA0) ch = QChar(char16_t(0xFFFD));
    }
    return text;
}

}  // namespace kestrova
