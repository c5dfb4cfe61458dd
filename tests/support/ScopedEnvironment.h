#pragma once

#include <optional>
#include <string>

namespace kestrova::test {

// Sets one environment variable for the lifetime of the object and restores its earlier value
// (or its absence) afterwards; used to point a system root at fake files. Changed as set()
// changes it, so that no thread reading the environment races the change.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets a variable, or removes it (nothing), while no run reads the environment through the
    // system folders (whose reads hold the same lock) or Qt.
    static void set(const char* name, const std::optional<std::string>& value);

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace kestrova::test
