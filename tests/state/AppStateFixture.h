#pragma once

// What the tests of the application state share: a private HOME and a folder to scan.

#include "platform/SettingsStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kestrova::test {

// Where the state keeps its settings (inside the private HOME).
inline std::string settingsFile() {
    return SettingsStore::defaultPath().toStdString();
}

inline void writeSettings(const std::string& json) {
    std::filesystem::create_directories(std::filesystem::path(settingsFile()).parent_path());
    std::ofstream(settingsFile(), std::ios::binary) << json;
}

class AppStateTest : public ::testing::Test {
protected:
    ScopedHome home;
    TempDir data;
};

}  // namespace kestrova::test
