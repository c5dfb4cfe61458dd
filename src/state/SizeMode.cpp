#include "state/SizeMode.h"

#include "core/scan/FileNode.h"

#include <QCoreApplication>
#include <QLatin1String>

namespace kestrova {

namespace {

constexpr std::array<const char*, 2> kRawValues = {"logical", "disk"};
constexpr std::array<const char*, 2> kTitles = {"Logical size", "Size on disk"};

}  // namespace

QString SizeMode::title() const { return QCoreApplication::translate("SizeMode", kTitles[value_]); }
QString SizeMode::rawValue() const { return QString::fromLatin1(kRawValues[value_]); }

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
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (raw == QLatin1String(kRawValues[i]))
            return SizeMode(static_cast<Value>(i));
    }
    return std::nullopt;
}

}  // namespace kestrova
