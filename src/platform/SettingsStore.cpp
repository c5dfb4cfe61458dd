#include "platform/SettingsStore.h"

#include "platform/SettingsFile.h"
#include "platform/SettingsValue.h"
#include "platform/SystemPaths.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova {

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
    stored_ = SettingsFile::load(path_).object;
}

QVariant SettingsStore::value(const QString& key) const {
    auto it = stored_.constFind(key);
    if (it == stored_.constEnd()) return {};
    return SettingsValue::decode(it.value());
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
    std::optional<QJsonValue> encoded = SettingsValue::encode(value);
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
            SettingsFile::Written out = SettingsFile::write(self->path, held, changes, &self->dropped);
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
    SettingsFile::Written out = SettingsFile::write(path_, stored_, {std::move(change)});
    stored_ = std::move(out.values);
    error_ = std::move(out.error);
    if (out.setAside) setAside_ = std::move(out.setAside);
    return out.saved;
}

}  // namespace kestrova
