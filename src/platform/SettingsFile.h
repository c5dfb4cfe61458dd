#pragma once

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kestrova {

// The settings file on disk: read as every file of the user's is read (no wait on a FIFO, a
// regular file only, a link resolved once: people keep dotfiles as links into a repository), and
// written durably, a run of changes at a time, without losing what another store wrote meanwhile.
// Used by the settings store, on whichever thread does its file work.
class SettingsFile {
public:
    SettingsFile() = delete;

    // What reading the file found.
    struct Loaded {
        bool broken = false;  // something stands at the path that is not a settings file we can read
        QJsonObject object;   // its top-level object; empty when missing or broken
    };
    // Reads the file at `path`.
    static Loaded load(const QString& path);

    // What writing a run of changes came to.
    struct Written {
        bool saved = false;
        QJsonObject values;  // what the file holds now, or would have held
        QString error;       // why it was not saved, in the system's words
        std::optional<QString> setAside;
    };
    // Applies `changes`, in order, to the values as the file holds them now and writes the file
    // once: keys written meanwhile by another store (a second window, another instance) survive.
    // A file that cannot be read is moved aside first (to "<path>.broken-N", never over an
    // earlier copy), and the changes go to `held`, the values the store held before them.
    // Nothing is written once `dropped` is set (the store went without waiting for this write).
    // What a write of another process left when it was killed goes with this one.
    static Written write(const QString& path, const QJsonObject& held, const std::vector<std::function<void(QJsonObject&)>>& changes,
                         const std::atomic<bool>* dropped = nullptr);
};

}  // namespace kestrova
