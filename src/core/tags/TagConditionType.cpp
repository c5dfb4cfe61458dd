/*
 * Maps each condition kind to three parallel tables: the stored raw name, the menu title and the
 * starting operand. Each accessor indexes a table by the enumeration value. fromRawValue reverses
 * the raw-name table by a linear, case-sensitive search.
 */
#include "core/tags/TagConditionType.h"

namespace kestrova {

namespace {

// All three tables are indexed by Value, so their entries must stay in the enum's declaration
// order. Inserting a case means adding an entry at the same position in each table.
constexpr std::array<std::string_view, 8> kConditionRawValues = {"filenameContains", "filenameStartsWith", "filenameEndsWith",
                                                        "extensionIs",      "folderContains",     "sizeGT",
                                                        "sizeLT",           "contentContains"};
constexpr std::array<std::string_view, 8> kTagConditionTypeTitles = {"Filename contains", "Filename starts with", "Filename ends with",
                                                     "Extension is",      "Path contains folder", "Size greater than",
                                                     "Size smaller than", "File content contains"};
// Size operands are text, for example "100 MB", which the engine parses later. The blank defaults
// for name and folder tests make a new contains condition match nothing until the user types an
// operand.
constexpr std::array<std::string_view, 8> kDefaults = {"", "", "", "pdf", "", "100 MB", "100 MB", "invoice"};

}  // namespace

std::string_view TagConditionType::rawValue() const { return kConditionRawValues[value_]; }
std::string_view TagConditionType::title() const { return kTagConditionTypeTitles[value_]; }
std::string_view TagConditionType::defaultValue() const { return kDefaults[value_]; }

const std::array<TagConditionType, 8>& TagConditionType::allCases() {
    static constexpr std::array<TagConditionType, 8> cases = {filenameContains, filenameStartsWith, filenameEndsWith,
                                                              extensionIs,      folderContains,     sizeGT,
                                                              sizeLT,           contentContains};
    return cases;
}

// An unknown or differently-cased name gives nullopt, which makes TagCondition::fromJson drop the
// whole condition.
std::optional<TagConditionType> TagConditionType::fromRawValue(std::string_view raw) {
    for (size_t i = 0; i < kConditionRawValues.size(); ++i)
        if (raw == kConditionRawValues[i]) return TagConditionType(static_cast<Value>(i));
    return std::nullopt;
}

}  // namespace kestrova
