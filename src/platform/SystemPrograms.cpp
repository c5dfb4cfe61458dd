#include "platform/SystemPrograms.h"

#include "platform/DirectoryReader.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

#include <sys/stat.h>

namespace kestrova {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return out;
}

// Calls `found` with each entry name of the folder; nothing when it cannot be listed.
template <typename Found>
void forEachEntry(const std::string& folder, Found found) {
    // The system's own folders: /bin may be a link to /usr/bin.
    const int fd = FileSystem::openDirectoryFollowingLink(folder);
    if (fd < 0) return;
    DirectoryReader reader(fd);
    reader.forEach([&](const char* name, size_t len) {
        found(std::string_view(name, len));
        return true;
    });
}

}  // namespace

SystemPrograms::SystemPrograms() {
    constexpr std::string_view kDesktop = ".desktop";
    for (const std::string& folder : SystemPaths::systemApplicationFolders()) {
        forEachEntry(folder, [&](std::string_view name) {
            if (name.size() > kDesktop.size() && name.ends_with(kDesktop))
                launchers_.insert(lower(name.substr(0, name.size() - kDesktop.size())));
        });
    }
    for (const std::string& folder : SystemPaths::systemBinFolders()) {
        forEachEntry(folder, [&](std::string_view name) {
            if (name != "." && name != "..") binaries_[lower(name)].push_back(FileSystem::join(folder, std::string(name)));
        });
    }
}

bool SystemPrograms::contains(std::string_view name) const {
    const std::string key = lower(name);
    if (launchers_.find(key) != launchers_.end()) return true;
    const auto it = binaries_.find(key);
    if (it == binaries_.end()) return false;
    // A program is a regular file some user may run; bin folders' links are followed to it.
    for (const std::string& path : it->second) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
    }
    return false;
}

}  // namespace kestrova
