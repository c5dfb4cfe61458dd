#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kestrova {

// The ten kinds of file, with their display names and colours, and the rule that gives a file
// name its kind. A small value type that converts to and from its enumeration, so it can be
// switched on and compared directly.
class FileTypeCategory {
public:
    // In the order of allCases().
    enum Value : uint8_t { video, image, doc, dev, archive, audio, system, code, project, other };

    constexpr FileTypeCategory(Value v = other) : value_(v) {}

    // The enumeration value.
    constexpr Value value() const { return value_; }
    // Lets switch statements and == work on the category itself.
    constexpr operator Value() const { return value_; }

    // The name shown to the user ("Video", …, "Projects" for project).
    std::string_view displayName() const;
    // The case name ("video", "project"), the form stored in settings.
    std::string_view rawValue() const;

    // Colour components from 0 to 1 (opacity is always 1).
    double r() const;
    double g() const;
    double b() const;
    // Red, green and blue together.
    std::array<double, 3> rgb() const;

    // Every case, in declaration order.
    static const std::array<FileTypeCategory, 10>& allCases();
    // The case whose rawValue() is exactly the text, or nothing.
    static std::optional<FileTypeCategory> fromRawValue(std::string_view raw);

    // The kind of a file by the last non-empty dot-separated piece of its name, case-insensitively
    // ("photo.JPG" is image, "README" is doc, "archive.tar.gz" is archive). The name is raw bytes
    // and need not be valid UTF-8. Never gives system or project, which only folders get.
    // Called for every drawn file: no allocation unless the last piece has non-ASCII bytes.
    static FileTypeCategory forName(std::string_view name);

private:
    Value value_;
};

}  // namespace kestrova

template <>
struct std::hash<kestrova::FileTypeCategory> {
    std::size_t operator()(kestrova::FileTypeCategory c) const noexcept
    {
        return std::hash<uint8_t>{}(static_cast<uint8_t>(c.value()));
    }
};
