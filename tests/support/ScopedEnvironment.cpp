#include "support/ScopedEnvironment.h"

#include "platform/SystemPaths.h"

#include <QByteArray>
#include <QtGlobal>

namespace kestrova::test {

void ScopedEnvironment::set(const char* name, const std::optional<std::string>& value) {
    // Under the lock the folders are read with, and through Qt, which holds its own while it
    // changes and reads the environment: a run of an earlier test may still read it.
    SystemPaths::changeEnvironment([&] {
        if (value) qputenv(name, QByteArray::fromStdString(*value));
        else qunsetenv(name);
    });
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)), saved_(SystemPaths::variable(name_.c_str())) {
    set(name_.c_str(), value);
}

ScopedEnvironment::~ScopedEnvironment() {
    set(name_.c_str(), saved_);
}

}  // namespace kestrova::test
