#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace kestrova {

namespace {

// A file manager that is running answers ShowItems at once; one that hangs must not hold the
// window for long.
constexpr int kShowItemsTimeoutMs = 2000;

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Built from the encoded form: QUrl::fromLocalFile would take a QString, where bytes that are
// not UTF-8 have already become U+FFFD.
QUrl fileUrl(const std::string& path) {
    return QUrl::fromEncoded(Workspace::fileUri(path), QUrl::StrictMode);
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool showInFileManager(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(Workspace::fileUri(path))} << QString();
    // Only an answer tells that a window shows the item; a sent message may go unheard.
    return bus.call(call, QDBus::Block, kShowItemsTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

QByteArray Workspace::fileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.reserve(qsizetype(7 + path.size() * 3));
    for (unsigned char c : path) {
        if (isUnreserved(c) || c == '/') {
            uri.append(char(c));
        } else {
            uri.append('%');
            uri.append(hex[c >> 4]);
            uri.append(hex[c & 0xF]);
        }
    }
    return uri;
}

bool Workspace::revealInFileManager(const std::string& path) {
    if (showInFileManager(path)) return true;
    return QDesktopServices::openUrl(fileUrl(parentOf(path)));
}

bool Workspace::openWithDefaultApplication(const std::string& path) {
    return QDesktopServices::openUrl(fileUrl(path));
}

}  // namespace kestrova
