#pragma once

#include "core/uninstaller/UninstallComponent.h"
#include "platform/FoundItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// One installed application with the data it leaves behind. Identified by `id`.
struct UninstallableApp {
    std::string id;          // the bundle identifier; else the AppImage's key, or the bundle's name
    std::string name;        // the bundle's file name without its extension
    std::string bundlePath;  // the bundle shown for the record: the copy met last
    // Every copy merged into this record, in the order met (bundlePath is the last), as found.
    // An uninstall moves them all: a copy left behind would lose its data with the leftovers.
    std::vector<FoundItem> bundles;
    int64_t bundleBytes = 0;                     // the summed size of every copy
    std::vector<UninstallComponent> components;  // the leftovers found: data, settings, caches, logs, launchers

    // The summed bytes of the leftovers; 0 without any.
    int64_t extraBytes() const;
    // Bundle and leftovers together.
    int64_t totalBytes() const { return bundleBytes + extraBytes(); }
    // totalBytes as display text.
    std::string formattedTotal() const;
};

}  // namespace kestrova
