#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova {

// The twelve sections of the main window, with their titles and symbols, and whether a section
// can only be shown once a scan exists.
class AppSection {
public:
    // In the order of allCases(), which is the sidebar's order.
    enum Value : uint8_t {
        analysis,
        search,
        tagging,
        screenshotRename,
        cleanup,
        duplicates,
        uninstaller,
        quickWins,
        snapshots,
        monitor,
        devCacheCleaner,
        settings
    };

    // Analysis by default, the section every launch starts in.
    constexpr AppSection(Value v = analysis) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the section itself.
    constexpr operator Value() const { return value_; }

    // The name shown in the sidebar and menus ("Folder Search" for search).
    QString title() const;
    // The symbol name shown beside the title.
    QString systemImage() const;
    // True for the sections that show the scan prompt while no scan exists.
    bool needsScan() const;
    // The case name ("screenshotRename").
    QString rawValue() const;
    // The identity of the section: its raw value.
    QString id() const { return rawValue(); }

    // Every case, in declaration order.
    static const std::array<AppSection, 12>& allCases();
    // The case whose rawValue() is exactly the text (case-sensitive), or nothing.
    static std::optional<AppSection> fromRawValue(QStringView raw);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::AppSection> {
    std::size_t operator()(kestrova::AppSection s) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(s.value()));
    }
};
