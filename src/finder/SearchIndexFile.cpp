#include "finder/SearchIndexBuilder.h"
#include "finder/SearchIndexTree.h"

#include "finder/NameFolder.h"
#include "core/parallel/ParallelFor.h"
#include "platform/DurableFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

// Writing the index file of a walk: the sizes of its parts first, then each part in place as
// it is made, the entries of unchanged folders copied from the old index.

namespace kestrova {

SearchIndexBuilder::~SearchIndexBuilder() = default;

namespace {

// How many entries are copied from an old index between letting go of its pages.
constexpr uint64_t kReleaseEvery = 1 << 20;

// A folder as the index will hold it: `record` with its place in the new index, and where its
// entries come from: the old index's [oldFirst, +record.childCount) when `reused` (the status
// of those of its subfolders that were looked into then in node->entries), else node->entries.
struct Placed {
    const SearchIndexBuilder::Node* node;  // none for a settled folder (which has no subfolders)
    bool reused;
    uint32_t oldFirst;
    SearchIndex::Folder record;
};

// Calls enter(placed) for every folder of a walk in the order of the index (a folder's entries
// side by side, then the contents of each of its subfolders in turn), and leave(contentsEnd)
// once everything below it has come. False when the entries do not fit the format.
template <typename Enter, typename Leave>
bool inIndexOrder(const SearchIndexBuilder::Node& top, const SearchIndex* old, Enter enter, Leave leave) {
    using Node = SearchIndexBuilder::Node;
    struct Frame {
        Placed placed;
        uint32_t next;  // the next of its entries whose contents may come (in a reused folder, of the old records)
        size_t nextLooked;  // in a reused folder, the next of node->entries
    };
    std::vector<Frame> stack;
    uint64_t count = 1;  // entry 0 is the indexed folder
    auto push = [&](Placed placed, uint32_t entry) {
        placed.record.entry = entry;
        placed.record.firstChild = uint32_t(count);
        count += placed.record.childCount;
        if (count >= SearchIndex::kNone - 1) return false;
        enter(placed);
        stack.push_back({placed, 0, 0});
        return true;
    };
    auto fromNode = [](const Node& node) {
        Placed p{&node, node.reused, node.reusedFirst, {}};
        p.record.childCount = node.reused ? node.reusedCount : uint32_t(node.entries.size());
        p.record.modifiedNs = node.modifiedNs;
        p.record.changedNs = node.changedNs;
        p.record.inode = uint64_t(node.inode);
        p.record.listed = node.opened ? 1 : 0;
        return p;
    };
    // A settled folder is as the old index holds it, entries and all.
    auto settle = [&](uint32_t oldEntry, uint32_t entry, std::optional<std::pair<Placed, uint32_t>>& sub) {
        if (const SearchIndex::Folder* record = old ? old->folder(oldEntry) : nullptr) sub.emplace(Placed{nullptr, true, record->firstChild, *record}, entry);
    };
    if (!push(fromNode(top), 0)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Placed& at = f.placed;
        const uint32_t base = at.record.firstChild;
        std::optional<std::pair<Placed, uint32_t>> sub;  // the next subfolder, and its entry
        if (!at.reused) {
            const auto& entries = at.node->entries;
            for (; f.next < entries.size() && !sub; ++f.next) {
                const Node::Entry& e = entries[f.next];
                if (e.sub >= 0) sub.emplace(fromNode(*at.node->subs[size_t(e.sub)]), base + f.next);
                else if (e.sub == Node::kSettled) settle(e.oldEntry, base + f.next, sub);
            }
        } else {
            // The old index's subfolders, by its records of them in the order of their entries:
            // those looked into now have their status in the node's entries (and, when the walk
            // went into them, their nodes); the rest are settled.
            static const std::vector<Node::Entry> none;
            const auto& looked = at.node ? at.node->entries : none;
            const uint32_t end = at.oldFirst + at.record.childCount;
            // (Record 0 is the indexed folder's own, never a child's: 0 means not looked up yet.)
            if (f.next == 0 && at.node) f.next = at.node->firstChildRecord;
            while (at.node && !sub) {
                const SearchIndex::Folder* record = f.next < old->folderCount() ? old->folderAt(f.next) : nullptr;
                if (record && record->entry < at.oldFirst) {  // out of order: not the record of a child
                    ++f.next;
                    continue;
                }
                const uint32_t recorded = record && record->entry < end ? record->entry : end;
                const uint32_t seen = f.nextLooked < looked.size() ? looked[f.nextLooked].oldEntry : end;
                if (recorded == end && seen == end) break;
                if (seen <= recorded) {
                    const Node::Entry& e = looked[f.nextLooked++];
                    if (seen == recorded) ++f.next;
                    if (e.sub >= 0) sub.emplace(fromNode(*at.node->subs[size_t(e.sub)]), base + (seen - at.oldFirst));
                } else {
                    ++f.next;
                    sub.emplace(Placed{nullptr, true, record->firstChild, *record}, base + (recorded - at.oldFirst));
                }
            }
        }
        if (!sub) {
            leave(uint32_t(count));
            stack.pop_back();
            continue;
        }
        if (!push(sub->first, sub->second)) return false;
    }
    return true;
}

bool readAt(int fd, char* bytes, size_t size, uint64_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// One part of the file, written at its place through a buffer of its own as it is made.
class PartWriter {
public:
    PartWriter(int fd, uint64_t at, bool& ok) : fd_(fd), at_(at), ok_(ok) { buffer_.reserve(kBuffer); }
    ~PartWriter() { flush(); }
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    void put(const void* data, size_t size) {
        if (buffer_.size() + size > kBuffer) flush();
        if (size >= kBuffer) write(static_cast<const char*>(data), size);
        else buffer_.insert(buffer_.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
    }
    template <typename T>
    void put(const T& value) {
        put(&value, sizeof value);
    }
    void flush() {
        write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr size_t kBuffer = 256 * 1024;
    void write(const char* bytes, size_t size) {
        size_t done = 0;
        while (ok_ && done < size) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, off_t(at_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok_ = false;
            else done += size_t(n);
        }
        at_ += size;
    }
    int fd_;
    uint64_t at_;
    bool& ok_;
    std::vector<char> buffer_;
};

// Writes the rows of the file written through `fd` (its folded names in place; block b's are
// [blockBytes[b], blockBytes[b + 1])): for each group of three bytes, a bit per block that holds
// it. Groups of 64 blocks are made on every thread, each in a table of its own that stays in
// the processor's cache, and only then spread over the rows.
bool writeChecksum(int fd, uint64_t end) {
    XXH3_state_t* state = XXH3_createState();
    if (!state) return false;
    XXH3_64bits_reset(state);
    std::vector<char> buffer(size_t(1) << 20);
    bool ok = true;
    for (uint64_t at = sizeof(SearchIndex::Header); ok && at < end;) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), end - at)), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) XXH3_64bits_update(state, buffer.data(), size_t(n));
        at += uint64_t(std::max<ssize_t>(n, 0));
    }
    const uint32_t sum = uint32_t(XXH3_64bits_digest(state));
    XXH3_freeState(state);
    return ok && ::pwrite(fd, &sum, 4, off_t(SearchIndex::kChecksumOffset)) == 4;
}

bool writeRows(int fd, const SearchIndex::Layout& l, const SearchIndex::Header& h, const std::vector<uint32_t>& blockBytes, int threads) {
    std::vector<uint8_t> rows(size_t(l.rowBytes) << h.rowBits, 0);
    std::atomic<bool> ok{true};
    const size_t groups = (h.blockCount + 63) / 64;
    parallelFor(groups, [&](size_t g) {
        std::vector<uint64_t> bits(size_t(1) << h.rowBits, 0);
        std::string bytes;
        const size_t first = g * 64, last = std::min<size_t>(h.blockCount, first + 64);
        for (size_t b = first; b < last && ok; ++b) {
            bytes.resize(blockBytes[b + 1] - blockBytes[b]);
            if (!readAt(fd, bytes.data(), bytes.size(), l.folded + blockBytes[b])) ok = false;
            const uint64_t bit = uint64_t(1) << (b - first);
            // Each name ends with a zero byte, so no group that holds one is ever looked up.
            for (size_t k = 0; k + 3 <= bytes.size(); ++k) {
                if (bytes[k + 2] == '\0') {
                    k += 2;
                    continue;
                }
                bits[SearchIndex::rowOf(bytes.data() + k, h.rowBits)] |= bit;
            }
        }
        for (size_t row = 0; row < bits.size(); ++row)
            if (bits[row])
                for (size_t k = 0; k < 8 && g * 8 + k < l.rowBytes; ++k) rows[row * size_t(l.rowBytes) + g * 8 + k] = uint8_t(bits[row] >> (8 * k));
    }, threads);
    bool written = ok;
    PartWriter(fd, l.rows, written).put(rows.data(), rows.size());
    return written;
}

}  // namespace

bool SearchIndexBuilder::plan(const std::string& root, const SearchIndex* old, bool& broken) {
    // The sizes of every part, and where the blocks of folded names start: the file is then
    // written part by part in one more pass.
    Plan& p = *plan_;
    uint64_t entries = 1, namesSize = 0, foldedSize = 1, blockStart = 0;
    p.blockStarts.assign(1, 0);
    auto addFolded = [&](uint64_t length) {
        if (foldedSize - blockStart >= SearchIndex::kBlockBytes) {
            p.blockStarts.push_back(uint32_t(entries));
            blockStart = foldedSize;
        }
        foldedSize += length;
        ++entries;
    };
    p.folders.reserve(old ? old->folderCount() + size_t(1024) : 0);
    std::vector<size_t> open;
    uint64_t checked = 0;
    const bool fits = inIndexOrder(
        *p.top, old,
        [&](const Placed& at) {
            open.push_back(p.folders.size());
            p.folders.push_back(at.record);
            const uint32_t count = at.record.childCount;
            if (at.reused) {
                if (count == 0) return;
                const auto r = old->run(at.oldFirst, at.oldFirst + count);
                if (!r) {
                    broken = true;
                    return;
                }
                namesSize += r->names.size();
                // Where its entries' folded names start: the blocks that start among them are found
                // by halving, not entry by entry.
                const uint64_t runStart = foldedSize;
                auto start = [&](uint32_t j) { return runStart + (j == 0 ? 0 : r->foldedEnds[j - 1] - r->foldedStart); };
                for (uint32_t j = 0; j < count;) {
                    uint32_t low = j, high = count;
                    while (low < high) {
                        const uint32_t mid = low + (high - low) / 2;
                        if (start(mid) - blockStart >= SearchIndex::kBlockBytes) high = mid;
                        else low = mid + 1;
                    }
                    if (low == count) break;
                    p.blockStarts.push_back(uint32_t(entries + low));
                    blockStart = start(low);
                    j = low + 1;
                }
                entries += count;
                foldedSize = runStart + r->folded.size();
                if ((checked += count) >= kReleaseEvery) {
                    old->releasePages();
                    checked = 0;
                }
            } else {
                for (const Node::Entry& e : at.node->entries) {
                    namesSize += e.nameLength;
                    addFolded(uint64_t(e.foldedLength) + 1);
                }
            }
        },
        [&](uint32_t contentsEnd) {
            p.folders[open.back()].contentsEnd = contentsEnd;
            open.pop_back();
        });
    // Beyond what the format holds: no index rather than a wrong one.
    if (old) old->releasePages();
    if (!fits || broken || namesSize > 0xFFFF0000u || foldedSize > 0xFFFF0000u) return false;
    // Folders in the order of their entries, as the index looks them up.
    std::sort(p.folders.begin(), p.folders.end(), [](const auto& a, const auto& b) { return a.entry < b.entry; });
    const uint64_t blockCount = p.blockStarts.size();
    p.blockStarts.push_back(uint32_t(entries));
    // Fewer rows for a small tree, whose bits would be mostly set or mostly clear.
    uint32_t rowBits = 4;
    while (rowBits < SearchIndex::kRowBits && (uint64_t(1) << rowBits) < foldedSize / 64) ++rowBits;

    SearchIndex::Header& h = p.header;
    std::memcpy(h.magic, SearchIndex::kMagic, sizeof h.magic);
    h.rootLength = uint32_t(root.size());
    h.folderSize = sizeof(SearchIndex::Folder);
    h.entryCount = entries;
    h.folderCount = p.folders.size();
    h.namesSize = namesSize;
    h.foldedSize = foldedSize;
    h.blockCount = blockCount;
    h.rowBits = rowBits;
    return true;
}

bool SearchIndexBuilder::writeFile(const std::string& path) {
    if (!planFile()) return false;
    const Plan& p = *plan_;
    const SearchIndex* old = p.old;
    const SearchIndex::Header& h = p.header;
    const auto l = SearchIndex::layout(h.rootLength, h.entryCount, h.folderCount, h.blockCount, h.rowBits, h.namesSize, h.foldedSize);
    DurableFile::Options options;
    options.newFileMode = 0600;
    options.followLink = false;
    options.temporaryName = path.substr(path.rfind('/') + 1) + ".new-" + std::to_string(::getpid());
    // Read as well: the rows are made from the folded names once they are written.
    DurableFile file(path, options);
    if (!file.open()) return false;
    const int fd = file.fd();
    // The file at its full size (the padding between parts reads as zeros), then each part in place.
    bool ok = ::ftruncate(fd, off_t(l.end)) == 0;
    uint64_t copied = 0;
    std::vector<uint32_t> blockBytes(h.blockCount + 1, 0);
    {
        PartWriter parents(fd, l.parents, ok), nameEnds(fd, l.nameEnds, ok), foldedEnds(fd, l.foldedEnds, ok), types(fd, l.types, ok),
            sizes(fd, l.sizes, ok), modified(fd, l.modified, ok), names(fd, l.names, ok), folded(fd, l.folded, ok);
        uint32_t namesEnd = 0, foldedEnd = 0, entry = 0, block = 0;
        // Where each block of folded names starts in the blob, as the entries reach it.
        auto toBlockOf = [&](uint32_t foldedAt) {
            while (entry >= p.blockStarts[block + 1]) blockBytes[++block] = foldedAt;
        };
        auto add = [&](uint32_t parent, std::string_view name, std::string_view foldedName, uint8_t type, int64_t size, int64_t modifiedNs) {
            toBlockOf(foldedEnd);
            parents.put(parent);
            names.put(name.data(), name.size());
            nameEnds.put(namesEnd += uint32_t(name.size()));
            folded.put(foldedName.data(), foldedName.size());
            foldedEnds.put(foldedEnd += uint32_t(foldedName.size()));
            types.put(type);
            sizes.put(size);
            modified.put(modifiedNs);
            ++entry;
        };
        // A run of the old index's entries, copied a stretch at a time; the subfolders among them
        // take their status as read now.
        auto copy = [&](const Placed& at, uint32_t parent) {
            const uint32_t count = at.record.childCount, first = at.oldFirst;
            // Each of them read right when the file was planned.
            const auto r = old->run(first, first + count, false);
            if (!r) {
                ok = false;
                return;
            }
            constexpr uint32_t kStretch = 4096;
            uint32_t parentColumn[kStretch], nameEndColumn[kStretch], foldedEndColumn[kStretch];
            uint8_t typeColumn[kStretch];
            int64_t sizeColumn[kStretch], modifiedColumn[kStretch];
            std::fill_n(parentColumn, kStretch, parent);
            // Only a folder with a node has subfolders looked into now.
            static const std::vector<Node::Entry> none;
            const auto& looked = at.node ? at.node->entries : none;
            auto now = looked.begin();
            // Entries among them whose status moved while their folder stood.
            static const std::vector<SearchIndexUpdates::Update> noUpdates;
            const auto& updates = p.updates ? *p.updates : noUpdates;
            auto moved = std::lower_bound(updates.begin(), updates.end(), first, [](const auto& u, uint32_t e) { return u.entry < e; });
            for (uint32_t j = 0; j < count;) {
                // A stretch ends where the next block starts.
                toBlockOf(foldedEnd + ((j == 0 ? r->foldedStart : r->foldedEnds[j - 1]) - r->foldedStart));
                const uint32_t n = std::min({kStretch, count - j, p.blockStarts[block + 1] - entry});
                for (uint32_t k = 0; k < n; ++k) {
                    nameEndColumn[k] = r->nameEnds[j + k] - r->nameStart + namesEnd;
                    foldedEndColumn[k] = r->foldedEnds[j + k] - r->foldedStart + foldedEnd;
                }
                std::memcpy(typeColumn, r->types + j, n);
                std::memcpy(sizeColumn, r->sizes + j, n * 8);
                std::memcpy(modifiedColumn, r->modified + j, n * 8);
                for (; now != looked.end() && now->oldEntry - first < j + n; ++now) {
                    const uint32_t k = now->oldEntry - first - j;
                    typeColumn[k] = now->type;
                    sizeColumn[k] = now->size;
                    modifiedColumn[k] = now->modifiedNs;
                }
                for (; moved != updates.end() && moved->entry - first < j + n; ++moved) {
                    sizeColumn[moved->entry - first - j] = moved->size;
                    modifiedColumn[moved->entry - first - j] = moved->modifiedNs;
                }
                parents.put(parentColumn, n * 4);
                nameEnds.put(nameEndColumn, n * 4);
                foldedEnds.put(foldedEndColumn, n * 4);
                types.put(typeColumn, n);
                sizes.put(sizeColumn, n * 8);
                modified.put(modifiedColumn, n * 8);
                entry += n;
                j += n;
            }
            names.put(r->names.data(), r->names.size());
            folded.put(r->folded.data(), r->folded.size());
            namesEnd += uint32_t(r->names.size());
            foldedEnd += uint32_t(r->folded.size());
            // What was copied need not stay in this process's memory.
            if ((copied += count) >= kReleaseEvery) {
                old->releasePages();
                copied = 0;
            }
        };
        add(SearchIndex::kNone, {}, std::string_view("\0", 1), SearchIndex::typeFolder, 0, p.top->modifiedNs);
        std::string foldedName;
        inIndexOrder(
            *p.top, old,
            [&](const Placed& at) {
                if (at.reused) {
                    if (at.record.childCount > 0) copy(at, at.record.entry);
                    return;
                }
                const Node& node = *at.node;
                for (const Node::Entry& e : node.entries) {
                    const std::string_view name = node.nameOf(e);
                    if (e.foldedOffset == Node::kFoldedFromName) foldedName = NameFolder::fold(name);
                    else foldedName.assign(node.keptFolded(e));
                    foldedName.push_back('\0');
                    add(at.record.entry, name, foldedName, e.type, e.size,
                        e.modifiedNs);
                }
            },
            [](uint32_t) {});
        if (old) old->releasePages();
        PartWriter(fd, 0, ok).put(h);
        PartWriter(fd, l.root, ok).put(p.root.data(), p.root.size());
        PartWriter(fd, l.folders, ok).put(p.folders.data(), p.folders.size() * sizeof(SearchIndex::Folder));
        PartWriter(fd, l.blockStarts, ok).put(p.blockStarts.data(), p.blockStarts.size() * 4);
        ok = ok && entry == h.entryCount && namesEnd == h.namesSize && foldedEnd == h.foldedSize;
    }
    // The written parts go to the disk while the rows are made.
    if (ok) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    blockBytes[h.blockCount] = uint32_t(h.foldedSize);
    if (ok) ok = writeRows(fd, l, h, blockBytes, threads_);
    // The checksum of everything after the header, read back once the whole file is written.
    if (ok) ok = writeChecksum(fd, l.end);
    // Replacing our own cache file in one step, once all of it is on the disk: a reader sees the
    // old index or the new one. (Unless committed, the new one goes with `file`.)
    return ok && ::fchmod(fd, 0600) == 0 && file.commit();
}

}  // namespace kestrova
