#include "platform/SettingsFile.h"

#include "platform/DurableFile.h"
#include "platform/ErrorText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// A settings file is small; anything larger is not ours and is not loaded into memory.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// The bytes of the settings file, or why there are none.
struct FileRead {
    enum Status { missing, read, unreadable } status;
    QByteArray content;
};

// Reads the settings file as the code conventions ask of every file read: no blocking on a
// FIFO, a regular file only. A link is resolved once, on purpose: people keep dotfiles as links
// into a repository, and a save writes through such a link, so reading must see the same file.
FileRead readSettingsFile(const QString& path) {
    const FileRead unreadable {FileRead::unreadable, {}};
    QByteArray encodedPath = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(encodedPath.constData(), flags);
    if (fd < 0 && errno == ELOOP) {
        if (char* target = ::realpath(encodedPath.constData(), nullptr)) {
            fd = ::open(target, flags);
            std::free(target);
        }
    }
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead {FileRead::missing, {}} : unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        return unreadable;
    }
    QByteArray content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return unreadable;
        }
        if (n == 0) break;
        content.append(buffer, n);
        if (content.size() > kMaxFileSize) {
            ::close(fd);
            return unreadable;
        }
    }
    ::close(fd);
    return {FileRead::read, std::move(content)};
}

// Moves whatever stands at path (a link itself, never its target) to the first free name
// "<path>.broken-N", never over an earlier copy. Returns the new path, or nothing.
std::optional<QString> moveAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray to = from + ".broken-" + QByteArray::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return QFile::decodeName(to);
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return std::nullopt;
        // A file system without RENAME_NOREPLACE: a hard link (of the link itself, when it is
        // one) refuses an existing name just the same.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0) return QFile::decodeName(to);
            ::unlink(to.constData());
            return std::nullopt;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

SettingsFile::Loaded SettingsFile::load(const QString& path) {
    const FileRead file = readSettingsFile(path);
    if (file.status == FileRead::missing) return {};
    if (file.status == FileRead::unreadable) return {true, {}};
    // An empty file holds nothing that could be lost.
    if (file.content.trimmed().isEmpty()) return {};
    QJsonParseError parseError {};
    QJsonDocument document = QJsonDocument::fromJson(file.content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return {true, {}};
    return {false, document.object()};
}

SettingsFile::Written SettingsFile::write(const QString& path, const QJsonObject& held,
                                         const std::vector<std::function<void(QJsonObject&)>>& changes,
                                         const std::atomic<bool>* dropped) {
    Written out;
    const Loaded current = load(path);
    out.values = current.broken ? held : current.object;
    for (const auto& change : changes) change(out.values);
    if (dropped && dropped->load()) return out;
    if (current.broken) {
        // Whatever stands there is kept for the user, and never written over or through.
        out.setAside = moveAside(path);
        if (!out.setAside) {
            out.error = QString::fromStdString(errorText(errno));
            return out;
        }
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    // Every byte on the disk before the old file is replaced: a full disk leaves it as it was.
    const QByteArray content = QJsonDocument(out.values).toJson(QJsonDocument::Indented);
    std::string why;
    DurableFile file(QFile::encodeName(path).toStdString());
    // What a write of another process left when it was killed goes with this one.
    const std::string& target = file.target();
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos)
        DurableFile::sweepStaleTemporaries(slash == 0 ? "/" : target.substr(0, slash), std::string_view(target).substr(slash + 1));
    out.saved = file.open() && file.append(std::string_view(content.constData(), size_t(content.size()))) && file.commit();
    if (!out.saved) why = file.error();
    if (!out.saved) out.error = QString::fromLocal8Bit(why.c_str());
    return out;
}

}  // namespace kestrova
