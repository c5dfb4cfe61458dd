/*
 * Checks the tag-rule model: the fixed lists of condition types and colours with their raw values
 * and titles, the defaults a new condition or rule takes, the one-line summaries built from
 * conditions, and the JSON list form read and written by decodeList and encodeList. Rules are
 * built either directly with designated initialisers or from the text that validRule assembles.
 * The decoding test derives each broken input from validRule by one textual replace, so every case
 * differs from a known-good document in a single place, and decodeList must then refuse the whole
 * list, even when a good rule comes first.
 */
#include "core/tags/TagRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// The decoding test lower-cases and mangles these ids by plain text replacement, so they must stay
// spelled exactly as validRule embeds them.
const char* const kRuleID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const kConditionID = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// Wraps one rule's JSON, or several already joined by commas, in the array that decodeList
// expects.
QByteArray ruleList(const QByteArray& rule) { return "[" + rule + "]"; }

// Every field differs from TagRule's defaults (green rather than blue, disabled, matchAny true),
// and the condition value keeps a leading space and capitals, so a decoder that filled in a
// default or trimmed a value would fail the checks.
QByteArray validRule() {
    return QByteArray(R"({"id":")") + kRuleID +
           R"(","name":"Invoices","tagName":"Finance","tagColor":"green","isEnabled":false,"conditions":[{"id":")" +
           kConditionID + R"(","type":"extensionIs","value":" PDF"}],"matchAny":true})";
}

}  // namespace

TEST(TagRule, CasesTitlesAndDefaults) {
    // The count and the first and last cases fix the order allCases returns.
    ASSERT_EQ(TagConditionType::allCases().size(), 8u);
    EXPECT_EQ(TagConditionType::allCases().front(), TagConditionType::filenameContains);
    EXPECT_EQ(TagConditionType::allCases().back(), TagConditionType::contentContains);
    EXPECT_EQ(TagConditionType(TagConditionType::folderContains).title(), "Path contains folder");
    // Every raw value must come back through fromRawValue, while the capitalised spelling below
    // shows that the match is case-sensitive.
    for (TagConditionType t : TagConditionType::allCases()) EXPECT_EQ(TagConditionType::fromRawValue(t.rawValue()), t);
    EXPECT_FALSE(TagConditionType::fromRawValue("ExtensionIs"));
    EXPECT_EQ(TagColor::allCases().size(), 7u);
    EXPECT_EQ(TagColor(TagColor::gray).rawValue(), "gray");
    // The British spelling is not accepted as an alias.
    EXPECT_FALSE(TagColor::fromRawValue("grey"));

    // A new condition takes its type's default; an explicit value, even empty, is kept.
    EXPECT_EQ(TagCondition::make(TagConditionType::sizeGT).value, "100 MB");
    EXPECT_EQ(TagCondition::make(TagConditionType::extensionIs).value, "pdf");
    EXPECT_EQ(TagCondition::make(TagConditionType::contentContains).value, "invoice");
    EXPECT_EQ(TagCondition::make(TagConditionType::filenameContains).value, "");
    // An explicit empty string overrides sizeLT's default, unlike leaving the value out.
    EXPECT_EQ(TagCondition::make(TagConditionType::sizeLT, std::string()).value, "");
    // Each make call draws a fresh id, so two conditions of the same type still differ.
    EXPECT_NE(TagCondition::make(TagConditionType::sizeLT).id, TagCondition::make(TagConditionType::sizeLT).id);

    // tagColor, isEnabled and matchAny are left out, so the three checks below read the member
    // defaults.
    TagRule rule{.name = "R", .tagName = "T", .conditions = {}};
    EXPECT_EQ(rule.tagColor, TagColor::blue);
    EXPECT_TRUE(rule.isEnabled);
    EXPECT_FALSE(rule.matchAny);
}

TEST(TagRule, Summaries) {
    TagRule rule{.name = "R", .tagName = "T", .conditions = {}};
    // With no conditions the text is the same whether matchAny is false or true.
    EXPECT_EQ(rule.conditionSummary(), "No conditions (matches every file)");
    rule.matchAny = true;
    EXPECT_EQ(rule.conditionSummary(), "No conditions (matches every file)");
    rule.conditions = {TagCondition::make(TagConditionType::filenameContains, "invoice"),
                       TagCondition::make(TagConditionType::extensionIs, "pdf")};
    // Values are quoted with typographic double quotes, U+201C and U+201D.
    EXPECT_EQ(rule.conditions[1].summary(), "Extension is \u201Cpdf\u201D");
    // The rule summary starts with Any of or All of, chosen by matchAny, and joins the condition
    // summaries with a semicolon and a space.
    EXPECT_EQ(rule.conditionSummary(), "Any of Filename contains \u201Cinvoice\u201D; Extension is \u201Cpdf\u201D");
    rule.matchAny = false;
    EXPECT_EQ(rule.conditionSummary(), "All of Filename contains \u201Cinvoice\u201D; Extension is \u201Cpdf\u201D");
}

TEST(TagRule, JsonRoundTripIsCompactWithUpperCaseIds) {
    // A non-ASCII name tests UTF-8 in both directions; the non-default colour, enabled state and
    // matchAny show that every field is written and read.
    TagRule rule{.name = "Ärger ✓", .tagName = "Work", .tagColor = TagColor::purple, .isEnabled = false, .conditions = {}, .matchAny = true};
    // A value with surrounding spaces and an empty value must both come back unchanged, so the
    // list form neither trims nor drops values.
    rule.conditions = {TagCondition::make(TagConditionType::sizeGT, "  1.5 GB "),
                       TagCondition::make(TagConditionType::contentContains, "")};
    TagRule empty{.name = "", .tagName = "", .conditions = {}};
    const QByteArray data = TagRule::encodeList({rule, empty});
    // No newline and no space after a colon: the output is compact JSON.
    EXPECT_FALSE(data.contains('\n'));
    EXPECT_FALSE(data.contains(": "));
    EXPECT_TRUE(data.contains(TagRule::uuidText(rule.id).toUtf8()));
    // uuidText gives upper-case text, and that exact text appears in the encoded data.
    EXPECT_EQ(TagRule::uuidText(rule.id), TagRule::uuidText(rule.id).toUpper());
    const auto decoded = TagRule::decodeList(data);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], rule);
    EXPECT_EQ((*decoded)[1], empty);
    // An empty array decodes to an engaged, empty vector, which is distinct from a failure.
    EXPECT_EQ(TagRule::decodeList("[]"), std::vector<TagRule>{});
}

TEST(TagRule, DecodingIsStrictAndFailsTheWholeList) {
    // The valid rule reads, with lower-case ids too and with extra keys ignored.
    const auto valid = TagRule::decodeList(ruleList(validRule()));
    ASSERT_TRUE(valid);
    ASSERT_EQ(valid->size(), 1u);
    const TagRule& r = valid->front();
    EXPECT_EQ(TagRule::uuidText(r.id), kRuleID);
    EXPECT_EQ(r.tagColor, TagColor::green);
    EXPECT_FALSE(r.isEnabled);
    EXPECT_TRUE(r.matchAny);
    ASSERT_EQ(r.conditions.size(), 1u);
    EXPECT_EQ(r.conditions[0].value, " PDF");  // as stored, not trimmed
    const auto lower = TagRule::decodeList(ruleList(QByteArray(validRule())
                                                        .replace(kRuleID, QByteArray(kRuleID).toLower())
                                                        .replace(kConditionID, QByteArray(kConditionID).toLower())));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->front().id, r.id);
    // An unknown key placed before id is ignored rather than refused.
    EXPECT_TRUE(TagRule::decodeList(ruleList(QByteArray(validRule()).replace("{\"id\"", "{\"extra\":1,\"id\""))));

    struct Case {
        const char* what;
        QByteArray from, to;
    };
    // The id variants keep the length of 36 characters (1 + 34 + 1 with braces, 32 + 4 without
    // dashes), so a refusal comes from the form of the id, not from its length.
    const Case broken[] = {
        {"no matchAny", ",\"matchAny\":true", ""},
        {"a colour that is no case", "\"green\"", "\"teal\""},
        {"a condition type that is no case", "\"extensionIs\"", "\"extension\""},
        {"isEnabled as text", "false", "\"false\""},
        {"a condition without a value", ",\"value\":\" PDF\"", ""},
        {"conditions as an object", "[{\"id\":\"7C9E", "{\"x\":{\"id\":\"7C9E"},
        {"an id in braces", kRuleID, QByteArray("{") + QByteArray(kRuleID).chopped(2) + "}"},
        {"an id without dashes", kRuleID, QByteArray(kRuleID).replace("-", "") + "0000"},
        {"an id with a non-hex digit", kRuleID, QByteArray(kRuleID).replace('F', 'G')},
        {"a number for the name", "\"Invoices\"", "12"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        const QByteArray rule = QByteArray(validRule()).replace(c.from, c.to);
        // Guards each case: if its from text did not occur, the replace would leave the valid rule
        // and the case would test nothing.
        ASSERT_NE(rule, validRule());
        // Alone, and second in a list after a good rule: the list fails as a whole.
        EXPECT_FALSE(TagRule::decodeList(ruleList(rule)));
        // The good rule comes first, so a decoder that kept the rules read before a failure would
        // return one rule instead of failing.
        EXPECT_FALSE(TagRule::decodeList(ruleList(validRule() + "," + rule)));
    }
    // Empty text, an object, null, a truncated array, a string that holds an array and an array of
    // a number are each refused.
    for (const char* notAList : {"", "{}", "null", "[", "\"[]\"", "[1]"}) {
        SCOPED_TRACE(notAList);
        EXPECT_FALSE(TagRule::decodeList(notAList));
    }
}
