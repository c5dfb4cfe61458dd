#pragma once

#include "platform/FileIdentity.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// One screenshot found in a folder and the name proposed for it; identified by its path.
struct ScreenshotCandidate {
    // The file as found (raw bytes).
    std::string path;
    // The proposed file name, extension included; the current name when no title was found.
    std::string proposedName;
    // The file's size as the file system reports it; 0 when it cannot be read.
    int64_t sizeBytes = 0;
    // Which file it was when it was listed; a rename checks it first.
    FileIdentity identity;
    // Which folder it was listed in: a folder swapped for another (or for a link to one) since
    // is not renamed in.
    FileIdentity folderIdentity;

    // The last component of `path`.
    std::string_view fileName() const;
    // True when the proposed name differs from the current one (byte for byte).
    bool hasProposal() const;

    bool operator==(const ScreenshotCandidate&) const = default;
};

}  // namespace kestrova
