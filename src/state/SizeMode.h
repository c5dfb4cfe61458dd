#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

class FileNode;

// Which byte count the visualisations weigh and label: the logical size or the space allocated.
class SizeMode {
public:
    // In the order of allCases().
    enum Value : uint8_t { logical, disk };

    // Size on disk by default, the setting's default.
    constexpr SizeMode(Value v = disk) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the mode itself.
    constexpr operator Value() const { return value_; }

    // The name shown in the size-basis picker ("Size on disk").
    QString title() const;
    // "logical" or "disk"; stored in settings and part of the visualisations' layout-cache keys.
    QString rawValue() const;
    // The identity of the mode: its raw value.
    QString id() const { return rawValue(); }
    // The node's subtree bytes on this basis.
    int64_t bytes(const FileNode& node) const;

    // Every case, in declaration order.
    static const std::array<SizeMode, 2>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<SizeMode> fromRawValue(QStringView raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::SizeMode> {
    std::size_t operator()(kestrova::SizeMode m) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(m.value()));
    }
};
