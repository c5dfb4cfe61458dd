#include "platform/SettingsStore.h"

#include "platform/DurableFile.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrova {

namespace {

// JSON has no data, no way to mark a whole number as real, and no way to tell an object from a
// tagged value. Such values are stored as an object with one member whose name is a tag:
//   {"$data": "<base64>"}   data
//   {"$real": 2}            a real number that would otherwise read back as a whole number
//   {"$dict": {...}}        a dictionary that itself has a single key starting with '$'
const QString kDataTag = QStringLiteral("$data");
const QString kRealTag = QStringLiteral("$real");
const QString kDictTag = QStringLiteral("$dict");

// A settings file is small; anything larger is not ours and is not loaded into memory.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

std::optional<QJsonValue> encode(const QVariant& value);

std::optional<QJsonObject> encodeMap(const QVariantMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        std::optional<QJsonValue> member = encode(it.value());
        if (!member) return std::nullopt;
        object.insert(it.key(), *member);
    }
    if (object.size() == 1 && object.begin().key().startsWith(QLatin1Char('$')))
        return QJsonObject {{kDictTag, object}};
    return object;
}

std::optional<QJsonValue> encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong n = value.toULongLong();
        if (n > qulonglong(LLONG_MAX)) return std::nullopt;
        return QJsonValue(qint64(n));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        if (std::isnan(d)) return QJsonValue(QJsonObject {{kRealTag, QStringLiteral("nan")}});
        if (std::isinf(d))
            return QJsonValue(QJsonObject {{kRealTag, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")}});
        // Qt writes 2.0 as "2", which reads back as a whole number; keep the type with a tag.
        if (std::trunc(d) == d) return QJsonValue(QJsonObject {{kRealTag, d}});
        return QJsonValue(d);
    }
    case QMetaType::QByteArray:
        return QJsonValue(QJsonObject {{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}});
    case QMetaType::QVariantMap: {
        std::optional<QJsonObject> object = encodeMap(value.toMap());
        if (!object) return std::nullopt;
        return QJsonValue(*object);
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        std::optional<QJsonObject> object = encodeMap(map);
        if (!object) return std::nullopt;
        return QJsonValue(*object);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            std::optional<QJsonValue> encoded = encode(element);
            if (!encoded) return std::nullopt;
            array.append(*encoded);
        }
        return QJsonValue(array);
    }
    default:
        return std::nullopt;
    }
}

QVariant decode(const QJsonValue& value);

QVariantMap decodeMembers(const QJsonObject& object) {
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), decode(it.value()));
    return map;
}

QVariant decodeTagged(const QString& tag, const QJsonValue& content) {
    if (tag == kDataTag) {
        if (!content.isString()) return {};
        auto result = QByteArray::fromBase64Encoding(content.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? QVariant(*result) : QVariant();
    }
    if (tag == kRealTag) {
        if (content.isDouble()) return QVariant(content.toDouble());
        const QString text = content.toString();
        if (text == QLatin1String("nan")) return QVariant(std::nan(""));
        if (text == QLatin1String("inf")) return QVariant(HUGE_VAL);
        if (text == QLatin1String("-inf")) return QVariant(-HUGE_VAL);
        return {};
    }
    // "$dict"
    if (!content.isObject()) return {};
    return QVariant(decodeMembers(content.toObject()));
}

QVariant decode(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Double: {
        // Qt keeps whether a number was written as a whole number; such numbers are integers.
        QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) return number;
        return QVariant(value.toDouble());
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) list.append(decode(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1) {
            const QString tag = object.begin().key();
            if (tag == kDataTag || tag == kRealTag || tag == kDictTag) return decodeTagged(tag, object.begin().value());
        }
        return QVariant(decodeMembers(object));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// What reading the settings file found.
struct Loaded {
    bool broken = false;  // something stands at the path that is not a settings file we can read
    QJsonObject object;   // its top-level object; empty when missing or broken
};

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

Loaded loadObject(const QString& path) {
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

// What writing a run of changes to the settings file came to.
struct SettingsWritten {
    bool saved = false;
    QJsonObject values;  // what the file holds now, or would have held
    QString error;       // why it was not saved, in the system's words
    std::optional<QString> setAside;
};

// Applies `changes`, in order, to the values as the file holds them now and writes the file
// once: keys written meanwhile by another store (a second window, another instance) survive.
// A file that cannot be read is moved aside first, and the changes go to `held`, the values the
// store held before them. Nothing is written once `dropped` is set (the store went without
// waiting for this write).
SettingsWritten writeChanges(const QString& path, const QJsonObject& held,
                             const std::vector<std::function<void(QJsonObject&)>>& changes,
                             const std::atomic<bool>* dropped = nullptr) {
    SettingsWritten out;
    Loaded current = loadObject(path);
    out.values = current.broken ? held : current.object;
    for (const auto& change : changes) change(out.values);
    if (dropped && dropped->load()) return out;
    if (current.broken) {
        // Whatever stands there is kept for the user, and never written over or through.
        out.setAside = moveAside(path);
        if (!out.setAside) {
            out.error = QString::fromLocal8Bit(std::strerror(errno));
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

}  // namespace

QString SettingsStore::defaultPath() {
    return QFile::decodeName(QByteArray::fromStdString(SystemPaths::configHome() + "/Kestrova/settings.json"));
}

QString SettingsStore::lastError() const {
    return error_;
}

std::optional<QString> SettingsStore::takeSetAside() {
    return std::exchange(setAside_, std::nullopt);
}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {
    stored_ = loadObject(path_).object;
}

QVariant SettingsStore::value(const QString& key) const {
    auto it = stored_.constFind(key);
    if (it == stored_.constEnd()) return {};
    return decode(it.value());
}

bool SettingsStore::contains(const QString& key) const {
    return stored_.contains(key);
}

QStringList SettingsStore::keys() const {
    return stored_.keys();  // QJsonObject keeps its keys sorted
}

std::optional<QString> SettingsStore::text(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<bool> SettingsStore::boolean(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

std::optional<QVariantMap> SettingsStore::dictionary(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

std::optional<QByteArray> SettingsStore::data(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

bool SettingsStore::setValue(const QString& key, const QVariant& value) {
    std::optional<QJsonValue> encoded = encode(value);
    if (!encoded) return false;
    return write(key, std::move(encoded));
}

bool SettingsStore::remove(const QString& key) {
    if (!stored_.contains(key)) return true;
    return write(key, std::nullopt);
}

bool SettingsStore::copyValue(const QString& from, const QString& to) {
    if (writer_) {
        if (!stored_.contains(from)) return false;
        return update([from, to](QJsonObject& values) {
            auto it = values.constFind(from);
            if (it != values.constEnd()) values.insert(to, it.value());
        });
    }
    bool found = false;
    const bool written = update([&](QJsonObject& values) {
        auto it = values.constFind(from);
        found = it != values.constEnd();
        if (found) values.insert(to, it.value());
    });
    return found && written;
}

bool SettingsStore::write(const QString& key, std::optional<QJsonValue> encoded) {
    return update([key, encoded = std::move(encoded)](QJsonObject& values) {
        if (encoded) values.insert(key, *encoded);
        else values.remove(key);
    });
}

// The background writer: the queue of changes not yet written, and the thread's state. The
// store's side and the thread share it; the thread touches nothing else of the store and posts
// its outcomes to the store's receiver, on the store's thread, while there is one.
struct SettingsStore::Writer {
    struct Queued {
        uint64_t number;
        Change change;
        QJsonObject before;  // the values the store held before the change
    };

    explicit Writer(QString p) : path(std::move(p)) {}

    // Writes what is queued, a run at a time, until the store goes.
    static void run(const std::shared_ptr<Writer>& self) {
        std::unique_lock lock(self->lock);
        for (;;) {
            self->wake.wait(lock, [&] { return !self->queue.empty() || self->closing || self->dropped.load(); });
            if (self->dropped.load() || self->queue.empty()) break;
            // Every change queued by now goes into one reading and one write of the file.
            const uint64_t last = self->queue.back().number;
            const QJsonObject held = std::move(self->queue.front().before);
            std::vector<Change> changes;
            for (Queued& queued : self->queue) changes.push_back(std::move(queued.change));
            self->queue.clear();
            lock.unlock();
            SettingsWritten out = writeChanges(self->path, held, changes, &self->dropped);
            changes.clear();
            lock.lock();
            if (self->receiver) {
                SettingsStore* store = self->store;
                QMetaObject::invokeMethod(
                    self->receiver,
                    [store, last, values = std::move(out.values), saved = out.saved, error = std::move(out.error),
                     setAside = std::move(out.setAside)]() mutable {
                        store->written(last, std::move(values), saved, std::move(error), std::move(setAside));
                    },
                    Qt::QueuedConnection);
            }
        }
        self->ended = true;
        self->endedChanged.notify_all();
    }

    const QString path;
    std::mutex lock;
    std::condition_variable wake;          // a change is queued, or the store goes
    std::condition_variable endedChanged;  // the thread ended
    std::deque<Queued> queue;
    bool closing = false;  // the store goes: write what is queued, then end
    bool ended = false;
    std::atomic<bool> dropped {false};  // the store went without waiting: write nothing more
    QObject* receiver = nullptr;        // where outcomes are posted; null once nobody wants them
    SettingsStore* store = nullptr;
    std::thread thread;
};

void SettingsStore::writeInBackground(std::function<void(bool saved)> written) {
    if (writer_) return;
    onWritten_ = std::move(written);
    receiver_ = std::make_unique<QObject>();
    auto writer = std::make_shared<Writer>(path_);
    writer->receiver = receiver_.get();
    writer->store = this;
    try {
        writer->thread = std::thread([writer] { Writer::run(writer); });
    } catch (const std::system_error&) {
        receiver_.reset();
        return;
    }
    writer_ = std::move(writer);
}

bool SettingsStore::finishWrites(std::chrono::milliseconds limit) {
    if (!writer_ || !writer_->thread.joinable()) return true;
    std::unique_lock lock(writer_->lock);
    writer_->receiver = nullptr;
    writer_->closing = true;
    writer_->wake.notify_all();
    const bool finished = writer_->endedChanged.wait_for(lock, limit, [this] { return writer_->ended; });
    if (!finished) {
        // Waiting in the kernel on a folder that does not answer: left to itself.
        writer_->dropped = true;
        writer_->wake.notify_all();
    }
    lock.unlock();
    if (finished) writer_->thread.join();
    else writer_->thread.detach();
    return finished;
}

SettingsStore::~SettingsStore() {
    finishWrites();
}

void SettingsStore::written(uint64_t last, QJsonObject values, bool saved, QString error, std::optional<QString> setAside) {
    told_ = last;
    error_ = std::move(error);
    if (setAside) setAside_ = std::move(setAside);
    // Once no later change is held here alone, the store holds what the file holds, the keys
    // written by others included, as after a write of its own.
    if (told_ == queued_) stored_ = std::move(values);
    if (onWritten_) onWritten_(saved);
}

bool SettingsStore::update(Change change) {
    if (writer_) {
        QJsonObject before = stored_;
        change(stored_);
        // After finishWrites() a change is held here only.
        if (!writer_->thread.joinable()) return true;
        std::lock_guard lock(writer_->lock);
        writer_->queue.push_back({++queued_, std::move(change), std::move(before)});
        writer_->wake.notify_one();
        return true;
    }
    SettingsWritten out = writeChanges(path_, stored_, {std::move(change)});
    stored_ = std::move(out.values);
    error_ = std::move(out.error);
    if (out.setAside) setAside_ = std::move(out.setAside);
    return out.saved;
}

}  // namespace kestrova
