#pragma once

#include <string>

namespace kestrova {

// The desktop's file manager and default applications.
class Workspace {
public:
    // Opens a file-manager window with the item selected (org.freedesktop.FileManager1 over
    // D-Bus); without that service, opens the folder that holds it. Returns false when neither worked.
    static bool revealInFileManager(const std::string& path);
    // Opens the item with its default application. Returns false when nothing could open it.
    static bool openWithDefaultApplication(const std::string& path);
};

}  // namespace kestrova
