#pragma once

#include <optional>
#include <string>

namespace kestrova::test {

// A fresh folder under the system's temporary folder, removed with everything in it
// (permissions restored first) when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path of the folder.
    const std::string& path() const { return path_; }
    // path() joined with a relative name.
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Creates a file (and its missing parent folders) holding the given bytes.
    std::string writeFile(const std::string& rel, const std::string& content = {}) const;
    // Creates a folder and its missing parents.
    std::string makeDir(const std::string& rel) const;

private:
    std::string path_;
};

// Points HOME and the XDG folders at a private temporary folder for the lifetime of the object.
// With `linked`, HOME is a symbolic link to that folder (a home moved to another disk and linked
// back), and the XDG folders are named through the link.
class ScopedHome {
public:
    explicit ScopedHome(bool linked = false);
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    const std::string& home() const { return home_; }
    // The folder HOME names: home() itself, or where the link leads.
    const std::string& realHome() const { return realHome_; }
    const TempDir& root() const { return root_; }

private:
    TempDir root_;
    std::string home_, realHome_;
    struct Saved { const char* name; std::optional<std::string> value; };
    Saved saved_[5];
};

}  // namespace kestrova::test
