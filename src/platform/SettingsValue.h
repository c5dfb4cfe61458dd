#pragma once

#include <QJsonValue>
#include <QVariant>

#include <optional>

namespace kestrova {

// The form a settings value takes in the settings file, keeping its type across a save and a
// load: text, Boolean, whole and real numbers, data, and dictionaries and lists of those. JSON has
// no data, no way to mark a whole number as real, and no way to tell an object from a tagged
// value, so such values are written as an object with one member named by a tag:
//   {"$data": "<base64>"}   data
//   {"$real": 2}            a real number that would otherwise read back as a whole number
//   {"$dict": {...}}        a dictionary that itself has a single key starting with '$'
class SettingsValue {
public:
    SettingsValue() = delete;

    // The JSON form of a value; nothing for a value of a type the settings cannot keep (or a
    // dictionary or list holding one).
    static std::optional<QJsonValue> encode(const QVariant& value);
    // The value a JSON form stands for; an invalid QVariant when it cannot be understood.
    static QVariant decode(const QJsonValue& value);
};

}  // namespace kestrova
