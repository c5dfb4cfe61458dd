/*
 * Maps each of the twelve sections to its stored raw value, its translated title and its symbol
 * name through three tables indexed by the enumeration value. needsScan marks the sections that
 * require a finished scan, and fromRawValue turns stored text back into a case.
 */
#include "state/AppSection.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace kestrova {

namespace {

// The raw values, titles and symbols are all indexed by value_, so each table must list the
// sections in enumeration order.
constexpr std::array<const char*, 12> kAppSectionRawValues = {
    "analysis",  "search",    "tagging", "screenshotRename", "cleanup",         "duplicates",
    "uninstaller", "quickWins", "snapshots", "monitor",       "devCacheCleaner", "settings"};
constexpr std::array<const char*, 12> kAppSectionTitles = {
    "Analysis",        "Folder Search", "Tagging",   "Screenshot Rename", "Cleanup",           "Duplicates",
    "App Uninstaller", "Quick Wins",    "Snapshots", "Monitor",           "Dev Cache Cleaner", "Settings"};
constexpr std::array<const char*, 12> kSymbols = {
    "chart.pie", "magnifyingglass", "tag",   "viewfinder",            "trash", "rectangle.on.rectangle.angled",
    "app.dashed", "bolt",           "clock.arrow.circlepath", "gauge", "wrench.and.screwdriver", "gearshape"};

}  // namespace

// Titles are translated under the "AppSection" context, at the time of the call.
QString AppSection::title() const { return QCoreApplication::translate("AppSection", kAppSectionTitles[value_]); }
QString AppSection::systemImage() const { return QString::fromLatin1(kSymbols[value_]); }
QString AppSection::rawValue() const { return QString::fromLatin1(kAppSectionRawValues[value_]); }

bool AppSection::needsScan() const
{
    // Only search, tagging, cleanup, duplicates and quickWins return true. Analysis, the
    // standalone tools and settings fall to the default and return false.
    switch (value_) {
    case search:
    case tagging:
    case cleanup:
    case duplicates:
    case quickWins:
        return true;
    default:
        return false;
    }
}

const std::array<AppSection, 12>& AppSection::allCases()
{
    static constexpr std::array<AppSection, 12> cases = {analysis,    search,    tagging,   screenshotRename,
                                                         cleanup,     duplicates, uninstaller, quickWins,
                                                         snapshots,   monitor,   devCacheCleaner, settings};
    return cases;
}

std::optional<AppSection> AppSection::fromRawValue(QStringView raw)
{
    // A case-sensitive linear scan over twelve entries: "Search" yields nothing, while
    // "screenshotRename" yields screenshotRename.
    for (std::size_t i = 0; i < kAppSectionRawValues.size(); ++i) {
        if (raw == QLatin1String(kAppSectionRawValues[i]))
            return AppSection(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
