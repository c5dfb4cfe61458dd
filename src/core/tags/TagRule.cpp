/*
 * Turns tag rules into JSON and back, and builds a readable summary of their conditions. Saving
 * goes from encodeList to each rule's toJson, which writes its conditions through their own
 * toJson. Loading goes from decodeList to fromJson, which checks every key's type, the UUID's
 * exact form through uuidFromText and the colour through TagColor::fromRawValue before reading the
 * conditions. A failure at any level gives nullopt for the whole list, so a list either loads
 * completely or not at all.
 */
#include "core/tags/TagRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace kestrova {

std::string TagRule::conditionSummary() const {
    // An empty list returns before the "All of"/"Any of" prefix is chosen, so matchAny does not
    // affect this text.
    if (conditions.empty()) return "No conditions (matches every file)";
    std::string text = matchAny ? "Any of " : "All of ";
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0) text += "; ";
        text += conditions[i].summary();
    }
    return text;
}

QJsonObject TagRule::toJson() const {
    QJsonArray list;
    for (const TagCondition& c : conditions) list.append(c.toJson());
    // The id goes through uuidText, so it is always upper case. The colour's raw bytes are passed
    // with their length and read as UTF-8.
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("name"), QString::fromStdString(name)},
                       {QStringLiteral("tagName"), QString::fromStdString(tagName)},
                       {QStringLiteral("tagColor"), QString::fromUtf8(tagColor.rawValue().data(), qsizetype(tagColor.rawValue().size()))},
                       {QStringLiteral("isEnabled"), isEnabled},
                       {QStringLiteral("conditions"), list},
                       {QStringLiteral("matchAny"), matchAny}};
}

std::optional<TagRule> TagRule::fromJson(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    auto field = [&object](const char* key) { return object.value(QLatin1String(key)); };
    const QJsonValue id = field("id"), name = field("name"), tagName = field("tagName"), tagColor = field("tagColor"),
                     isEnabled = field("isEnabled"), conditions = field("conditions"), matchAny = field("matchAny");
    // All seven keys are type-checked before anything is converted, so a rule is never partly
    // filled when it fails.
    if (!id.isString() || !name.isString() || !tagName.isString() || !tagColor.isString() || !isEnabled.isBool() ||
        !conditions.isArray() || !matchAny.isBool())
        return std::nullopt;
    const std::optional<QUuid> uuid = uuidFromText(id.toString());
    const std::optional<TagColor> color = TagColor::fromRawValue(tagColor.toString().toStdString());
    // A string that is not a well-formed UUID, or a colour name TagColor does not know, rejects
    // the rule.
    if (!uuid || !color) return std::nullopt;
    TagRule rule;
    rule.id = *uuid;
    rule.name = name.toString().toStdString();
    rule.tagName = tagName.toString().toStdString();
    rule.tagColor = *color;
    rule.isEnabled = isEnabled.toBool();
    rule.matchAny = matchAny.toBool();
    const QJsonArray list = conditions.toArray();
    rule.conditions.reserve(size_t(list.size()));
    for (const QJsonValue& c : list) {
        std::optional<TagCondition> condition = TagCondition::fromJson(c);
        // One condition that does not read rejects the whole rule, rather than loading it with
        // fewer conditions than were saved.
        if (!condition) return std::nullopt;
        rule.conditions.push_back(std::move(*condition));
    }
    return rule;
}

QByteArray TagRule::encodeList(const std::vector<TagRule>& rules) {
    QJsonArray list;
    for (const TagRule& r : rules) list.append(r.toJson());
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<TagRule>> TagRule::decodeList(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Invalid JSON and a valid document whose top level is not an array are both rejected.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    const QJsonArray list = document.array();
    std::vector<TagRule> rules;
    rules.reserve(size_t(list.size()));
    for (const QJsonValue& r : list) {
        std::optional<TagRule> rule = fromJson(r);
        if (!rule) return std::nullopt;
        rules.push_back(std::move(*rule));
    }
    return rules;
}

QString TagRule::uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> TagRule::uuidFromText(const QString& text) {
    // Thirty-two hex digits and four hyphens make 36 characters. This check turns away the braced
    // and other forms that QUuid::fromString would also accept.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The hyphens must sit exactly at the 8-4-4-4-12 group boundaries.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    // Only text that passed the check above reaches the parser, so the form read here is exactly
    // the form uuidText writes, apart from letter case.
    return QUuid::fromString(text);
}

}  // namespace kestrova
