#pragma once

// Runs the real search helper on small temporary trees: what the helper's tests share.

#include "support/LocalDays.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

struct HelperRun {
    int exitCode = -1;
    std::set<std::string> paths;  // relative to the root when below it
    std::string output;
};

// The environment of a helper whose index (and the refresh a first query starts) stays inside
// a folder of this test process, never the user's cache or the whole disk.
inline QProcessEnvironment isolated() {
    static TempDir cache;
    static TempDir indexRoot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache.path()));
    env.insert("KESTROVA_INDEX_ROOT", QString::fromStdString(indexRoot.path()));
    return env;
}

// `childSetup` runs in the helper's process before it starts.
inline HelperRun find(const std::string& root, std::vector<std::string> args, const QProcessEnvironment& env = isolated(),
               std::function<void()> childSetup = {}) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    QProcess p;
    p.setProcessEnvironment(env);
    if (childSetup) p.setChildProcessModifier(childSetup);
    p.start(QStringLiteral(KESTROVA_FIND_PATH), list);
    HelperRun run;
    // A helper that could not start, was killed or ended in failure says why in the test's log
    // (a test that expects the failure checks the exit code itself).
    const bool finished = p.waitForFinished(60000);
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::cerr << "[ helper   ] " << (finished ? "ended" : "did not end") << ", exit code " << p.exitCode() << ": "
                  << p.errorString().toStdString() << "\n" << p.readAllStandardError().toStdString() << std::endl;
    if (!finished) return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    run.output = out.toStdString();
    for (const QByteArray& line : out.split('\n')) {
        // The line that says the paths come in order is no path.
        if (line.isEmpty() || line.startsWith('#')) continue;
        std::string s = line.toStdString();
        if (s.rfind(root + "/", 0) == 0) s = s.substr(root.size() + 1);
        run.paths.insert(s);
    }
    return run;
}

inline std::vector<std::string> onlyin(const std::string& root, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"-onlyin", root});
    return rest;
}

inline void setAge(const std::string& path, int days) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - days * 86400 - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using Paths = std::set<std::string>;

// What GNU find lists below `dir` with `tests`, relative to `root`.
inline Paths findMatching(const std::string& root, const std::string& dir, const std::vector<std::string>& tests) {
    QStringList args{QString::fromStdString(dir), "-mindepth", "1"};
    for (const auto& t : tests) args << QString::fromStdString(t);
    QProcess p;
    p.start("find", args);
    p.waitForFinished(60000);
    Paths out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.insert(line.toStdString().substr(root.size() + 1));
    return out;
}

// What GNU find lists below `root` (links not followed), relative to it.
inline Paths foundBelow(const std::string& root) {
    QProcess p;
    p.start("find", {QString::fromStdString(root), "-mindepth", "1"});
    p.waitForFinished(60000);
    Paths out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) out.insert(line.toStdString().substr(root.size() + 1));
    return out;
}

inline void growInPlace(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, std::string(bytes, 'g').data(), bytes), ssize_t(bytes));
    ::close(fd);
}

// Makes the file of moved statuses at `updates` say that every file's status was last read
// `agoSeconds` ago, and that it took `forSeconds`: what paces the next reading (FileStatusPacing).
inline void setFilesRead(const std::string& updates, int64_t agoSeconds, int64_t forSeconds) {
    const int fd = ::open(updates.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int64_t fields[2] = {(int64_t(::time(nullptr)) - agoSeconds) * 1000000000, forSeconds * 1000000000};
    ASSERT_EQ(::pwrite(fd, fields, sizeof fields, 32), ssize_t(sizeof fields));
    ::close(fd);
}

// On a loaded machine the last reading of every file can take over a second, and the next
// refresh would then look only at folders: this says it was quick, for a refresh that must find
// files changed in place.
inline void readEveryFileNext(const std::string& updates) {
    setFilesRead(updates, 0, 0);
}

// Makes the index in `folder` and the files kept beside it say it was written `seconds` earlier
// than it was (the time is in each one's header, outside the index's checksum).
inline void ageIndex(const std::string& folder, int64_t seconds) {
    const std::pair<const char*, off_t> fields[] = {{"/search-index", 64}, {"/search-index.updates", 16}, {"/search-index.changes", 16}};
    for (const auto& [name, offset] : fields) {
        const int fd = ::open((folder + name).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        int64_t builtAtNs = 0;
        ASSERT_EQ(::pread(fd, &builtAtNs, sizeof builtAtNs, offset), ssize_t(sizeof builtAtNs)) << name;
        builtAtNs -= seconds * 1000000000;
        ASSERT_EQ(::pwrite(fd, &builtAtNs, sizeof builtAtNs, offset), ssize_t(sizeof builtAtNs)) << name;
        ::close(fd);
    }
}

// A tree with its own index: the helper's cache and indexed folder point into it.
class IndexedTree : public ::testing::Test {
protected:
    TempDir d;
    std::string root = d.makeDir("root");
    std::string cache = d.makeDir("cache");
    std::string indexFile = cache + "/Kestrova/search-index";

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CACHE_HOME", QString::fromStdString(cache));
        e.insert("KESTROVA_INDEX_ROOT", QString::fromStdString(root));
        return e;
    }
    int refresh() const { return find(root, {"-refresh"}, env()).exitCode; }
    Paths query(const std::string& scope, std::vector<std::string> rest) const {
        return find(scope, onlyin(scope, std::move(rest)), env()).paths;
    }
    // What GNU find lists below the root, relative to it.
    Paths findLists() const { return foundBelow(root); }
};


}  // namespace kestrova::test
