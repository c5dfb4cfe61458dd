#include "platform/FreedMemory.h"

#include <atomic>
#include <malloc.h>
#include <system_error>
#include <thread>

namespace kestrova {

namespace {

std::atomic<bool> requested{false};
std::atomic<bool> running{false};

void trimWhileRequested() {
    for (;;) {
        while (requested.exchange(false)) FreedMemory::returnNow();
        running.store(false);
        // A request that came after the last check but saw the flag still up is served here.
        if (!requested.load() || running.exchange(true)) return;
    }
}

}  // namespace

void FreedMemory::returnAsFreed() {
#if defined(__GLIBC__)
    // Above the largest read buffers that are made and freed for every file read, so those
    // stay cheap; far below the tens of megabytes of a layout or an index.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

void FreedMemory::returnNow() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void FreedMemory::returnSoon() {
    requested.store(true);
    if (running.exchange(true)) return;
    try {
        std::thread(trimWhileRequested).detach();
    } catch (const std::system_error&) {
        running.store(false);  // no thread to spare: the pages stay until the next request
    }
}

}  // namespace kestrova
