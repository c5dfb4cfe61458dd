/*
 * Builds tag conditions, summarises them for display and converts them to and from their JSON
 * form. The type's raw value and the condition's value are stored as strings, and the id is
 * written and read through TagRule's UUID text helpers. fromJson accepts only what toJson writes,
 * so a condition survives a save and load unchanged.
 */
#include "core/tags/TagCondition.h"

#include "core/tags/TagRule.h"

#include <QJsonValue>

namespace kestrova {

TagCondition TagCondition::make(TagConditionType type, std::optional<std::string> value, QUuid id) {
    // Only a missing value falls back to the type's default, as with extensionIs, which gets
    // "pdf". An explicit empty string is kept as it is.
    return TagCondition{id, type, value ? std::move(*value) : std::string(type.defaultValue())};
}

std::string TagCondition::summary() const {
    std::string text(type.title());
    text += " \u201C";
    text += value;
    text += "\u201D";
    return text;
}

// The raw value is a string_view that need not end in a zero byte, so it is converted with an
// explicit length.
QJsonObject TagCondition::toJson() const {
    return QJsonObject{{QStringLiteral("id"), TagRule::uuidText(id)},
                       {QStringLiteral("type"), QString::fromUtf8(type.rawValue().data(), qsizetype(type.rawValue().size()))},
                       {QStringLiteral("value"), QString::fromStdString(value)}};
}

std::optional<TagCondition> TagCondition::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue type = object.value(QStringLiteral("type"));
    const QJsonValue value = object.value(QStringLiteral("value"));
    // Any key that is absent or not a string fails the whole condition before the id or type is
    // parsed.
    if (!id.isString() || !type.isString() || !value.isString()) return std::nullopt;
    const std::optional<QUuid> uuid = TagRule::uuidFromText(id.toString());
    const std::optional<TagConditionType> kind = TagConditionType::fromRawValue(type.toString().toStdString());
    // An unrecognised type name or an id that cannot be parsed rejects the condition rather than
    // falling back to a default kind.
    if (!uuid || !kind) return std::nullopt;
    return TagCondition{*uuid, *kind, value.toString().toStdString()};
}

}  // namespace kestrova
