#pragma once

#include <QByteArray>

#include <string>

namespace kestrova {

// The desktop's file manager and default applications.
class Workspace {
public:
    // Opens a file-manager window with the item selected (org.freedesktop.FileManager1 over
    // D-Bus); when that service is missing or refuses, opens the folder that holds it. Returns
    // false when neither worked.
    static bool revealInFileManager(const std::string& path);
    // Opens the item with its default application. Returns false when nothing could open it.
    static bool openWithDefaultApplication(const std::string& path);

    // The file: URI of an absolute path (raw bytes). Every byte other than an unreserved
    // character or '/' is percent-encoded, so a name that is not UTF-8 keeps its exact bytes.
    static QByteArray fileUri(const std::string& path);
};

}  // namespace kestrova
