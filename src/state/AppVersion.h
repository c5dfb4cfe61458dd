#pragma once

namespace kestrova {

// The version shown on the settings page when the build supplies none.
struct AppVersion {
    static constexpr const char* string = "1.2.0";
};

}  // namespace kestrova
