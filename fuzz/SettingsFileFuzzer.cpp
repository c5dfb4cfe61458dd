// Feeds arbitrary bytes to the settings store as its file, then reads every stored key back
// through each accessor, and writes one value back to check that what was read can be stored
// again and reads back the same.
#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// One private folder for the whole run; each input replaces the file in it.
const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kestrova-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return path;
}

void writeWhole(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
}

// Equal as settings values: NaN equals NaN, containers compare member by member.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::Double && std::isnan(a.toDouble())) return std::isnan(b.toDouble());
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x[i], y[i])) return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameValue(it.value(), y.value(it.key()))) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder() + "/settings.json";
    ::unlink(path.c_str());
    writeWhole(path, data, size);

    kestrova::SettingsStore store(QString::fromStdString(path));
    const QStringList keys = store.keys();
    for (const QString& key : keys) {
        if (!store.contains(key)) std::abort();
        (void)store.value(key);
        (void)store.text(key);
        (void)store.boolean(key);
        (void)store.dictionary(key);
        (void)store.data(key);
    }
    if (keys.isEmpty()) return 0;

    // A value that was read whole (nothing in it unreadable) is stored again and must read back
    // the same, from this store and from a new one.
    const QString key = keys.first();
    const QVariant value = store.value(key);
    if (value.isValid() && store.setValue(key, value)) {
        if (!sameValue(store.value(key), value)) std::abort();
        kestrova::SettingsStore reread(QString::fromStdString(path));
        if (!sameValue(reread.value(key), value)) std::abort();
    }
    return 0;
}
