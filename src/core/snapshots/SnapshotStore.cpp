#include "core/snapshots/SnapshotStore.h"

#include "core/parallel/ParallelFor.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "platform/Trash.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <filesystem>
#include <queue>
#include <unordered_map>
#include <unistd.h>

namespace kestrova {

namespace {

// Names go into the file as text: a name that is not UTF-8 is decoded the way the views show it.
std::string asText(std::string path) {
    if (QUtf8StringView(path).isValidUtf8()) return path;
    return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size()))).toStdString();
}

std::string relativeTo(const std::string& rootPath, std::string path) {
    if (path.starts_with(rootPath)) path.erase(0, rootPath.size());
    size_t begin = path.find_first_not_of('/');
    if (begin == std::string::npos) return "/";
    size_t end = path.find_last_not_of('/');
    return "/" + path.substr(begin, end - begin + 1);
}

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A JSON number that is a whole signed 64-bit value.
std::optional<int64_t> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const qint64 a = value.toInteger(0), b = value.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

// True for a UUID in canonical form (groups 8-4-4-4-12 of hexadecimal digits joined by "-"),
// in either case or in upper case only.
bool isCanonicalUuid(std::string_view text, bool upperCaseOnly) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (!upperCaseOnly && c >= 'a' && c <= 'f');
        if (dash ? c != '-' : !digit) return false;
    }
    return true;
}

// The UUID in canonical form, in either case.
std::optional<QUuid> uuidOf(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36 || !isCanonicalUuid(text.toLatin1().toStdString(), false)) return std::nullopt;
    return QUuid::fromString(text);
}

// The path of a file name in the snapshot folder.
std::string fileOf(const QUuid& id) {
    return SnapshotStore::snapshotsDirectory() + "/" + id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".json";
}

// The commas outside strings: a container of n values has n - 1 of them, so with the nesting
// the parser allows this bounds how many values decoding would build. A snapshot file has two
// per entry.
size_t commasOutsideStrings(std::string_view bytes) {
    size_t commas = 0;
    bool inString = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',') {
            ++commas;
        }
    }
    return commas;
}

// The name the app gives a snapshot's file: the id in upper case, then ".json".
bool isSnapshotFileName(std::string_view name) {
    return name.size() == 41 && name.ends_with(".json") && isCanonicalUuid(name.substr(0, 36), true);
}

}  // namespace

std::string SnapshotStore::snapshotsDirectory() { return SystemPaths::dataHome() + "/Kestrova/Snapshots"; }

ScanSnapshot SnapshotStore::capture(const FileNode* root) {
    ScanSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    snapshot.date = double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1e6 -
                    double(ScanSnapshot::kReferenceEpoch);
    if (!root) return snapshot;
    snapshot.rootPath = root->path();
    snapshot.rootBytes = root->scannedBytes();

    // The largest qualifying items in a bounded heap whose top is the one to drop next (comparing by `better`, the top is the worst): the
    // smallest, and of equal sizes the one met last, so ties keep the walk order.
    struct Candidate {
        int64_t bytes;
        uint64_t order;
        const FileNode* node;
    };
    auto better = [](const Candidate& a, const Candidate& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.order < b.order;
    };
    std::vector<Candidate> heap;
    uint64_t met = 0;
    auto consider = [&](const FileNode* node) {
        const int64_t bytes = node->scannedBytes();
        if (bytes < minimumBytesCaptured) return;
        const Candidate candidate {bytes, met++, node};
        if (heap.size() < size_t(maximumEntries)) {
            heap.push_back(candidate);
            std::push_heap(heap.begin(), heap.end(), better);
        } else if (better(candidate, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), better);
            heap.back() = candidate;
            std::push_heap(heap.begin(), heap.end(), better);
        }
    };

    // Depth first, each folder's children from the smallest up; the stack holds one position
    // per open folder, so it grows with the depth of the tree, not its width.
    struct Open {
        std::span<FileNode* const> children;
        size_t left;
    };
    if (!root->isDirectory()) {
        consider(root);
    } else {
        std::vector<Open> stack {{root->children(), root->children().size()}};
        while (!stack.empty()) {
            Open& top = stack.back();
            if (top.left == 0) {
                stack.pop_back();
                continue;
            }
            const FileNode* node = top.children[--top.left];
            if (node->isDirectory())
                stack.push_back({node->children(), node->children().size()});
            else
                consider(node);
        }
    }

    std::sort(heap.begin(), heap.end(), better);
    snapshot.items.reserve(heap.size());
    for (const Candidate& c : heap) snapshot.items.push_back({asText(relativeTo(snapshot.rootPath, c.node->path())), c.bytes});
    return snapshot;
}

std::string SnapshotStore::encode(const ScanSnapshot& snapshot) {
    std::string out;
    out.reserve(128 + snapshot.items.size() * 64);
    out += "{\"date\":";
    appendNumber(out, snapshot.date);
    out += ",\"id\":";
    appendString(out, snapshot.idText());
    out += ",\"items\":[";
    for (size_t i = 0; i < snapshot.items.size(); ++i) {
        if (i) out += ',';
        out += "{\"bytes\":";
        appendNumber(out, snapshot.items[i].bytes);
        out += ",\"path\":";
        appendString(out, asText(snapshot.items[i].path));
        out += '}';
    }
    out += "],\"rootBytes\":";
    appendNumber(out, snapshot.rootBytes);
    out += ",\"rootPath\":";
    appendString(out, asText(snapshot.rootPath));
    out += '}';
    return out;
}

std::optional<ScanSnapshot> SnapshotStore::decode(std::string_view bytes) {
    // Far more values than maximumEntries entries and a few unknown keys can hold: refused before
    // the parser builds them all.
    if (commasOutsideStrings(bytes) > 3 * size_t(maximumEntries)) return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(bytes.data(), qsizetype(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    ScanSnapshot snapshot;
    const QJsonValue date = object.value(QLatin1String("date"));
    const QJsonValue items = object.value(QLatin1String("items"));
    const QJsonValue rootPath = object.value(QLatin1String("rootPath"));
    const auto id = uuidOf(object.value(QLatin1String("id")));
    const auto rootBytes = integerOf(object.value(QLatin1String("rootBytes")));
    if (!date.isDouble() || !std::isfinite(date.toDouble()) || !items.isArray() || !rootPath.isString() || !id || !rootBytes) return std::nullopt;
    snapshot.id = *id;
    snapshot.date = date.toDouble();
    snapshot.rootPath = QFile::encodeName(rootPath.toString()).toStdString();
    snapshot.rootBytes = *rootBytes;
    const QJsonArray array = items.toArray();
    if (array.size() > maximumEntries) return std::nullopt;
    snapshot.items.reserve(size_t(array.size()));
    for (const QJsonValue& item : array) {
        if (!item.isObject()) return std::nullopt;
        const QJsonObject entry = item.toObject();
        const auto entryBytes = integerOf(entry.value(QLatin1String("bytes")));
        const QJsonValue path = entry.value(QLatin1String("path"));
        if (!entryBytes || !path.isString()) return std::nullopt;
        snapshot.items.push_back({path.toString().toStdString(), *entryBytes});
    }
    return snapshot;
}

bool SnapshotStore::save(const ScanSnapshot& snapshot, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::error_code ec;
    std::filesystem::create_directories(snapshotsDirectory(), ec);
    if (ec) return fail(ec.message());
    const std::string content = encode(snapshot);
    // A temporary file renamed over the target: a failed or interrupted write leaves nothing.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(fileOf(snapshot.id))));
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString().toStdString());
    if (file.write(content.data(), qint64(content.size())) != qint64(content.size())) {
        const std::string why = file.errorString().toStdString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit()) return fail(file.errorString().toStdString());
    return true;
}

std::vector<ScanSnapshot> SnapshotStore::load() {
    std::vector<ScanSnapshot> snapshots;
    DIR* dir = ::opendir(snapshotsDirectory().c_str());
    if (!dir) return snapshots;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (isSnapshotFileName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    // A few files are read and decoded side by side; the results keep the listing order.
    std::vector<std::optional<ScanSnapshot>> decoded(names.size());
    parallelFor(names.size(), [&](size_t i) { decoded[i] = readSummary(names[i]); }, kFilesAtOnce);
    for (auto& snapshot : decoded)
        if (snapshot) snapshots.push_back(std::move(*snapshot));
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const ScanSnapshot& a, const ScanSnapshot& b) { return a.date > b.date; });
    return snapshots;
}

std::optional<ScanSnapshot> SnapshotStore::read(const std::string& name) {
    if (!isSnapshotFileName(name)) return std::nullopt;
    std::string content;
    struct stat status {};
    if (!FileSystem::readRegularFile(FileSystem::join(snapshotsDirectory(), name), kMaximumFileBytes, content, &status))
        return std::nullopt;
    std::optional<ScanSnapshot> snapshot = decode(content);
    // A file under another snapshot's name would make that one's delete remove it.
    if (!snapshot || snapshot->idText() + ".json" != name) return std::nullopt;
    snapshot->file = ScanSnapshot::StoredFile {name, uint64_t(status.st_dev), uint64_t(status.st_ino)};
    return snapshot;
}

std::optional<ScanSnapshot> SnapshotStore::readSummary(const std::string& name) {
    if (!isSnapshotFileName(name)) return std::nullopt;
    const int fd = FileSystem::openRegularFile(FileSystem::join(snapshotsDirectory(), name));
    if (fd < 0) return std::nullopt;
    struct stat status {};
    // save() writes the keys in order: the date and the id lead, the root's total and path end
    // the file. Only those two ends are read; the path is at most a few thousand bytes even with
    // every character escaped.
    constexpr int64_t kHeadBytes = 256, kTailBytes = 64 * 1024;
    std::string head, tail;
    bool readable = ::fstat(fd, &status) == 0 && status.st_size <= kMaximumFileBytes;
    auto readAt = [fd](std::string& into, int64_t offset, int64_t length) {
        into.resize(size_t(length));
        int64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, into.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        into.resize(size_t(done));
        return done == length;
    };
    if (readable) {
        const int64_t size = status.st_size;
        readable = readAt(head, 0, std::min(size, kHeadBytes)) &&
                   readAt(tail, std::max<int64_t>(0, size - kTailBytes), std::min(size, kTailBytes));
    }
    ::close(fd);
    if (!readable) return std::nullopt;

    std::optional<ScanSnapshot> snapshot;
    // The head up to the items and the tail from their end (the last "]" before the root's
    // total: the root's path holds no bare quote, so nothing after it can look like that).
    const size_t itemsAt = head.find(",\"items\":[");
    const size_t endAt = tail.rfind("],\"rootBytes\":");
    if (head.starts_with("{\"date\":") && itemsAt != std::string::npos && endAt != std::string::npos)
        snapshot = decode(head.substr(0, itemsAt) + ",\"items\":[" + tail.substr(endAt));
    if (!snapshot) {
        snapshot = read(name);
        if (!snapshot) return std::nullopt;
        snapshot->items = {};
    }
    if (snapshot->idText() + ".json" != name) return std::nullopt;
    snapshot->itemsRead = false;
    snapshot->file = ScanSnapshot::StoredFile {name, uint64_t(status.st_dev), uint64_t(status.st_ino)};
    return snapshot;
}

std::optional<ScanSnapshot> SnapshotStore::withItems(const ScanSnapshot& snapshot) {
    if (snapshot.itemsRead) return snapshot;
    if (!snapshot.file) return std::nullopt;
    return read(snapshot.file->name);
}

SnapshotStore::Deletion SnapshotStore::delete_(const ScanSnapshot& snapshot, std::string* error) {
    std::optional<ScanSnapshot::StoredFile> file = snapshot.file;
    if (!file) {
        const std::optional<ScanSnapshot> stored = read(snapshot.idText() + ".json");
        if (!stored) return Deletion::missing;
        file = stored->file;
    }
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return Deletion::failed;
    };
    const std::string folder = snapshotsDirectory();
    struct stat now {};
    if (!FileSystem::statPath(FileSystem::join(folder, file->name), now))
        return errno == ENOENT ? Deletion::missing : fail(std::strerror(errno));
    auto isTheFileRead = [&](const struct stat& st) { return uint64_t(st.st_dev) == file->device && uint64_t(st.st_ino) == file->inode; };
    if (!isTheFileRead(now)) return fail("another file has taken its place since the list was read");
    const Trash::Outcome outcome = Trash::moveBelow(folder, file->name, {}, isTheFileRead);
    return outcome.moved ? Deletion::moved : fail(outcome.reason);
}

std::vector<SnapshotDiff> SnapshotStore::diff(const ScanSnapshot& past, const ScanSnapshot& present) {
    // One row per path, in first-met order; a later entry of a path overwrites its side.
    std::unordered_map<std::string_view, uint32_t> rowOf;
    rowOf.reserve(past.items.size() + present.items.size());
    std::vector<SnapshotDiff> rows;
    rows.reserve(past.items.size() + present.items.size());
    auto add = [&](const ScanSnapshot::Entry& e, bool isPast) {
        const auto [it, fresh] = rowOf.try_emplace(e.path, uint32_t(rows.size()));
        if (fresh) rows.push_back({e.path, 0, 0});
        (isPast ? rows[it->second].pastBytes : rows[it->second].presentBytes) = e.bytes;
    };
    for (const auto& e : past.items) add(e, true);
    for (const auto& e : present.items) add(e, false);

    // The sort keys once per row: the magnitude of the change, and whether the path is ASCII
    // (then byte order is code point order and no normalisation is needed).
    struct Key {
        unsigned __int128 magnitude;
        std::string_view path;
        bool ascii;
        uint32_t row;
    };
    // Only what changed is listed: a comparison of two scans of a quiet tree would otherwise
    // bury its few changes under every item that stayed as it was.
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const __int128 delta = __int128(rows[i].presentBytes) - rows[i].pastBytes;
        if (delta == 0) continue;
        const std::string& path = rows[i].path;
        keys.push_back({static_cast<unsigned __int128>(delta < 0 ? -delta : delta), path,
                        std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
                        uint32_t(i)});
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.magnitude != b.magnitude) return a.magnitude > b.magnitude;
        if (a.ascii && b.ascii) return a.path < b.path;
        return FileNode::compareNames(a.path, b.path) < 0;
    });
    std::vector<SnapshotDiff> sorted;
    sorted.reserve(keys.size());
    for (const Key& k : keys) sorted.push_back(std::move(rows[k.row]));
    return sorted;
}

}  // namespace kestrova
