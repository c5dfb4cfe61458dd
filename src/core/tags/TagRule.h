#pragma once

#include "core/tags/TagColor.h"
#include "core/tags/TagCondition.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// A rule that tags the files of a scan meeting all (or any) of its conditions with a named,
// coloured tag. The user's rules are stored as one compact JSON array of these.
struct TagRule {
    // Identity; the state replaces and deletes rules by it.
    QUuid id = QUuid::createUuid();
    // The rule's name as listed (UTF-8).
    std::string name;
    // The tag given to every matched file (UTF-8).
    std::string tagName;
    // The tag's colour.
    TagColor tagColor = TagColor::blue;
    // A disabled rule matches nothing.
    bool isEnabled = true;
    // The tests in the user's order; none matches every regular file.
    std::vector<TagCondition> conditions;
    // False: every condition must hold; true: one suffices.
    bool matchAny = false;

    // "No conditions (matches every file)", or "All of"/"Any of" and the conditions' summaries
    // joined by "; ".
    std::string conditionSummary() const;

    // The JSON object with every field; the id in upper case.
    QJsonObject toJson() const;
    // Reads the JSON object; any missing key, wrong type, unknown case or malformed UUID, here
    // or in a condition, fails it. Extra keys are ignored.
    static std::optional<TagRule> fromJson(const QJsonValue& json);

    // The rules as one compact JSON array, in list order.
    static QByteArray encodeList(const std::vector<TagRule>& rules);
    // Reads a JSON array of rules; one rule that does not read fails the whole list.
    static std::optional<std::vector<TagRule>> decodeList(const QByteArray& data);

    // A UUID as 36 characters in groups 8-4-4-4-12 with upper-case letters.
    static QString uuidText(const QUuid& id);
    // Reads exactly that form, letters in either case; nothing for any other text.
    static std::optional<QUuid> uuidFromText(const QString& text);

    bool operator==(const TagRule&) const = default;
};

}  // namespace kestrova
