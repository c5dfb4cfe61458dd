#pragma once

#include "core/tags/TagConditionType.h"

#include <QJsonObject>
#include <QUuid>
#include <optional>
#include <string>

namespace kestrova {

// One test of a tag rule: a kind and the user's operand, kept exactly as typed (trimming and
// lower-casing happen only when the condition is tested).
struct TagCondition {
    // Identity of the condition within the editor's list.
    QUuid id;
    // Which test.
    TagConditionType type;
    // The operand as UTF-8 text.
    std::string value;

    // A condition with a new id; without a value it takes the type's default ("100 MB" for a
    // size, "pdf" for an extension).
    static TagCondition make(TagConditionType type, std::optional<std::string> value = std::nullopt,
                             QUuid id = QUuid::createUuid());

    // The type's title and the value in curly quotation marks: Extension is “pdf”.
    std::string summary() const;

    // The JSON object {"id", "type", "value"}; the id in upper case.
    QJsonObject toJson() const;
    // Reads the JSON object: every key must be there with its type, the type must name a case
    // and the id must be a 36-character UUID (either case). No default is applied.
    static std::optional<TagCondition> fromJson(const QJsonValue& json);

    bool operator==(const TagCondition&) const = default;
};

}  // namespace kestrova
