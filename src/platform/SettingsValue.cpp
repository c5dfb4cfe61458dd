/*
 * Converts settings values to and from JSON so that each keeps its type. encode walks a QVariant,
 * recursing through lists and maps, and gives nothing when any part has a type it cannot keep.
 * decode walks a JSON value back, turning a one-member object keyed by a known tag into data, a
 * real number or a map. Some types narrow on the round trip: short, int and long come back as
 * qint64, float as double, hashes as maps, and string lists as plain lists.
 */
#include "platform/SettingsValue.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <climits>
#include <cmath>

namespace kestrova {

namespace {

// The tags of the values JSON cannot tell apart by itself.
const QString kDataTag = QStringLiteral("$data");
const QString kRealTag = QStringLiteral("$real");
const QString kDictTag = QStringLiteral("$dict");

std::optional<QJsonObject> encodeMap(const QVariantMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        std::optional<QJsonValue> member = SettingsValue::encode(it.value());
        if (!member) return std::nullopt;
        object.insert(it.key(), *member);
    }
    // An ordinary map whose only key begins with '$' would read back as a tagged value ({"$data":
    // "x"} would be taken for data), so it is wrapped as {"$dict": {...}}. Maps of any other size,
    // the empty map included, stay bare.
    if (object.size() == 1 && object.begin().key().startsWith(QLatin1Char('$')))
        return QJsonObject {{kDictTag, object}};
    return object;
}

}  // namespace

std::optional<QJsonValue> SettingsValue::encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong n = value.toULongLong();
        // JSON integers here are signed 64-bit: an unsigned value above LLONG_MAX, such as 2^63,
        // is refused rather than wrapped to a negative number.
        if (n > qulonglong(LLONG_MAX)) return std::nullopt;
        return QJsonValue(qint64(n));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        // NaN and the infinities have no JSON number, so they are stored as the words decodeTagged
        // expects under the real tag.
        if (std::isnan(d)) return QJsonValue(QJsonObject {{kRealTag, QStringLiteral("nan")}});
        if (std::isinf(d))
            return QJsonValue(QJsonObject {{kRealTag, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")}});
        // Qt writes 2.0 as "2", which reads back as a whole number; keep the type with a tag.
        if (std::trunc(d) == d) return QJsonValue(QJsonObject {{kRealTag, d}});
        return QJsonValue(d);
    }
    case QMetaType::QByteArray:
        return QJsonValue(QJsonObject {{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}});
    case QMetaType::QVariantMap: {
        std::optional<QJsonObject> object = encodeMap(value.toMap());
        if (!object) return std::nullopt;
        return QJsonValue(*object);
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        // The hash is rebuilt as a map so that it gets encodeMap's tag wrapping; it reads back as
        // a QVariantMap, not a hash.
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        std::optional<QJsonObject> object = encodeMap(map);
        if (!object) return std::nullopt;
        return QJsonValue(*object);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        // A QStringList is walked as a list of strings, so it reads back as a QVariantList. One
        // element that cannot be kept refuses the whole list.
        for (const QVariant& element : value.toList()) {
            std::optional<QJsonValue> encoded = encode(element);
            if (!encoded) return std::nullopt;
            array.append(*encoded);
        }
        return QJsonValue(array);
    }
    default:
        return std::nullopt;
    }
}

namespace {

QVariantMap decodeMembers(const QJsonObject& object) {
    QVariantMap map;
    // Members that cannot be understood are still inserted, as invalid QVariants, so the map keeps
    // every key.
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), SettingsValue::decode(it.value()));
    return map;
}

QVariant decodeTagged(const QString& tag, const QJsonValue& content) {
    if (tag == kDataTag) {
        if (!content.isString()) return {};
        // Strict decoding: text that is not valid base64 gives an invalid QVariant rather than
        // partly decoded data.
        auto result = QByteArray::fromBase64Encoding(content.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? QVariant(*result) : QVariant();
    }
    if (tag == kRealTag) {
        // A finite real is written as a number under the tag ({"$real": 2}) and reads back as the
        // double 2.0. Any string other than the three words is not understood.
        if (content.isDouble()) return QVariant(content.toDouble());
        const QString text = content.toString();
        if (text == QLatin1String("nan")) return QVariant(std::nan(""));
        if (text == QLatin1String("inf")) return QVariant(HUGE_VAL);
        if (text == QLatin1String("-inf")) return QVariant(-HUGE_VAL);
        return {};
    }
    // "$dict"
    if (!content.isObject()) return {};
    // Only the "$dict" tag reaches here, because decode passes no other. The wrapped members are
    // decoded as an ordinary map, even when their one key is itself a tag.
    return QVariant(decodeMembers(content.toObject()));
}

}  // namespace

QVariant SettingsValue::decode(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Double: {
        // Qt keeps whether a number was written as a whole number; such numbers are integers.
        QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) return number;
        return QVariant(value.toDouble());
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) list.append(decode(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1) {
            const QString tag = object.begin().key();
            // A one-member object under any other key, whether it starts with '$' or not, is an
            // ordinary map.
            if (tag == kDataTag || tag == kRealTag || tag == kDictTag) return decodeTagged(tag, object.begin().value());
        }
        return QVariant(decodeMembers(object));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // JSON null and undefined stand for no value.
    return {};
}

}  // namespace kestrova
