#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace kestrova {

// The application's persisted settings: keys to typed values in one JSON file under the user's
// configuration folder. Values keep their type across a save and a load: text
// (QString), Boolean (bool), whole numbers (qint64), real numbers (double), data (QByteArray),
// dictionaries (QVariantMap) and lists (QVariantList) of those. Read rules can therefore tell a
// stored Boolean from the text "true".
//
// The file is read once, when the store is made. Every change is written atomically,
// and reaches the disk before it replaces the old file (which a failed write leaves whole);
// keys this build does not know are kept. A missing, unreadable or garbled file gives an empty
// store and is left untouched until the first change. A change never replaces a file it cannot
// read: it first moves that file (or the link standing in its place) aside to a numbered name
// next to it, and takeSetAside() tells where. Used on the GUI thread only.
//
// A store writes each change at once, on the calling thread, unless it writes in the background
// (writeInBackground(), the window's store): a change is then held in memory
// at once, so that every read sees it, and the file work (reading the file as it is now, merging,
// moving an unreadable file aside, the durable write) is done by one thread of the store's own,
// strictly in the order of the changes, so that a settings folder on a mount that stopped
// answering never holds up the window. Changes queued while a write runs are applied to one
// reading of the file and written once, which leaves the file as writing each in turn would.
// What a write came to is told on the window's thread.
class SettingsStore {
public:
    // $XDG_CONFIG_HOME/Kestrova/settings.json, read from the environment at each call.
    static QString defaultPath();

    // Loads the file at filePath (which need not exist).
    explicit SettingsStore(QString filePath = defaultPath());
    // Writing in the background: finishes the queued writes first, waiting at most
    // kFinishLimit (finishWrites()).
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // From now on every change is written by the store's own thread, in order, and the methods
    // that change a value return at once: false only for a value that is refused, a failed
    // write is told later. `written` is called on this thread (through its event loop) after
    // each write with whether it saved; lastError() and takeSetAside() then tell of that write.
    // Where no thread can be started, writes stay as they are without it (at once, here).
    void writeInBackground(std::function<void(bool saved)> written);
    // Whether changes wait to be written, or their outcome to be told.
    bool isWriting() const { return queued_ != told_; }
    // Blocks until the queued writes are done, or `limit` has passed, and tells of none of them:
    // for the end of the process. A write that waits longer (the folder's mount does not
    // answer) is left to itself, and whatever was queued after it is dropped. True when all
    // were done. Changes made after it are held in memory only. Nothing to do when not writing
    // in the background.
    static constexpr std::chrono::milliseconds kFinishLimit {2000};
    bool finishWrites(std::chrono::milliseconds limit = kFinishLimit);

    // The file this store reads and writes.
    const QString& filePath() const { return path_; }

    // The stored value with its stored type; an invalid QVariant when the key is absent or its
    // value cannot be understood.
    QVariant value(const QString& key) const;
    // True when a value is stored under the key (understood or not).
    bool contains(const QString& key) const;
    // Every stored key, sorted.
    QStringList keys() const;

    // Typed reads: the value only when it was stored with exactly that type.
    std::optional<QString> text(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Stores a value and writes the file. A value of a type the store cannot keep (or
    // a dictionary or list holding one) is refused: nothing changes and false is returned.
    // Written at once, also false when the file cannot be written, or an unreadable one cannot
    // be moved aside; the value is then still held in memory.
    bool setValue(const QString& key, const QVariant& value);
    // Removes a key and writes the file if it was stored.
    bool remove(const QString& key);
    // Stores a copy of the value under `from`, exactly as it is stored (understood or not),
    // under `to`, and writes the file. False when `from` holds nothing or, written at once, the
    // file cannot be written (the copy is then still held in memory).
    bool copyValue(const QString& from, const QString& to);

    // Why the last write failed, in the system's words ("No space left on device"); empty when
    // it succeeded.
    QString lastError() const;

    // Where the last writes moved an unreadable settings file; nothing when none was moved
    // since the last call.
    std::optional<QString> takeSetAside();

private:
    struct Writer;
    using Change = std::function<void(QJsonObject&)>;

    bool write(const QString& key, std::optional<QJsonValue> encoded);
    // Applies `change` to the stored values as the file holds them now and writes the file; in
    // the background, applies it to the values held and queues the write.
    bool update(Change change);
    // The outcome of the queued changes up to number `last`, on the GUI thread.
    void written(uint64_t last, QJsonObject values, bool saved, QString error, std::optional<QString> setAside);

    QString path_;
    QJsonObject stored_;  // as read: values are decoded on each read, unknown ones kept verbatim
    std::optional<QString> setAside_;
    QString error_;

    // Writing in the background: the thread's side, shared with it (a thread left waiting on
    // the file keeps it), and where its outcomes are posted to.
    std::shared_ptr<Writer> writer_;
    std::unique_ptr<QObject> receiver_;
    std::function<void(bool)> onWritten_;
    uint64_t queued_ = 0;  // changes handed to the thread
    uint64_t told_ = 0;    // changes whose outcome came back
};

}  // namespace kestrova
