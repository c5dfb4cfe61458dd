#include "core/snapshots/SnapshotStore.h"

#include "core/parallel/ParallelFor.h"
#include "platform/DirectoryReader.h"
#include "platform/DurableFile.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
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

// Reads an open file from its start, a block at a time, for a scan of its JSON byte by byte.
class JsonStream {
public:
    explicit JsonStream(int fd) : fd_(fd) {}

    // The next byte, not taken; -1 at the end of the file or after a read error.
    int peek() {
        if (at_ == filled_ && !fill()) return -1;
        return static_cast<unsigned char>(block_[at_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++at_;
        return c;
    }
    void skipSpace() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++at_;
    }
    // Whether the whole file was read without an error.
    bool atCleanEnd() { return peek() < 0 && !failed_; }

private:
    bool fill() {
        if (failed_) return false;
        for (;;) {
            const ssize_t n = ::pread(fd_, block_, sizeof block_, off_t(offset_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) return false;
            offset_ += n;
            at_ = 0;
            filled_ = size_t(n);
            return true;
        }
    }

    int fd_;
    int64_t offset_ = 0;
    char block_[64 * 1024];
    size_t at_ = 0, filled_ = 0;
    bool failed_ = false;
};

// Steps over one JSON value in the stream, appending its text to `raw` when given (at most
// kMaximumRaw bytes: more makes the value count as unreadable). Strings are checked as the
// parser checks them; containers only for the nesting of their brackets and strings, which is
// all it takes to find their end: whatever is in them is not built.
class JsonSkipper {
public:
    static constexpr size_t kMaximumRaw = 64 * 1024;

    explicit JsonSkipper(JsonStream& in) : in_(in) {}

    bool value(std::string* raw) {
        in_.skipSpace();
        const int c = in_.peek();
        if (c == '"') return string(raw);
        if (c == '[' || c == '{') return container(raw);
        // A number or a literal; the parser of the captured text judges it.
        bool any = false;
        for (int d = in_.peek(); d >= 0 && (std::isalnum(d) || d == '-' || d == '+' || d == '.'); d = in_.peek()) {
            if (!keep(raw, char(in_.get()))) return false;
            any = true;
        }
        return any;
    }

    bool string(std::string* raw) {
        if (in_.get() != '"' || !keep(raw, '"')) return false;
        for (;;) {
            const int c = in_.get();
            if (c < 0x20 || !keep(raw, char(c))) return false;  // the end, or a bare control character
            if (c == '"') return true;
            if (c != '\\') continue;
            const int e = in_.get();
            if (e <= 0 || !std::strchr("\"\\/bfnrtu", e) || !keep(raw, char(e))) return false;
            if (e != 'u') continue;
            for (int i = 0; i < 4; ++i) {
                const int h = in_.get();
                if (h < 0 || !std::isxdigit(h) || !keep(raw, char(h))) return false;
            }
        }
    }

private:
    bool container(std::string* raw) {
        std::string closers;
        for (;;) {
            const int c = in_.peek();
            if (c < 0) return false;
            if (c == '"') {
                if (!string(raw)) return false;
                continue;
            }
            in_.get();
            if (!keep(raw, char(c))) return false;
            if (c == '[' || c == '{') {
                closers += c == '[' ? ']' : '}';
            } else if (c == ']' || c == '}') {
                if (closers.empty() || closers.back() != c) return false;
                closers.pop_back();
                if (closers.empty()) return true;
            }
        }
    }

    static bool keep(std::string* raw, char c) {
        if (!raw) return true;
        if (raw->size() >= kMaximumRaw) return false;
        *raw += c;
        return true;
    }

    JsonStream& in_;
};

// The summary of a snapshot file whatever the order of its keys: one pass over the file takes
// the text of the date, id, root total and root path wherever they stand and steps over the
// items, which must be an array, without building them. Of a key given twice, the last counts,
// as in a full read. The summary's values are then judged by decode(), as a full read would.
std::optional<ScanSnapshot> summaryByScanning(int fd) {
    JsonStream in(fd);
    JsonSkipper skip(in);
    in.skipSpace();
    if (in.get() != '{') return std::nullopt;
    std::unordered_map<std::string, std::string> summary;
    bool itemsIsArray = false;
    in.skipSpace();
    if (in.peek() == '}') return std::nullopt;  // no keys at all
    for (;;) {
        in.skipSpace();
        std::string key;
        if (in.peek() != '"' || !skip.string(&key)) return std::nullopt;
        // The key's text as the parser reads it (escapes are rare in a key, but allowed).
        if (key.find('\\') != std::string::npos) {
            const QJsonDocument decoded = QJsonDocument::fromJson(QByteArray::fromStdString("[" + key + "]"));
            if (!decoded.isArray()) return std::nullopt;
            key = decoded.array().at(0).toString().toStdString();
        } else {
            key = key.substr(1, key.size() - 2);
        }
        in.skipSpace();
        if (in.get() != ':') return std::nullopt;
        in.skipSpace();
        const int first = in.peek();
        // The size on disk is optional, and a full read passes over one that is no number.
        if (key == "rootBytesOnDisk" && (first == '"' || first == '[' || first == '{')) {
            summary.erase(key);
            if (!skip.value(nullptr)) return std::nullopt;
        } else if (key == "date" || key == "id" || key == "rootBytes" || key == "rootBytesOnDisk" || key == "rootPath") {
            std::string raw;
            if (!skip.value(&raw)) return std::nullopt;
            summary[key] = std::move(raw);
        } else {
            if (key == "items") itemsIsArray = first == '[';
            if (!skip.value(nullptr)) return std::nullopt;
        }
        in.skipSpace();
        const int c = in.get();
        if (c == '}') break;
        if (c != ',') return std::nullopt;
    }
    in.skipSpace();
    // The size on disk is written by newer versions only.
    const auto onDisk = summary.find("rootBytesOnDisk");
    const std::string onDiskKey = onDisk == summary.end() ? std::string() : ",\"rootBytesOnDisk\":" + onDisk->second;
    if (!in.atCleanEnd() || !itemsIsArray || summary.size() != (onDiskKey.empty() ? 4u : 5u)) return std::nullopt;
    return SnapshotStore::decode("{\"date\":" + summary["date"] + ",\"id\":" + summary["id"] + ",\"items\":[],\"rootBytes\":" +
                                 summary["rootBytes"] + onDiskKey + ",\"rootPath\":" + summary["rootPath"] + "}");
}

// The summary from a file's two ends, where save() puts it: the date and the id lead, the
// root's totals and path end the file. The path is at most a few thousand bytes even with every
// character escaped. Nothing when the file is laid out otherwise.
std::optional<ScanSnapshot> summaryFromEnds(int fd, int64_t size) {
    constexpr int64_t kHeadBytes = 256, kTailBytes = 64 * 1024;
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
    std::string head, tail;
    if (!readAt(head, 0, std::min(size, kHeadBytes)) ||
        !readAt(tail, std::max<int64_t>(0, size - kTailBytes), std::min(size, kTailBytes)))
        return std::nullopt;
    // The head up to the items and the tail from their end (the last "]" before the root's
    // total: the root's path holds no bare quote, so nothing after it can look like that).
    const size_t itemsAt = head.find(",\"items\":[");
    const size_t endAt = tail.rfind("],\"rootBytes\":");
    if (!head.starts_with("{\"date\":") || itemsAt == std::string::npos || endAt == std::string::npos) return std::nullopt;
    return SnapshotStore::decode(head.substr(0, itemsAt) + ",\"items\":[" + tail.substr(endAt));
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
    snapshot.rootBytesOnDisk = root->scannedBytesOnDisk();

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
    // Left out when unknown: the file then reads as before it was recorded.
    if (snapshot.rootBytesOnDisk) {
        out += ",\"rootBytesOnDisk\":";
        appendNumber(out, *snapshot.rootBytesOnDisk);
    }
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
    // Optional: older files do not have it, and one that is not a whole number is not used.
    snapshot.rootBytesOnDisk = integerOf(object.value(QLatin1String("rootBytesOnDisk")));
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
    if (ec) return fail(errorText(ec.value()));
    const std::string content = encode(snapshot);
    // A write of another process killed before its end left its temporary file: it goes now.
    DurableFile::sweepStaleTemporaries(snapshotsDirectory());
    // Every byte on the disk before the file takes its name: a failed or interrupted write
    // leaves nothing.
    std::string why;
    if (!DurableFile::write(fileOf(snapshot.id), content, &why)) return fail(why);
    return true;
}

std::vector<ScanSnapshot> SnapshotStore::load() {
    std::vector<ScanSnapshot> snapshots;
    // The data folder may be a link the user made (kept on another disk).
    DirectoryReader reader(FileSystem::openDirectoryFollowingLink(snapshotsDirectory()));
    if (!reader.isOpen()) return snapshots;
    std::vector<std::string> names;
    reader.forEach([&](const char* name, size_t length) {
        if (isSnapshotFileName(std::string_view(name, length))) names.emplace_back(name, length);
        return true;
    });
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
    const UniqueFd fd(FileSystem::openRegularFile(FileSystem::join(snapshotsDirectory(), name)));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || status.st_size > kMaximumFileBytes) return std::nullopt;
    // The ends alone for a file as save() writes it; one pass over any other.
    std::optional<ScanSnapshot> snapshot = summaryFromEnds(fd.get(), status.st_size);
    if (!snapshot) snapshot = summaryByScanning(fd.get());
    if (!snapshot || snapshot->idText() + ".json" != name) return std::nullopt;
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
        return errno == ENOENT ? Deletion::missing : fail(errorText(errno));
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
