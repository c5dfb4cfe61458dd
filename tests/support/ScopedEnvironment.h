#pragma once

#include <string>

namespace kestrova::test {

// Sets one environment variable for the lifetime of the object and restores its earlier value
// (or its absence) afterwards; used to point a system root at fake files.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace kestrova::test
