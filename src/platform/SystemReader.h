#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The machine's live figures as the kernel gives them, under SystemPaths::procRoot() and
// SystemPaths::sysRoot() (tests point both at fake files): processor time, memory, network byte
// counters, the processor's name and count. Plain records, read afresh at every call; a figure
// that cannot be read is 0 (or missing). Thread-safe.
class SystemReader {
public:
    // The processor time counters of the whole machine since boot, in clock ticks.
    struct CpuTimes {
        uint64_t user = 0;
        uint64_t nice = 0;
        uint64_t system = 0;
        uint64_t idle = 0;
        uint64_t iowait = 0;
        uint64_t irq = 0;
        uint64_t softirq = 0;
        uint64_t steal = 0;  // the guest times are already inside user and nice

        bool operator==(const CpuTimes&) const = default;
    };

    // The kernel's memory figures in bytes; nothing for a figure it does not give (or not as a
    // number).
    struct MemoryInfo {
        std::optional<uint64_t> total;
        std::optional<uint64_t> free;
        std::optional<uint64_t> available;  // what can be had without swapping; older kernels lack it
        std::optional<uint64_t> unevictable;
        std::optional<uint64_t> kernelStack;
        std::optional<uint64_t> pageTables;
        std::optional<uint64_t> unreclaimable;  // the kernel's slab it cannot reclaim
        std::optional<uint64_t> zswap;          // the compressed swap cache held in memory
    };

    // Bytes received and sent since boot.
    struct NetworkTotals {
        uint64_t received = 0;
        uint64_t sent = 0;
    };

    // The processor time counters; all 0 when they cannot be read.
    static CpuTimes cpuTimes();
    // The memory figures.
    static MemoryInfo memoryInfo();
    // The byte totals of every network interface but loopback.
    static NetworkTotals networkTotals();
    // The processor's name; the machine's architecture when the kernel names no model.
    static std::string processorName();
    // The count of processors online; at least the count the system reports otherwise.
    static int onlineProcessors();

    // Parses the text of the kernel's processor statistics (its "cpu" line); all 0 when it has
    // none with at least four counters.
    static CpuTimes parseCpuTimes(std::string_view stat);
    // Parses the text of the kernel's memory figures (in KiB there); the first line of each name
    // counts, and sizes beyond 2^54 KiB count as missing.
    static MemoryInfo parseMemoryInfo(std::string_view meminfo);
    // The number in a counter file such as statistics/rx_bytes; nothing when it holds none.
    static std::optional<uint64_t> parseCounter(std::string_view text);
    // The processor's name in the text of the kernel's processor information (its first
    // "model name"); empty when it has none.
    static std::string_view parseProcessorName(std::string_view cpuinfo);
    // The count of processors in a kernel CPU list such as "0-3,6,8-9"; 0 when it does not parse.
    static int parseCPUList(std::string_view list);
    // The received and sent byte totals of every interface in the network class folder
    // `netClass` but "lo".
    static NetworkTotals networkTotals(const std::string& netClass);
};

}  // namespace kestrova
