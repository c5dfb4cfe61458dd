/*
 * Maps each mode to its translated title and stored text through two tables indexed by the
 * enumeration value, picks a node's byte count by mode, and turns stored text back into a mode by
 * searching that table.
 */
#include "state/SizeMode.h"

#include "core/scan/FileNode.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace kestrova {

namespace {

// Entry i belongs to Value i, so both tables must stay in enumeration order.
constexpr std::array<const char*, 2> kSizeModeRawValues = {"logical", "disk"};
constexpr std::array<const char*, 2> kSizeModeTitles = {"Logical size", "Size on disk"};

}  // namespace

QString SizeMode::title() const { return QCoreApplication::translate("SizeMode", kSizeModeTitles[value_]); }
QString SizeMode::rawValue() const { return QString::fromLatin1(kSizeModeRawValues[value_]); }

int64_t SizeMode::bytes(const FileNode& node) const
{
    return value_ == logical ? node.scannedBytes() : node.scannedBytesOnDisk();
}

const std::array<SizeMode, 2>& SizeMode::allCases()
{
    static constexpr std::array<SizeMode, 2> cases = {logical, disk};
    return cases;
}

std::optional<SizeMode> SizeMode::fromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < kSizeModeRawValues.size(); ++i) {
        // The match is exact and case-sensitive, so "Disk" finds nothing and the result is empty.
        if (raw == QLatin1String(kSizeModeRawValues[i]))
            return SizeMode(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
