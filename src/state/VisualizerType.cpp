/*
 * Maps each visualiser case to its picker title and symbol name through two tables indexed by the
 * raw value. It also turns raw integers back into cases, with a range check. Titles go through Qt
 * translation under the "VisualizerType" context, while symbol names come back untranslated as
 * Latin-1.
 */
#include "state/VisualizerType.h"

#include <QCoreApplication>

namespace kestrova {

namespace {

// Indexed by the enum value, so entries must follow the enum's declaration order; a new case needs
// an entry here, one in kSymbols and in allCases, with every array size raised together.
constexpr std::array<const char*, 9> kVisualizerTypeTitles = {
    "Folders", "Treemap", "List", "Top Sizes", "Age Map", "Sunburst", "Flame", "Bubbles", "Mind Map"};
constexpr std::array<const char*, 9> kSymbols = {
    "folder",   "square.grid.3x3",    "list.bullet.rectangle", "list.number",
    "calendar", "circle.hexagongrid", "flame",                 "bubble.left.and.bubble.right",
    "point.3.connected.trianglepath.dotted"};

}  // namespace

QString VisualizerType::title() const { return QCoreApplication::translate("VisualizerType", kVisualizerTypeTitles[value_]); }
QString VisualizerType::systemImage() const { return QString::fromLatin1(kSymbols[value_]); }

const std::array<VisualizerType, 9>& VisualizerType::allCases()
{
    static constexpr std::array<VisualizerType, 9> cases = {folders,  treemap, list,    topSizes, ageMap,
                                                            sunburst, flame,   bubbles, mindMap};
    return cases;
}

std::optional<VisualizerType> VisualizerType::fromRawValue(int raw)
{
    // The bound comes from allCases(), so it tracks the case count: raw 4 gives ageMap, while raw
    // 9 or -1 gives nullopt.
    if (raw < 0 || raw >= static_cast<int>(allCases().size()))
        return std::nullopt;
    return VisualizerType(static_cast<Value>(raw));
}

}  // namespace kestrova
