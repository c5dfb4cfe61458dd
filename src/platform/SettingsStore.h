#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace kestrova {

// The application's persisted settings: keys to typed values in one JSON file under the user's
// configuration folder. Values keep their type across a save and a load: text
// (QString), Boolean (bool), whole numbers (qint64), real numbers (double), data (QByteArray),
// dictionaries (QVariantMap) and lists (QVariantList) of those. Read rules can therefore tell a
// stored Boolean from the text "true".
//
// The file is read once, when the store is made. Every change is written at once and atomically,
// and reaches the disk before it replaces the old file (which a failed write leaves whole);
// keys this build does not know are kept. A missing, unreadable or garbled file gives an empty
// store and is left untouched until the first change. A change never replaces a file it cannot
// read: it first moves that file (or the link standing in its place) aside to a numbered name
// next to it, and takeSetAside() tells where. Used on the GUI thread only.
class SettingsStore {
public:
    // $XDG_CONFIG_HOME/Kestrova/settings.json, read from the environment at each call.
    static QString defaultPath();

    // Loads the file at filePath (which need not exist).
    explicit SettingsStore(QString filePath = defaultPath());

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

    // Stores a value and writes the file at once. A value of a type the store cannot keep (or
    // a dictionary or list holding one) is refused: nothing changes and false is returned.
    // Also false when the file cannot be written, or an unreadable one cannot be moved aside;
    // the value is then still held in memory.
    bool setValue(const QString& key, const QVariant& value);
    // Removes a key and writes the file at once if it was stored.
    bool remove(const QString& key);
    // Stores a copy of the value under `from`, exactly as it is stored (understood or not),
    // under `to`, and writes the file at once. False when `from` holds nothing or the file
    // cannot be written (the copy is then still held in memory).
    bool copyValue(const QString& from, const QString& to);

    // Why the last write failed, in the system's words ("No space left on device"); empty when
    // it succeeded.
    QString lastError() const;

    // Where the last writes moved an unreadable settings file; nothing when none was moved
    // since the last call.
    std::optional<QString> takeSetAside();

private:
    bool write(const QString& key, const QJsonValue* encoded);
    // Applies `change` to the stored values as the file holds them now and writes the file.
    bool update(const std::function<void(QJsonObject&)>& change);

    QString path_;
    QJsonObject stored_;  // as read: values are decoded on each read, unknown ones kept verbatim
    std::optional<QString> setAside_;
    QString error_;
};

}  // namespace kestrova
