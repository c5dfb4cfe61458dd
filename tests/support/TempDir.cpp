#include "support/TempDir.h"

#include "support/OwnCalls.h"
#include "support/ScopedEnvironment.h"
#include "platform/SystemPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>
#include <vector>

namespace kestrova::test {

namespace fs = std::filesystem;

namespace {

void makeParents(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
}

// Removes a tree with raw calls, holding one folder open at a time, so that names that
// are not UTF-8, paths longer than PATH_MAX and very deep chains are all removed.
// Permissions are restored on the way down.
void removeTree(const std::string& root) {
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) { unlink(root.c_str()); return; }
    chmod(root.c_str(), 0700);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> names;  // the folders entered below root, outermost first
    for (;;) {
        std::string subdir;
        if (DIR* dir = fdopendir(dup(fd))) {
            rewinddir(dir);
            while (dirent* e = readdir(dir)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                struct stat es {};
                if (fstatat(fd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(es.st_mode)) {
                    if (subdir.empty()) subdir = e->d_name;
                } else {
                    unlinkat(fd, e->d_name, 0);
                }
            }
            closedir(dir);
        }
        if (!subdir.empty()) {
            fchmodat(fd, subdir.c_str(), 0700, 0);
            int child = openat(fd, subdir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                ::close(fd);
                fd = child;
                names.push_back(subdir);
                continue;
            }
            if (unlinkat(fd, subdir.c_str(), AT_REMOVEDIR) == 0) continue;
            ::close(fd);  // cannot enter nor remove it: leave the rest behind
            return;
        }
        if (names.empty()) break;
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0) return;
        unlinkat(parent, names.back().c_str(), AT_REMOVEDIR);
        names.pop_back();
        fd = parent;
    }
    ::close(fd);
    rmdir(root.c_str());
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrova-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    const OwnCalls own;
    removeTree(path_);
}

std::string TempDir::writeFile(const std::string& rel, const std::string& content) const {
    const OwnCalls own;
    std::string p = *this / rel;
    makeParents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return p;
}

std::string TempDir::makeDir(const std::string& rel) const {
    const OwnCalls own;
    std::string p = *this / rel;
    fs::create_directories(p);
    return p;
}

ScopedHome::ScopedHome(bool linked) {
    const OwnCalls own;
    realHome_ = root_.makeDir(linked ? "disk/home" : "home");
    home_ = realHome_;
    if (linked) {
        home_ = root_ / "home";
        if (::symlink(realHome_.c_str(), home_.c_str()) != 0) throw std::runtime_error("cannot link the home: " + home_);
    }
    static const char* names[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
    const std::string values[5] = {home_, home_ + "/.local/share", home_ + "/.config", home_ + "/.cache",
                                   home_ + "/.local/state"};
    for (int i = 0; i < 5; ++i) {
        saved_[i] = {names[i], SystemPaths::variable(names[i])};
        ScopedEnvironment::set(names[i], values[i]);
    }
}

ScopedHome::~ScopedHome() {
    for (const Saved& s : saved_) ScopedEnvironment::set(s.name, s.value);
}

}  // namespace kestrova::test
