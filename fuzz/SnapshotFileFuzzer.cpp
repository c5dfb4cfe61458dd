// Feeds arbitrary bytes to the snapshot reader. What it accepts must write back and read back
// the same, format its date, and compare with itself as unchanged.
#include "core/snapshots/SnapshotStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrova::SnapshotStore;
    const auto snapshot = SnapshotStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!snapshot) return 0;
    (void)snapshot->formattedDate();
    const auto again = SnapshotStore::decode(SnapshotStore::encode(*snapshot));
    if (!again || again->id != snapshot->id || again->date != snapshot->date || again->rootPath != snapshot->rootPath ||
        again->rootBytes != snapshot->rootBytes || again->rootBytesOnDisk != snapshot->rootBytesOnDisk ||
        again->items != snapshot->items)
        std::abort();
    for (const auto& row : SnapshotStore::diff(*snapshot, *snapshot)) {
        if (row.deltaBytes() != 0) std::abort();
        (void)row.formattedDelta();
    }
    return 0;
}
